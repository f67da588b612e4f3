// Depth guard of the walks that pass from an archive to its linked archives. Archive files name
// their linked archives, so a set can link itself in a cycle: past the limit a walk answers as
// if there were no further links instead of recursing without end.
#pragma once

#include <cstdint>

class ArchiveLinkWalk
{
public:
    static constexpr uint32_t kMaxDepth = 32;
    ArchiveLinkWalk() { ++Depth(); }
    ~ArchiveLinkWalk() { --Depth(); }
    ArchiveLinkWalk(const ArchiveLinkWalk&) = delete;
    ArchiveLinkWalk& operator=(const ArchiveLinkWalk&) = delete;
    bool TooDeep() const { return Depth() > kMaxDepth; }

private:
    static uint32_t& Depth()
    {
        static thread_local uint32_t depth = 0;
        return depth;
    }
};
