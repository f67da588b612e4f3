// Archive file streams over the asynchronous file layer, with compressed ranges served from
// memory once fetched and inflated.
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileDataProcessor.h"
#include "kestro/src/core/files/fFileRequest.h"
#include "kestro/src/core/memory/fMemory.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace
{
constexpr int32_t kReadPriority = 100;
constexpr uint64_t kBufferSize = 0x10000;
} // namespace

ResourceFileStream::ResourceFileStream(const fStringA& name, uint32_t mode) : m_file(new (std::nothrow) fAsyncFile())
{
    if (!m_file)
        return;
    m_file->Open(name, mode, kBufferSize);
    m_good = m_file->GetState() != nullptr && m_file->AllSucceeded();
}

ResourceFileStream::~ResourceFileStream()
{
    if (m_file)
    {
        WaitIdle();
        delete m_file;
    }
    DropRangeData();
}

uint64_t ResourceFileStream::PhysicalSize() const { return m_file ? m_file->GetSize() : 0; }

uint64_t ResourceFileStream::Size() const
{
    uint64_t size = PhysicalSize();
    for (const Range& r : m_ranges)
        size = size - r.compressed + r.uncompressed;
    return size;
}

bool ResourceFileStream::IsGood() const { return m_good && m_file && m_file->AllSucceeded(); }

uint64_t ResourceFileStream::Tell() const { return m_position; }

ResourceFileStream::Range* ResourceFileStream::FindRange(uint64_t logical, uint64_t size)
{
    for (Range& r : m_ranges)
        if (logical < r.logical + r.uncompressed && logical + size > r.logical)
            return &r;
    return nullptr;
}

bool ResourceFileStream::Inflate(Range& r)
{
    if (r.inflated)
        return true;
    if (!r.packed)
        return false;
    r.inflated = static_cast<uint8_t*>(MemAllocAligned(16, r.uncompressed ? r.uncompressed : 1));
    uLongf n = r.uncompressed;
    const bool ok = r.inflated && uncompress(r.inflated, &n, r.packed, r.compressed) == Z_OK && n == r.uncompressed;
    MemFree(r.packed);
    r.packed = nullptr;
    if (!ok)
    {
        MemFree(r.inflated);
        r.inflated = nullptr;
    }
    return ok;
}

