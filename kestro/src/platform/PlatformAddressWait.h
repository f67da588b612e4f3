// Sleeping on a 32-bit word until another thread changes it and wakes the word's sleepers (a
// futex on Linux). Wakes may be spurious: callers re-check their condition.
#pragma once

#include <cstdint>

// Sleeps while *word still holds expected, at most timeoutMs milliseconds (0: no limit).
void PlatformWaitOnAddress(const uint32_t* word, uint32_t expected, uint32_t timeoutMs);
void PlatformWakeAllOnAddress(const uint32_t* word);
