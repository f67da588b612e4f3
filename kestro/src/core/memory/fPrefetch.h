// Asks for the cache line holding `at` ahead of its use. An asm statement rather than the
// compiler's prefetch built-in: g++ deletes a loop whose only statements are those (it takes them
// for having no effect), which is just the loop that fetches a batch of lines together.
#pragma once

inline void fPrefetchLine(const void* at)
{
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
}

// The same for a line about to be written: it arrives owned, so a later store or locked
// instruction on it needs no second round trip to take it from the other caches (the compiler's
// write prefetch emits the read form under the engine's x86-64 flags). Processors without the
// instruction take it as a no-op.
inline void fPrefetchLineForWrite(const void* at)
{
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(at)));
}
