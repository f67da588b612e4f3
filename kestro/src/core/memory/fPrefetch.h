// Asks for the cache line holding `at` ahead of its use. An asm statement rather than the
// compiler's prefetch built-in: g++ deletes a loop whose only statements are those (it takes them
// for having no effect), which is just the loop that fetches a batch of lines together.
#pragma once

inline void fPrefetchLine(const void* at)
{
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
}
