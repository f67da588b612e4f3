// fSpinWatch: watches a condition for a bounded time before its caller sleeps on it, for waits
// that usually end within microseconds, where a sleep and a wake would cost more than the wait.
#pragma once

#include <chrono>
#include <cstdint>

// Tests ready() between pauses until it holds (true) or about `microseconds` have passed (false).
// The clock is read once every 64 pauses.
template <typename Ready>
bool fSpinWatch(uint32_t microseconds, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    for (uint32_t round = 1;; ++round)
    {
        if (ready())
            return true;
        __builtin_ia32_pause();
        if ((round & 63) == 0 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}
