// The loaded blocks, ordered by start: blocks of loaded parts are distinct allocations, so they
// never overlap and the last block starting at or before an address is the only one that can
// hold it.
#include "kestro/src/core/resource/ResourceLoadedBlocks.h"

#include "kestro/src/platform/PlatformSync.h"

#include <map>

namespace ResourceLoadedBlocks
{
namespace
{
struct HeldBlock
{
    uint64_t size;
    fStringA archive;
};

PlatformMutex& BlocksLock()
{
    static PlatformMutex lock;
    return lock;
}

std::map<uintptr_t, HeldBlock>& Blocks()
{
    static std::map<uintptr_t, HeldBlock> blocks;
    return blocks;
}
} // namespace

void Add(const void* start, uint64_t size, const fStringA& archiveName)
{
    if (!start || !size)
        return;
    BlocksLock().Lock();
    Blocks()[reinterpret_cast<uintptr_t>(start)] = HeldBlock{size, archiveName};
    BlocksLock().Unlock();
}

void Remove(const void* start)
{
    BlocksLock().Lock();
    Blocks().erase(reinterpret_cast<uintptr_t>(start));
    BlocksLock().Unlock();
}

bool BytesAt(const void* p, uint64_t& bytes, fStringA* archiveName)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    bytes = 0;
    BlocksLock().Lock();
    const std::map<uintptr_t, HeldBlock>& blocks = Blocks();
    auto next = blocks.upper_bound(at);
    if (next != blocks.begin())
    {
        const auto& [start, block] = *std::prev(next);
        if (at - start < block.size)
        {
            bytes = block.size - (at - start);
            if (archiveName)
                *archiveName = block.archive;
        }
    }
    BlocksLock().Unlock();
    return bytes != 0;
}
} // namespace ResourceLoadedBlocks
