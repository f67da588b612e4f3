// The masked minimal-standard generator: Park and Miller's multiplier 48271 modulo 2^31 - 1 over a
// shared 32-bit state kept XORed with a mask, so that a state of 0 is no fixed point. The shell
// stamps the state once at start; draws are relaxed atomic reads and writes, so concurrent draws
// may repeat a value but never race.
#pragma once

#include <atomic>
#include <cstdint>

namespace MaskedMinStdRandom
{
constexpr uint32_t kMask = 123459876u;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kMultiplier = 48271;

// The shared state (1 before the shell stamps it).
extern std::atomic<uint32_t> g_state;

// One step of a state: v = ((state ^ mask) * 48271) mod (2^31 - 1) by Schrage's method; the state
// becomes v ^ mask and the draw is the low 23 bits of v times 2^-23, in [0, 1).
float Step(uint32_t& state);
float Next();
uint32_t State();
void SetState(uint32_t state);
} // namespace MaskedMinStdRandom
