// Resource accounting of the tree kit.
#include "render/trees/kit/KitResourceAccounting.h"

#include "render/trees/kit/KitMessages.h"

namespace TreeKit
{
// Keeps a map from resource name to type and size, and answers counts and byte totals by walking
// it under the lock. Nothing is cached, so the totals follow each registration and release
// directly.
ResourceAccounting& ResourceAccounting::Global()
{
    static ResourceAccounting accounting;
    return accounting;
}

bool ResourceAccounting::ResourceAllocated(uint32_t type, const char* name, uint64_t bytes)
{
    fScopedLock hold(m_lock);
    // emplace leaves an existing entry untouched and reports it through second.
    return m_entries.emplace(name ? name : "", Entry{type, bytes}).second;
}

bool ResourceAccounting::ResourceReleased(const char* name)
{
    {
        // The inner scope drops the lock before the failure is reported, so the message queue is
        // not entered with it held.
        fScopedLock hold(m_lock);
        if (m_entries.erase(name ? name : "") != 0)
            return true;
    }
    Messages::Global().Report("CCore::ResourceReleased(), cannot find resource [%s]\n", name ? name : "");
    return false;
}

uint32_t ResourceAccounting::Count() const
{
    fScopedLock hold(m_lock);
    return uint32_t(m_entries.size());
}

uint32_t ResourceAccounting::CountOfType(uint32_t type) const
{
    fScopedLock hold(m_lock);
    uint32_t n = 0;
    for (const auto& [name, e] : m_entries)
        n += e.type == type;
    return n;
}

uint64_t ResourceAccounting::BytesOfType(uint32_t type) const
{
    fScopedLock hold(m_lock);
    uint64_t n = 0;
    for (const auto& [name, e] : m_entries)
        n += e.type == type ? e.bytes : 0;
    return n;
}

bool ResourceAccounting::Has(const char* name) const
{
    fScopedLock hold(m_lock);
    return m_entries.count(name ? name : "") != 0;
}

void ResourceAccounting::Clear()
{
    fScopedLock hold(m_lock);
    m_entries.clear();
}
} // namespace TreeKit
