// The process-wide jitter generator: Park-Miller minimal standard (multiplier 48271) over a
// state stored masked by XOR with 0x075BD924. It holds 1 until the application seeds it at
// start-up. Game thread only: the state is plain and unsynchronised.
#pragma once

#include <cstdint>

// a when a >= b (the state is not stepped); else a + (b - a) * (23 low bits of the new state)
// * 2^-23, in float arithmetic.
float fRandomFloatBetween(float a, float b);
void fSeedRandomFloatBetween(uint32_t state);
uint32_t fRandomFloatBetweenState();
