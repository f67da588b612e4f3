// Stand-in list-node pool: chunks of 24-byte blocks under the engine's recursive lock.
#include "kestro/src/core/containers/fListNodePool.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fCriticalSection.h"

namespace
{
constexpr size_t kChunkNodes = 256;

struct PoolState
{
    fCriticalSection lock;
    void* freeHead = nullptr;
    size_t freeCount = 0;
};

// The state is built on the first call, so code running during static initialisation can already
// use the pool.
PoolState& State()
{
    static PoolState state;
    return state;
}
} // namespace

void* fListNodePool::Pop()
{
    PoolState& s = State();
    fScopedLock hold(s.lock);
    if (!s.freeHead)
    {
        char* chunk = static_cast<char*>(MemAllocAligned(16, kChunkNodes * kNodeSize));
        if (!chunk)
            return nullptr;
        // The first word of each free block holds the link to the next. Pushing in address order
        // leaves block 255 at the head, so a fresh chunk is handed out from its end backwards.
        for (size_t i = 0; i < kChunkNodes; ++i)
        {
            void* n = chunk + i * kNodeSize;
            *static_cast<void**>(n) = s.freeHead;
            s.freeHead = n;
        }
        s.freeCount += kChunkNodes;
    }
    void* n = s.freeHead;
    s.freeHead = *static_cast<void**>(n);
    --s.freeCount;
    return n;
}

// The link overwrites the node's first word, so its contents must be finished with before this
// call.
void fListNodePool::Push(void* node)
{
    PoolState& s = State();
    fScopedLock hold(s.lock);
    *static_cast<void**>(node) = s.freeHead;
    s.freeHead = node;
    ++s.freeCount;
}

size_t fListNodePool::FreeCount()
{
    PoolState& s = State();
    fScopedLock hold(s.lock);
    return s.freeCount;
}
