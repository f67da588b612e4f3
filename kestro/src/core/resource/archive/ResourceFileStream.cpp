// Archive file streams over the asynchronous file layer, with compressed ranges served from
// memory once fetched and inflated.
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileDataProcessor.h"
#include "kestro/src/core/files/fFileRequest.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/platform/PlatformSync.h"

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kReadPriority = 100;
constexpr uint64_t kBufferSize = 0x10000;
// Inflated bytes per inflate call: the time budget is checked between calls.
constexpr uint32_t kSliceBytes = 256u << 10;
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

ResourceFileStream::Range* ResourceFileStream::RangeAt(uint64_t logicalStart)
{
    for (Range& r : m_ranges)
        if (r.logical == logicalStart)
            return &r;
    return nullptr;
}

void ResourceFileStream::FreeRange(Range& r)
{
    if (r.inflater)
    {
        inflateEnd(r.inflater);
        MemFree(r.inflater);
    }
    MemFree(r.piece);
    MemFree(r.inflated);
    r.inflater = nullptr;
    r.piece = nullptr;
    r.inflated = nullptr;
    r.pieceBytes = r.pieceUsed = 0;
    r.fetched = r.produced = 0;
    r.resident = false;
}

ResourceFileStream::InflateResult ResourceFileStream::InflateRange(uint64_t logicalStart, double budgetSeconds)
{
    Range* r = RangeAt(logicalStart);
    if (r && r->resident)
        return kInflateDone;
    auto fail = [&] {
        if (r)
            FreeRange(*r);
        m_good = false;
        return kInflateFailed;
    };
    if (!r || !IsGood())
        return fail();
    if (!r->inflater)
    {
        // Bounded when the range was registered: by the limit and by what its compressed bytes
        // can give. Not cleared: every byte is written by inflate before anything reads it.
        r->inflated = static_cast<uint8_t*>(MemAllocAligned(16, r->uncompressed ? r->uncompressed : 1));
        r->inflater = static_cast<z_stream*>(MemAllocAligned(16, sizeof(z_stream)));
        if (!r->inflated || !r->inflater)
            return fail();
        std::memset(r->inflater, 0, sizeof(z_stream));
        if (inflateInit(r->inflater) != Z_OK)
        {
            MemFree(r->inflater);
            r->inflater = nullptr;
            return fail();
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        if (r->pieceUsed == r->pieceBytes)
            return r->fetched < r->compressed ? kInflateNeedsInput : fail();  // the data ended early
        z_stream* z = r->inflater;
        const uint64_t room = r->uncompressed - r->produced;
        z->next_in = r->piece + r->pieceUsed;
        z->avail_in = r->pieceBytes - r->pieceUsed;
        // A zero-room call still reaches a stream end that needs no more output.
        uint8_t sink = 0;
        z->next_out = room ? r->inflated + r->produced : &sink;
        z->avail_out = uInt(room < kSliceBytes ? room : kSliceBytes);
        const uInt inBefore = z->avail_in, outBefore = z->avail_out;
        const int result = inflate(z, Z_NO_FLUSH);
        r->pieceUsed += inBefore - z->avail_in;
        r->produced += outBefore - z->avail_out;
        if (result == Z_STREAM_END)
        {
            // The bytes actually inflated are what later size checks rely on.
            if (r->produced != r->uncompressed)
                return fail();
            inflateEnd(z);
            MemFree(z);
            MemFree(r->piece);
            r->inflater = nullptr;
            r->piece = nullptr;
            r->pieceBytes = r->pieceUsed = 0;
            r->resident = true;
            return kInflateDone;
        }
        // No progress with input at hand: the data runs on past the declared size.
        if ((result != Z_OK && result != Z_BUF_ERROR) || (inBefore == z->avail_in && outBefore == z->avail_out))
            return fail();
        if (r->pieceUsed == r->pieceBytes)
        {
            // The piece is used up: its memory goes back before the next one is fetched.
            MemFree(r->piece);
            r->piece = nullptr;
            r->pieceBytes = r->pieceUsed = 0;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budgetSeconds)
            return kInflateMore;
    }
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
        // Reads inside an inflated range come from memory; one that leaves its range is malformed.
        if (at < r->logical || at + size > r->logical + r->uncompressed || !r->resident)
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
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    if (!state)
        return false;
    // Waits also after a failed read (which clears the file's all-succeeded flag): other reads
    // may still be filling buffers that their owner frees once this returns.
    bool waited = false;
    {
        fFileRequestHandle marker;
        if (m_file->SyncAsync(nullptr, 0, &marker) && marker.Get())
        {
            marker.Get()->event.Wait();
            waited = true;
        }
    }
    // Every request holds the file state until the I/O thread lets it go; without a marker
    // record (none could be had) this is the only wait there is.
    while (state->refCount.load(std::memory_order_acquire) > 1)
        fPlatformYield();
    return waited;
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
    // Every request holds the file state until the I/O thread has completed it and let it go:
    // with no other holder than the file itself, every operation issued so far has finished
    // (the acquire pairs with that release, so their bytes are in), and the slot completes here
    // instead of after a marker's trip through the I/O thread.
    fAsyncFileState* state = m_file ? m_file->GetState() : nullptr;
    if (state && state->device && state->refCount.load(std::memory_order_acquire) == 1)
    {
        tracker.SetSlotState(slot, true);
        return true;
    }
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
    const bool possible = uncompressedSize <= kMaxInflatedRange && uncompressedSize <= compressedSize * kZlibMaxRatio;
    if (compressedSize == 0 || !possible || physicalOffset + compressedSize > PhysicalSize() || overlapsBefore
        || overlapsAfter)
    {
        m_good = false;
        return false;
    }
    const uint64_t count = m_ranges.Count();
    Range range;
    range.physical = physicalOffset;
    range.logical = 0;
    range.compressed = compressedSize;
    range.uncompressed = uncompressedSize;
    range.tag = tag;
    m_ranges.Insert(index, range);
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
            return r.resident;
    return false;
}

bool ResourceFileStream::FetchRange(uint64_t logicalStart, uint32_t slot, ResourceCompletionTracker& tracker)
{
    Range* r = RangeAt(logicalStart);
    if (!r || !IsGood() || r->resident || r->pieceUsed != r->pieceBytes || r->fetched >= r->compressed)
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    const uint64_t left = r->compressed - r->fetched;
    const uint32_t n = uint32_t(left < kPieceBytes ? left : kPieceBytes);
    if (!r->piece)
        r->piece = static_cast<uint8_t*>(MemAllocAligned(16, n));
    if (!r->piece)
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    m_file->SetPosition(r->physical + r->fetched);
    if (!m_file->ReadAsync(r->piece, n, &tracker, slot, kReadPriority, 0, nullptr))
    {
        m_good = false;
        tracker.SetSlotState(slot, false);
        return false;
    }
    r->pieceBytes = n;
    r->pieceUsed = 0;
    r->fetched += n;
    return true;
}

uint64_t ResourceFileStream::CompressedBytesHeld() const
{
    uint64_t held = 0;
    for (const Range& r : m_ranges)
        held += r.piece ? r.pieceBytes : 0;
    return held;
}

void ResourceFileStream::DropRangeData()
{
    for (Range& r : m_ranges)
        FreeRange(r);
}

ResourceStream* OpenResourceFileStream(const fStringA& name, uint32_t mode)
{
    return new (std::nothrow) ResourceFileStream(name, mode);
}
