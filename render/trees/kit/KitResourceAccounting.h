// The tree kit's resource accounting: every device object the tree renderer makes is registered
// here under a unique name with its type and size, and withdrawn by name when released. Guarded
// by one lock; the process-wide instance serves every tree.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>
#include <map>
#include <string>

namespace TreeKit
{
enum ResourceType : uint32_t
{
    kResourceVertexBuffer = 0,
    kResourceIndexBuffer = 1,
    kResourceVertexShader = 2,
    kResourcePixelShader = 3,
    kResourceTexture = 4,
    kResourceStateBlock = 5,
    kResourceTypeCount = 6,
};

class ResourceAccounting
{
public:
    static ResourceAccounting& Global();

    // A name already registered keeps its first entry (and is refused: false).
    bool ResourceAllocated(uint32_t type, const char* name, uint64_t bytes);
    // False, with "cannot find resource" on the kit's message queue, for a name never registered.
    bool ResourceReleased(const char* name);

    uint32_t Count() const;
    uint32_t CountOfType(uint32_t type) const;
    uint64_t BytesOfType(uint32_t type) const;
    bool Has(const char* name) const;
    // Tests: forget every entry.
    void Clear();

private:
    struct Entry
    {
        uint32_t type;
        uint64_t bytes;
    };
    mutable fCriticalSection m_lock;
    std::map<std::string, Entry> m_entries;
};
} // namespace TreeKit
