// The named blobs one save operation reads or writes, ordered by byte-wise name. Part names have
// 1 to 16 characters of 0-9, '_' and a-z, so no name can leave the save's folder.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <utility>

enum SaveBufferMode : int32_t
{
    SaveBufferListed = 0,
    SaveBufferRead = 1,
    SaveBufferWrite = 2,
    SaveBufferDelete = 3,
};

struct SaveBufferEntry
{
    int32_t mode = SaveBufferListed;
    // Set: a part file that cannot be opened for reading, or cannot be deleted, is no failure.
    bool missingFileTolerance = false;
    fMemoryStream stream{true};
};

class SaveBufferMap
{
public:
    static constexpr uint32_t kMaxNameLength = 16;

    SaveBufferMap() = default;
    ~SaveBufferMap();
    SaveBufferMap(const SaveBufferMap&) = delete;
    SaveBufferMap& operator=(const SaveBufferMap&) = delete;

    static bool IsValidName(const char* name, uint64_t length);
    static bool IsValidName(const fStringA& name) { return IsValidName(name.CStr(), name.Length()); }

    // {new entry, true}; {the present entry, false} for a name already there; {null, false} for
    // an invalid name.
    std::pair<SaveBufferEntry*, bool> Insert(const fStringA& name, int32_t mode);
    SaveBufferEntry* Find(const fStringA& name) const;

    using Map = fTreeMap<fStringA, SaveBufferEntry*>;
    const Map& Entries() const { return m_entries; }

private:
    Map m_entries;
};
