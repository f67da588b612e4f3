// Tells AddressSanitizer (and valgrind, with KESTRO_VALGRIND) which bytes of engine-heap memory a
// program may touch: blocks are marked usable when handed out and unusable when given back, so a
// use after free inside an engine heap is reported like one in malloc memory.
#pragma once

#include <cstddef>

#if defined(KESTRO_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KESTRO_POISON_ENABLED 1
// Allocator internals read and write headers and links inside poisoned memory.
#define KESTRO_NO_ASAN __attribute__((no_sanitize_address))
#else
#define KESTRO_NO_ASAN
#endif

#if defined(KESTRO_VALGRIND) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KESTRO_VALGRIND_ENABLED 1
#endif

inline void fPoisonMemory(const void* p, size_t n)
{
#if defined(KESTRO_POISON_ENABLED)
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
#if defined(KESTRO_VALGRIND_ENABLED)
    VALGRIND_MAKE_MEM_NOACCESS(p, n);
#endif
    (void)p;
    (void)n;
}

inline void fUnpoisonMemory(const void* p, size_t n)
{
#if defined(KESTRO_POISON_ENABLED)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
#if defined(KESTRO_VALGRIND_ENABLED)
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
    (void)p;
    (void)n;
}
