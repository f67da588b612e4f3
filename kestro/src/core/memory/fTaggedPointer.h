// The 128-bit {pointer, tag} word under every lock-free list of the engine: each change stores a
// new pointer with the tag raised by one through one 128-bit compare-and-swap, so a node that
// leaves and re-enters a list between another thread's read and its swap makes that swap fail.
#pragma once

#include <cstdint>

#if defined(KESTRO_TSAN) || defined(__SANITIZE_THREAD__)
#define KESTRO_NO_TSAN __attribute__((no_sanitize("thread")))
#else
#define KESTRO_NO_TSAN
#endif

struct alignas(16) fTaggedPointer
{
    void* pointer = nullptr;
    uint64_t tag = 0;

    // Reads the word. Tag and pointer are read separately (tag first); a torn pair only makes the
    // reader's following compare-and-swap fail, which is how every user consumes the value.
    fTaggedPointer Load() const
    {
        fTaggedPointer v;
        v.tag = __atomic_load_n(&tag, __ATOMIC_ACQUIRE);
        v.pointer = __atomic_load_n(&pointer, __ATOMIC_ACQUIRE);
        return v;
    }

    // One 128-bit compare-and-swap: {expected} -> {newPointer, expected.tag + 1}.
    bool CompareExchange(const fTaggedPointer& expected, void* newPointer)
    {
        // __sync on unsigned __int128 compiles to lock cmpxchg16b (-mcx16) and is seen by tsan.
        return __sync_bool_compare_and_swap(reinterpret_cast<unsigned __int128*>(this), Pack(expected),
                                            Pack(newPointer, expected.tag + 1));
    }

    // Repeats {read; swap to {value, tag + 1}} until it succeeds.
    void Store(void* value)
    {
        for (;;)
        {
            fTaggedPointer cur = Load();
            if (CompareExchange(cur, value))
                return;
        }
    }

    // Plain access for owners that hold the list exclusively (their own lock or a quiet moment).
    void StoreUnsynchronised(void* value)
    {
        __atomic_store_n(&pointer, value, __ATOMIC_RELAXED);
        __atomic_store_n(&tag, tag + 1, __ATOMIC_RELAXED);
    }
    void* PointerUnsynchronised() const { return __atomic_load_n(&pointer, __ATOMIC_RELAXED); }

private:
    static unsigned __int128 Pack(void* p, uint64_t t)
    {
        return static_cast<unsigned __int128>(reinterpret_cast<uintptr_t>(p)) |
               (static_cast<unsigned __int128>(t) << 64);
    }
    static unsigned __int128 Pack(const fTaggedPointer& v) { return Pack(v.pointer, v.tag); }
};
static_assert(sizeof(fTaggedPointer) == 16);

// Reads the link word of a node that another thread may have taken off the list and be writing
// meanwhile; the value is used only if the following compare-and-swap proves the node was still
// the head, so the race is benign and kept out of tsan's and asan's view.
KESTRO_NO_TSAN __attribute__((no_sanitize_address)) inline void* fReadLinkRacy(const void* node)
{
    return *static_cast<void* const*>(node);
}

// The same read, ordered before every later load of the reader: a walk that checks a list's tag
// after reading a link then knows the link was read while the tag still held.
KESTRO_NO_TSAN __attribute__((no_sanitize_address)) inline void* fReadLinkRacyAcquire(const void* node)
{
    return __atomic_load_n(static_cast<void* const*>(node), __ATOMIC_ACQUIRE);
}
