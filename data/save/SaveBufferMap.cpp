// Part-name rule and the owned entries of a buffer map.
#include "data/save/SaveBufferMap.h"

// Holds the named buffers of a save operation and owns their entries. Insert checks the name, then
// looks for an existing entry, and only then allocates; Find hands out the same pointers. These
// stay owned by the map and die with it, so callers must not delete or keep them.
SaveBufferMap::~SaveBufferMap()
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        delete it->value;
}

bool SaveBufferMap::IsValidName(const char* name, uint64_t length)
{
    if (!name || length == 0 || length > kMaxNameLength)
        return false;
    for (uint64_t i = 0; i < length; ++i)
    {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    }
    return true;
}

std::pair<SaveBufferEntry*, bool> SaveBufferMap::Insert(const fStringA& name, int32_t mode)
{
    if (!IsValidName(name))
        return {nullptr, false};
    if (SaveBufferEntry** present = m_entries.FindValue(name))
        return {*present, false};
    SaveBufferEntry* entry = new SaveBufferEntry;
    entry->mode = mode;
    // The map did not take the entry, so nothing else would free it.
    if (!m_entries.Insert(name, entry).first)
    {
        delete entry;
        return {nullptr, false};
    }
    return {entry, true};
}

SaveBufferEntry* SaveBufferMap::Find(const fStringA& name) const
{
    SaveBufferEntry** found = m_entries.FindValue(name);
    return found ? *found : nullptr;
}
