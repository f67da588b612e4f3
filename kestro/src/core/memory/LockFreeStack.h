// Lock-free stacks on fTaggedPointer heads: nodes link through a word at a fixed offset (the
// first word for blocks, the next-chunk field for chunks). A node may be popped by one thread
// while another still reads its link; that read is checked by the tag swap, never trusted.
#pragma once

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/core/memory/fTaggedPointer.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>

class fLockFreePool;

struct TaggedStack
{
    // The head node, or null when the list is empty; the popped node's link is cleared.
    KESTRO_NO_ASAN static void* Pop(fTaggedPointer& head, size_t linkOffset = 0)
    {
        for (;;)
        {
            fTaggedPointer cur = head.Load();
            if (!cur.pointer)
                return nullptr;
            void* link = fReadLinkRacy(static_cast<char*>(cur.pointer) + linkOffset);
            if (head.CompareExchange(cur, link))
            {
                *reinterpret_cast<void**>(static_cast<char*>(cur.pointer) + linkOffset) = nullptr;
                return cur.pointer;
            }
        }
    }

    // Takes up to maxCount nodes from the top in one swap: the run first..last, its last link
    // cleared; returns how many (0 for an empty list). A link read during the walk is followed
    // only after the tag shows the list unchanged since the head was read, so the walk never
    // trusts a word that a new holder of the node may have overwritten.
    KESTRO_NO_ASAN static size_t PopRun(fTaggedPointer& head, size_t maxCount, void*& first, void*& last,
                                        size_t linkOffset = 0)
    {
        for (;;)
        {
            const fTaggedPointer cur = head.Load();
            if (!cur.pointer)
                return 0;
            void* node = cur.pointer;
            size_t n = 1;
            bool changed = false;
            while (n < maxCount)
            {
                void* next = fReadLinkRacyAcquire(static_cast<char*>(node) + linkOffset);
                if (__atomic_load_n(&head.tag, __ATOMIC_RELAXED) != cur.tag)
                {
                    changed = true;
                    break;
                }
                if (!next)
                    break;
                node = next;
                ++n;
            }
            if (changed)
                continue;
            void* link = fReadLinkRacy(static_cast<char*>(node) + linkOffset);
            if (head.CompareExchange(cur, link))
            {
                *reinterpret_cast<void**>(static_cast<char*>(node) + linkOffset) = nullptr;
                first = cur.pointer;
                last = node;
                return n;
            }
        }
    }

    // Pushes the run first..last, already linked from first to last.
    KESTRO_NO_ASAN static void Push(fTaggedPointer& head, void* first, void* last, size_t linkOffset = 0)
    {
        void** lastLink = reinterpret_cast<void**>(static_cast<char*>(last) + linkOffset);
        for (;;)
        {
            fTaggedPointer cur = head.Load();
            __atomic_store_n(lastLink, cur.pointer, __ATOMIC_RELAXED);
            if (head.CompareExchange(cur, first))
                return;
        }
    }
};

struct LockFreeStack
{
    // A free block of the pool, growing the pool (lock-free) when its list is empty and it has
    // growth bytes; null when it cannot grow.
    static void* Pop(fLockFreePool& pool);
    // Pushes a linked run of blocks on the pool's free list.
    static void Push(fLockFreePool& pool, void* first, void* last);
    // Empties a list: head null, tag raised.
    static void Clear(fTaggedPointer& list) { list.Store(nullptr); }
};
