// One frame's render-side lifetime records {handle, kind, payload offset, flags} with the payload
// block they point into. Written by the simulation side, then read once by the apply step.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

// A growable aligned byte block addressed by offsets: a later AllocAligned may move the block,
// so writers keep offsets, never pointers, across calls.
class fByteBuffer
{
public:
    explicit fByteBuffer(uint64_t alignment = 16, uint64_t slack = 4096) : m_alignment(alignment), m_slack(slack) {}
    ~fByteBuffer();
    fByteBuffer(const fByteBuffer&) = delete;
    fByteBuffer& operator=(const fByteBuffer&) = delete;

    // Offset of n new (uninitialised) bytes at a multiple of alignment.
    uint64_t AllocAligned(uint64_t n, uint64_t alignment);
    uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    uint64_t Capacity() const { return m_capacity; }

private:
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint64_t m_alignment;
    uint64_t m_slack;
};

class ComponentChangeList
{
public:
    static constexpr uint8_t kRemoval = 0x01;
    static constexpr uint8_t kLifetime = 0x10;
    static constexpr uint64_t kNoPayload = ~0ull;

    ComponentChangeList();

    void AddRecord(const uint32_t& handle, const uint32_t& kind, uint64_t payloadOffset, bool isNew);
    void AddRemovalRecord(const uint32_t& handle, const uint32_t& kind, bool lastReference);

    uint64_t Count() const { return m_handles.Count(); }
    const uint32_t* Handles() const { return m_handles.Data(); }
    const uint32_t* Kinds() const { return m_kinds.Data(); }
    const uint64_t* PayloadOffsets() const { return m_offsets.Data(); }
    const uint8_t* Flags() const { return m_flags.Data(); }
    fByteBuffer& Payload() { return m_payload; }
    const fByteBuffer& Payload() const { return m_payload; }

    // End of the maximal run of equal kind and flags that starts at first.
    uint64_t RunEnd(uint64_t first) const;

private:
    void Append(uint32_t handle, uint32_t kind, uint64_t offset, uint8_t flags);

    fArray<uint32_t> m_handles;
    fArray<uint32_t> m_kinds;
    fArray<uint64_t> m_offsets;
    fArray<uint8_t> m_flags;
    fByteBuffer m_payload;
};