bool ResourceFileStream::Read(void* destination, uint64_t size, uint32_t slot, ResourceCompletionTracker& tracker)
{
    if (size == 0)
    {
        tracker.SetSlotState(slot, true);
        return true;
    }
    const uint64_t at = m_position;
    // The file layer shortens reads at the end silently; a short archive is a failed read here.
    if (!IsGood() || !destination || at > Size() || size > Size() - at)
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    if (Range* r = FindRange(at, size))
    {
        // Reads inside a fetched range come from memory; one that leaves its range is malformed.
        if (at < r->logical || at + size > r->logical + r->uncompressed || !Inflate(*r))
        {
            m_good = false;
            tracker.SetSlotState(slot, false);
            return false;
        }
        std::memcpy(destination, r->inflated + (at - r->logical), size);
        m_position += size;
        tracker.SetSlotState(slot, true);
        return true;
    }
    // Outside every range: the physical offset is the logical one less the growth before it.
    uint64_t physical = at;
    for (const Range& r : m_ranges)
        if (r.logical + r.uncompressed <= at)
            physical = physical - r.uncompressed + r.compressed;
    m_file->SetPosition(physical);
    if (!m_file->ReadAsync(destination, size, &tracker, slot, kReadPriority, 0, nullptr))
    {
        // A read refused without a request record never reaches the tracker: the slot would
        // stay in flight and the loader wait for it for ever.
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    m_position += size;
    return true;
}

bool ResourceFileStream::WaitIdle()
{
    if (!m_file || !m_file->GetState())
        return false;
    return m_file->Sync();
}

bool ResourceFileStream::Seek(uint64_t position)
{
    if (!IsGood())
        return false;
    if (position > Size())
    {
        m_good = false;
        return false;
    }
    m_position = position;
    return true;
}

bool ResourceFileStream::Skip(int64_t offset)
{
    const uint64_t at = Tell();
    if (offset < 0 && uint64_t(-offset) > at)
    {
        m_good = false;
        return false;
    }
    return Seek(at + uint64_t(offset));
}

bool ResourceFileStream::SignalWhenDone(uint32_t slot, ResourceCompletionTracker& tracker)
{
    if (!m_file || !m_file->GetState() || !m_file->SyncAsync(&tracker, slot, nullptr))
    {
        tracker.SetSlotState(slot, false);
        return false;
    }
    return true;
}

bool ResourceFileStream::OpenAsync(uint32_t slot, ResourceCompletionTracker& tracker)
{
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    if (!state || state->path.IsEmpty())
    {
        tracker.SetSlotState(slot, false);
        return false;
    }
    if (!state->openRequested)
    {
        fFileRequestHandle handle;
        if (!m_file->StartOpen(&handle))
        {
            m_good = false;
            tracker.SetSlotState(slot, false);
            return false;
        }
        m_good = true;
    }
    return SignalWhenDone(slot, tracker);
}

bool ResourceFileStream::HasProcessor(uint32_t tag) const
{
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    return state && state->processors.Find(tag) != nullptr;
}

bool ResourceFileStream::AddProcessor(fFileDataProcessor* processor)
{
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    if (!state)
    {
        delete processor;
        return false;
    }
    return state->RegisterProcessor(processor);
}

uint64_t ResourceFileStream::LogicalOffset(uint64_t physicalOffset) const
{
    uint64_t logical = physicalOffset;
    for (const Range& r : m_ranges)
        if (r.physical + r.compressed <= physicalOffset)
            logical = logical - r.compressed + r.uncompressed;
    return logical;
}

bool ResourceFileStream::AddProcessedRange(uint64_t physicalOffset, uint32_t compressedSize,
                                           uint32_t uncompressedSize, uint32_t tag, uint64_t& logicalStart)
{
    if (!m_file || !IsGood())
        return false;
    uint64_t index = 0;
    for (; index < m_ranges.Count(); ++index)
    {
        const Range& r = m_ranges[index];
        if (r.physical == physicalOffset && r.compressed == compressedSize && r.uncompressed == uncompressedSize)
        {
            logicalStart = r.logical;
            return true;
        }
        if (r.physical >= physicalOffset)
            break;
    }
    const bool overlapsBefore = index > 0 && m_ranges[index - 1].physical + m_ranges[index - 1].compressed > physicalOffset;
    const bool overlapsAfter = index < m_ranges.Count() && physicalOffset + compressedSize > m_ranges[index].physical;
    if (compressedSize == 0 || physicalOffset + compressedSize > PhysicalSize() || overlapsBefore || overlapsAfter)
    {
        m_good = false;
        return false;
    }
    const uint64_t count = m_ranges.Count();
    m_ranges.Insert(index, Range{physicalOffset, 0, compressedSize, uncompressedSize, tag, nullptr, nullptr});
    if (m_ranges.Count() != count + 1)
    {
        m_good = false;
        return false;
    }
    for (Range& r : m_ranges)
        r.logical = LogicalOffset(r.physical);
    logicalStart = m_ranges[index].logical;
    m_position = 0;
    return true;
}

bool ResourceFileStream::IsRangeResident(uint64_t logicalStart) const
{
    for (const Range& r : m_ranges)
        if (r.logical == logicalStart)
            return r.packed || r.inflated;
    return false;
}

bool ResourceFileStream::FetchRange(uint64_t logicalStart, uint32_t slot, ResourceCompletionTracker& tracker)
{
    Range* r = nullptr;
    for (Range& each : m_ranges)
        if (each.logical == logicalStart)
            r = &each;
    if (!r || !IsGood())
    {
        tracker.SetSlotState(slot, false);
        return false;
    }
    if (!r->packed && !r->inflated)
        r->packed = static_cast<uint8_t*>(MemAllocAligned(16, r->compressed));
    if (!r->packed)
    {
        m_good = r->inflated != nullptr;
        tracker.SetSlotState(slot, r->inflated != nullptr);
        return r->inflated != nullptr;
    }
    m_file->SetPosition(r->physical);
    if (!m_file->ReadAsync(r->packed, r->compressed, &tracker, slot, kReadPriority, 0, nullptr))
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    return true;
}

void ResourceFileStream::DropRangeData()
{
    for (Range& r : m_ranges)
    {
        MemFree(r.packed);
        MemFree(r.inflated);
        r.packed = nullptr;
        r.inflated = nullptr;
    }
}

ResourceStream* OpenResourceFileStream(const fStringA& name, uint32_t mode)
{
    return new (std::nothrow) ResourceFileStream(name, mode);
}
