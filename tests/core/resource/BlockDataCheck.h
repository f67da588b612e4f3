// A layout check's view of one block of bytes as an archive holds it: every byte of the buffer is
// the archive's own and no slot is written again. Tests of records read in place use it.
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

#include <cstdint>

class BlockDataCheck final : public ResourceDataCheck
{
public:
    BlockDataCheck(const void* begin, uint64_t bytes) : m_begin(static_cast<const uint8_t*>(begin)), m_bytes(bytes) {}
    uint64_t BytesAt(const void* p) const override
    {
        const auto* at = static_cast<const uint8_t*>(p);
        return at >= m_begin && at < m_begin + m_bytes ? uint64_t(m_begin + m_bytes - at) : 0;
    }
    bool IsRewritten(const void*) const override { return false; }

private:
    const uint8_t* m_begin;
    uint64_t m_bytes;
};
