// Archive file streams over the asynchronous file layer.
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileRequest.h"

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
    if (!m_file)
        return;
    WaitIdle();
    delete m_file;
}

uint64_t ResourceFileStream::Size() const { return m_file ? m_file->GetSize() : 0; }

bool ResourceFileStream::IsGood() const { return m_good && m_file && m_file->AllSucceeded(); }

uint64_t ResourceFileStream::Tell() const { return m_file ? m_file->GetPosition() : 0; }

bool ResourceFileStream::Read(void* destination, uint64_t size, uint32_t slot, ResourceCompletionTracker& tracker)
{
    if (size == 0)
    {
        tracker.SetSlotState(slot, true);
        return true;
    }
    const uint64_t at = Tell();
    // The file layer shortens reads at the end silently; a short archive is a failed read here.
    if (!IsGood() || !destination || at > Size() || size > Size() - at)
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    if (!m_file->ReadAsync(destination, size, &tracker, slot, kReadPriority, 0, nullptr))
    {
        m_good = false;
        return false;
    }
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
    m_file->SetPosition(position);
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
    if (!m_file || !m_file->GetState())
    {
        tracker.SetSlotState(slot, false);
        return false;
    }
    if (!m_file->SyncAsync(&tracker, slot, nullptr))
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
    return state->RegisterProcessor(processor) && m_file->ResetProcessors();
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
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    if (!state || !IsGood())
        return false;
    uint64_t index = 0;
    for (; index < m_ranges.Count(); ++index)
    {
        const Range& r = m_ranges[index];
        if (r.physical == physicalOffset && r.compressed == compressedSize && r.uncompressed == uncompressedSize)
        {
            logicalStart = LogicalOffset(physicalOffset);
            return true;
        }
        if (r.physical >= physicalOffset)
            break;
    }
    const uint64_t physicalSize = state->nativeHandle ? state->size : Size();
    const bool overlapsBefore = index > 0 && m_ranges[index - 1].physical + m_ranges[index - 1].compressed > physicalOffset;
    const bool overlapsAfter = index < m_ranges.Count() && physicalOffset + compressedSize > m_ranges[index].physical;
    if (compressedSize == 0 || physicalOffset + compressedSize > physicalSize || overlapsBefore || overlapsAfter)
    {
        m_good = false;
        return false;
    }
    m_ranges.Insert(index, Range{physicalOffset, compressedSize, uncompressedSize, tag});
    fArray<fFileBlock> blocks;
    uint64_t growth = 0;
    for (const Range& r : m_ranges)
    {
        blocks.PushBack(fFileBlock{r.physical, r.compressed, r.physical + growth, r.uncompressed, r.tag});
        growth = growth - r.compressed + r.uncompressed;
    }
    if (blocks.Count() != m_ranges.Count() || !state->blocks.Set(blocks.Count(), blocks.Data()))
    {
        m_good = false;
        return false;
    }
    state->sizeGrowth = state->blocks.totalGrowth;
    logicalStart = LogicalOffset(physicalOffset);
    m_file->SetPosition(0);
    return true;
}

ResourceStream* OpenResourceFileStream(const fStringA& name, uint32_t mode)
{
    ResourceFileStream* s = new (std::nothrow) ResourceFileStream(name, mode);
    return s;
}
