// A content reader over bytes in memory that reads at once, for tests that take a content loader
// through its stages (the archive's reads complete before a stage is finalised). A read past the
// bytes fails.
#pragma once

#include "kestro/src/core/resource/archive/ResourceContentReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

class MemoryContentReader final : public ResourceContentReader
{
public:
    explicit MemoryContentReader(const std::vector<uint8_t>& bytes)
        : ResourceContentReader(*reinterpret_cast<ResourceFileStream*>(&m_unused), *reinterpret_cast<ResourceCompletionTracker*>(&m_unused),
                                nullptr),
          m_bytes(bytes)
    {
    }
    bool Read(void* buffer, uint64_t size) override
    {
        if (size > m_bytes.size() - m_at)
            return false;
        std::memcpy(buffer, m_bytes.data() + m_at, size_t(size));
        m_at += size;
        return true;
    }

private:
    uint64_t m_unused = 0;
    const std::vector<uint8_t>& m_bytes;
    uint64_t m_at = 0;
};
