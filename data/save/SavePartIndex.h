// The index of one save folder: every part the save holds, with the generation that wrote it,
// its size and its CRC-32. It is written last, after every part is in place, so a folder whose
// parts do not all match its index holds parts of different writes and is refused whole.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class SavePartIndex
{
public:
    // Never a valid part name (it holds a '.'), so part listings skip it.
    static constexpr const char* kFileName = "fsave.index";
    // Larger index files are damaged: a save has a handful of parts.
    static constexpr uint64_t kMaxFileSize = 1u << 20;

    struct Record
    {
        fStringA name;
        uint64_t generation = 0;
        uint64_t size = 0;
        uint32_t crc = 0;
    };

    enum class LoadResult
    {
        Missing,  // no index: a folder written before indexes, or never written whole
        Valid,
        Damaged,
    };

    static uint32_t Crc(const uint8_t* data, uint64_t size);

    LoadResult Load(const fStringA& path);
    // Written beside the path, synced, then renamed over it (the rename syncs the folder).
    bool Store(const fStringA& path) const;

    const Record* Find(const fStringA& name) const;
    void Set(const fStringA& name, uint64_t generation, uint64_t size, uint32_t crc);
    void Remove(const fStringA& name);
    // True when a part with these bytes is the one the index names.
    bool Matches(const fStringA& name, const uint8_t* data, uint64_t size) const;

    uint64_t GetGeneration() const { return m_generation; }
    void SetGeneration(uint64_t generation) { m_generation = generation; }
    const fArray<Record>& Records() const { return m_records; }

private:
    uint64_t m_generation = 0;
    fArray<Record> m_records;
};
