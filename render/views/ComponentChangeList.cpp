// Change records and their payload block.
#include "render/views/ComponentChangeList.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
// Works for alignments that are not powers of two: 13 with 16 gives 16, 13 with 6 gives 18.
// Alignments 0 and 1 leave v as it is.
uint64_t ChangeRoundUp(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }
} // namespace

fByteBuffer::~fByteBuffer()
{
    if (m_data)
        MemFree(m_data);
}

uint64_t fByteBuffer::AllocAligned(uint64_t n, uint64_t alignment)
{
    const uint64_t offset = ChangeRoundUp(m_size, alignment);
    const uint64_t end = offset + n;
    if (end > m_capacity)
    {
        // The slack spares a reallocation on each small request: with the defaults, an end of 100
        // reserves 4196 rounded up to 4208 bytes.
        const uint64_t capacity = ChangeRoundUp(end + m_slack, m_alignment);
        uint8_t* block = static_cast<uint8_t*>(MemAllocAligned(m_alignment, capacity));
        if (m_data)
        {
            // Only the used bytes move, and offsets stay valid while pointers from Data() do not.
            std::memcpy(block, m_data, m_size);
            MemFree(m_data);
        }
        m_data = block;
        m_capacity = capacity;
    }
    m_size = end;
    return offset;
}

ComponentChangeList::ComponentChangeList()
{
    m_handles.Reserve(32);
    m_kinds.Reserve(32);
    m_offsets.Reserve(32);
    m_flags.Reserve(32);
}

void ComponentChangeList::Append(uint32_t handle, uint32_t kind, uint64_t offset, uint8_t flags)
{
    // The four arrays are parallel, so each record must push to all of them to keep one index
    // valid throughout.
    m_handles.PushBack(handle);
    m_kinds.PushBack(kind);
    m_offsets.PushBack(offset);
    m_flags.PushBack(flags);
}

void ComponentChangeList::AddRecord(const uint32_t& handle, const uint32_t& kind, uint64_t payloadOffset, bool isNew)
{
    Append(handle, kind, payloadOffset, isNew ? kLifetime : 0);
}

void ComponentChangeList::AddRemovalRecord(const uint32_t& handle, const uint32_t& kind, bool lastReference)
{
    // The last reference gives flags 0x11, an earlier one 0x01, so RunEnd puts them in separate
    // runs.
    Append(handle, kind, kNoPayload, uint8_t(kRemoval | (lastReference ? kLifetime : 0)));
}

uint64_t ComponentChangeList::RunEnd(uint64_t first) const
{
    // first must be below Count(), as the result is at least first + 1. Kinds 3, 3, 5 with equal
    // flags give 2 from 0.
    uint64_t end = first + 1;
    while (end < Count() && m_kinds[end] == m_kinds[first] && m_flags[end] == m_flags[first])
        ++end;
    return end;
}
