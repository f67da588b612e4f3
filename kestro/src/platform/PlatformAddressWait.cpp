// Futex back end of the address wait.
#include "kestro/src/platform/PlatformAddressWait.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void PlatformWaitOnAddress(const uint32_t* word, uint32_t expected, uint32_t timeoutMs)
{
    // 1500 ms splits into 1 s and 500000000 ns, since the nanosecond part must stay below one
    // second.
    timespec relative{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    // The kernel compares and sleeps atomically, so a change made just before the call is not
    // slept through.
    syscall(SYS_futex, const_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeoutMs ? &relative : nullptr,
            nullptr, 0);
}

void PlatformWakeAllOnAddress(const uint32_t* word)
{
    // Change the word first, or woken threads find the expected value and sleep again.
    syscall(SYS_futex, const_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
