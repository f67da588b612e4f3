// Test helper: the calling thread allocates from a heap for the helper's lifetime.
#pragma once

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/threads/ThreadContext.h"

struct ScopedHeap
{
    explicit ScopedHeap(fHeap& heap) { fPushHeap(&heap); }
    ~ScopedHeap() { fPopHeap(); }
    ScopedHeap(const ScopedHeap&) = delete;
    ScopedHeap& operator=(const ScopedHeap&) = delete;
};
