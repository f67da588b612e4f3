// Storage of the per-thread context and its heap stack.
#include "kestro/src/core/threads/ThreadContext.h"

namespace
{
// One record per OS thread, not per fiber: a task that resumes on another thread sees that
// thread's stacks.
thread_local ThreadContext t_context;
}

__attribute__((noinline)) ThreadContext& fGetThreadContext()
{
    // The empty asm keeps the compiler from caching the TLS address across a fiber switch.
    ThreadContext* ctx = &t_context;
    asm volatile("" : "+r"(ctx));
    return *ctx;
}

void fPushHeap(fHeap* heap)
{
    ThreadContext& ctx = fGetThreadContext();
    if (ctx.heapStackCount < ThreadContext::kMaxHeaps)
        ctx.heapStack[ctx.heapStackCount++] = heap;
    else
        ++ctx.heapStackOverflow;
}

void fPopHeap()
{
    ThreadContext& ctx = fGetThreadContext();
    // Ignored pushes are the newest, so they are undone first. After 66 pushes, two pops only
    // bring the overflow from 2 to 0, and the third lowers the count from 64 to 63. A pop on an
    // empty stack does nothing.
    if (ctx.heapStackOverflow > 0)
        --ctx.heapStackOverflow;
    else if (ctx.heapStackCount > 0)
        --ctx.heapStackCount;
}

void fPushResourceContext(ResourceContext* context)
{
    ThreadContext& ctx = fGetThreadContext();
    if (ctx.resourceContextStackCount < ThreadContext::kMaxResourceContexts)
        ctx.resourceContextStack[ctx.resourceContextStackCount++] = context;
    else
        ++ctx.resourceContextStackOverflow;
}

void fPopResourceContext()
{
    ThreadContext& ctx = fGetThreadContext();
    if (ctx.resourceContextStackOverflow > 0)
        --ctx.resourceContextStackOverflow;
    else if (ctx.resourceContextStackCount > 0)
        --ctx.resourceContextStackCount;
}

// A null answer does not prove that the stack is empty, since a pushed null context reads the
// same.
ResourceContext* fCurrentResourceContext()
{
    ThreadContext& ctx = fGetThreadContext();
    return ctx.resourceContextStackCount ? ctx.resourceContextStack[ctx.resourceContextStackCount - 1] : nullptr;
}
