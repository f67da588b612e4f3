// The three stage chains: opening (header, tables, main part), loading a further part, and
// loading the debug data. A stage issues its reads and names the next stage; it never touches
// the bytes of a read before the loader runs it again after the tracker signalled them.
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceLoadedBlocks.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceLog.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/archive/ArchiveMemory.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceFileStream.h"

#include <chrono>
#include <new>

using namespace ArchiveFormat;
using ArchiveMemory::AllocArray;
using ArchiveMemory::FreeArray;

// A named stage: a member function of the archive.
class ResourceArchiveStage : public ResourceStage
{
public:
    using Fn = int32_t (ResourcePackedArchive::*)(ResourceCompletionTracker&);
    ResourceArchiveStage(Fn fn, const char* name) : m_fn(fn), m_name(name) {}
    // The function pointer is read before the call, and nothing of this object may be used after
    // it: the stage function usually calls SetStage, which releases the archive's reference to
    // this very stage. The downcast holds because these stages are created in SetStage of a packed
    // archive.
    int32_t Run(ResourceArchive& archive, ResourceCompletionTracker& tracker) override
    {
        return (static_cast<ResourcePackedArchive&>(archive).*m_fn)(tracker);
    }
    const char* Name() const override { return m_name; }

private:
    Fn m_fn;
    // Held as a bare pointer, so the text must outlive the stage. The callers here pass string
    // literals.
    const char* m_name;
};

// Replaces the archive's current stage with a new object for fn, or with none when fn is null. The
// loader runs whatever m_stage holds next, so a stage calls this before it returns kRunNext or
// kWait; without the call the same stage runs again.
void ResourcePackedArchive::SetStage(StageFn fn, const char* name)
{
    ResourceStage* next = fn ? new (std::nothrow) ResourceArchiveStage(fn, name) : nullptr;
    if (m_stage)
        m_stage->Release();
    // A missing stage object fails the chain in the loader.
    m_stage = next;
}

// Gives an empty string, not null, when no stage is set, so the result can be printed directly.
const char* ResourcePackedArchive::CurrentStageName() const { return m_stage ? m_stage->Name() : ""; }

// Logs the reason, marks the archive failed and drops the content loaders. It returns the failed
// stage result so that a stage can end with a single return statement.
int32_t ResourcePackedArchive::Fail(const char* reason)
{
    // One line per refused load: a helper's own reason, when it gave one, says more than the
    // stage's.
    fLogResourceError("archive %s refused: %s", Name().CStr(), m_refusal ? m_refusal : reason);
    // The helper's reason serves one failure. Left in place, it would be printed for a later,
    // unrelated one.
    m_refusal = nullptr;
    SetState(kFailed);
    DestroyContentLoaders();
    return ResourceStage::kFailed;
}

// Ends a stage that has issued reads: it queues a signal behind them on the same stream, names the
// stage that may use the bytes, and tells the loader whether to wait. If the slot or the signal is
// refused, the chain fails and the next stage is never set.
int32_t ResourcePackedArchive::ContinueAfterReads(ResourceCompletionTracker& tracker, StageFn fn, const char* name)
{
    // This slot belongs to the signal alone; each read took its own slot in Read.
    const int32_t slot = tracker.AllocateSlot(this);
    if (slot < 0 || !m_task.stream)
        return Fail("its reads could not be queued");
    if (!m_task.stream->SignalWhenDone(uint32_t(slot), tracker))
        return Fail("its reads could not be queued");
    SetStage(fn, name);
    return AfterSignal(tracker, slot);
}

// Both conditions are needed. The signal's own slot can be complete while another slot of the same
// tracker is still pending, and running on then would let the next stage touch bytes that have not
// arrived.
int32_t ResourcePackedArchive::AfterSignal(ResourceCompletionTracker& tracker, int32_t slot) const
{
    // Reads that all ended already (served from memory, or the file had nothing outstanding)
    // leave nothing to wait for: the next stage runs at once.
    return tracker.GetSlotState(uint32_t(slot)) == ResourceCompletionTracker::kCompleted && !tracker.AnyPending()
               ? ResourceStage::kRunNext
               : ResourceStage::kWait;
}

// Queues one read at the stream's current position under its own tracker slot. False means the
// read was not accepted; a read that fails later shows in the stream's IsGood, which is why the
// stages that follow reads test it first.
bool ResourcePackedArchive::Read(ResourceCompletionTracker& tracker, void* destination, uint64_t size)
{
    const int32_t slot = tracker.AllocateSlot(this);
    if (slot < 0)
        return false;
    return m_task.stream->Read(destination, size, uint32_t(slot), tracker);
}

void ResourcePackedArchive::ResetTask() { FreeTask(); }

ResourceFileStream* ResourcePackedArchive::OpenStreamFor(const fStringA& path)
{
    return static_cast<ResourceFileStream*>(Loader()->OpenStream(path, ResourceFileStream::kArchiveMode));
}

// Starts the opening chain, and only from the kOpenQueued state. It prepares the task and names
// StageOpening; the file itself is opened when the loader runs that stage. The stream is obtained
// before the old task is reset, so a failure here leaves the task as it was.
bool ResourcePackedArchive::OpenMain(const fStringA& requestName)
{
    if (GetState() != kOpenQueued)
        return false;
    fStringA path = BasePath();
    path.AppendCString(".ovl");
    ResourceFileStream* stream = OpenStreamFor(path);
    if (!stream)
        return false;
    // Must come before the fields below are filled, since it frees what the task holds.
    ResetTask();
    m_task.stream = stream;
    m_task.requestName = requestName;
    m_task.tag = new (std::nothrow) zUveBlockTypeInfo(requestName);
    // The main part's number stands in the header, so StageLoadingHeader fills this in once the
    // header is decoded.
    m_task.part = kPartNone;
    SetStage(&ResourcePackedArchive::StageOpening, "LoadStage_Opening");
    SetState(kOpening);
    return true;
}

// Starts loading one further part from its own stream. The part table must have been decoded from
// the main file first, because it supplies both the valid range of part numbers and the part's
// record.
bool ResourcePackedArchive::OpenPart(uint32_t part, const fStringA& requestName)
{
    if (!m_partRecords || part >= m_header.partCount)
        return false;
    {
        // The lock covers just the look at the part's state and is dropped before the stream is
        // opened; it is taken again below to create the runtime record.
        fScopedLock hold(m_lock);
        ResourceArchivePart* p = PartRuntime(part);
        // State 3 is what StageAfterExternalLoads sets at the end of a load, so a part that has
        // finished loading is refused here instead of being loaded over its live blocks.
        if (p && p->state >= 3 && p->state <= 5)
            return false;
    }
    ResourceFileStream* stream = OpenStreamFor(PartFilePath(part));
    if (!stream)
        return false;
    ResetTask();
    m_task.stream = stream;
    m_task.part = part;
    m_task.requestName = requestName;
    m_task.tag = new (std::nothrow) zUveBlockTypeInfo(requestName);
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = CreatePartRuntime(part);
    if (!p)
        return false;
    p->state = 2;
    SetStage(&ResourcePackedArchive::StageStreamed, "LoadStage_LoadingHeaderData_Streamed");
    return true;
}

// Needs a loaded archive, since the debug file is measured and decoded with the counts in
// m_header. Once m_debugLoaded is set, further requests return false.
bool ResourcePackedArchive::OpenDebugData()
{
    if (GetState() != kLoaded || m_debugLoaded)
        return false;
    ResourceFileStream* stream = OpenStreamFor(DebugFilePath());
    if (!stream)
        return false;
    ResetTask();
    m_task.stream = stream;
    m_task.part = kPartDebug;
    SetStage(&ResourcePackedArchive::StageOpeningDebugData, "LoadStage_OpeningDebugData");
    return true;
}

// Queues the open and moves on. Acceptance of the request does not mean that the file exists;
// StageOpenCompleted finds that out from IsGood.
int32_t ResourcePackedArchive::StageOpening(ResourceCompletionTracker& tracker)
{
    const int32_t slot = tracker.AllocateSlot(this);
    if (slot < 0 || !m_task.stream->OpenAsync(uint32_t(slot), tracker))
        return Fail("the file cannot be opened");
    SetStage(&ResourcePackedArchive::StageOpenCompleted, "LoadStage_OpenCompleted");
    return AfterSignal(tracker, slot);
}

// Reads the header and its extension from the start of the file into two fixed member buffers.
// Both are needed before DecodeHeader can run, so they are queued together behind one signal.
int32_t ResourcePackedArchive::StageOpenCompleted(ResourceCompletionTracker& tracker)
{
    ResourceFileStream* s = m_task.stream;
    if (!s->IsGood())
        return Fail("the file is missing or cannot be opened");
    if (!s->Seek(0) || !Read(tracker, m_headerBuffer, kHeaderSize) || !Read(tracker, m_extensionBuffer, kExtensionSize))
        return Fail("the file is shorter than its header");
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageLoadingHeader, "LoadStage_LoadingHeader");
}

// Decodes the header, checks it, allocates what its counts call for and queues the name pool and
// the tables. The header is decoded into a local first and copied to m_header only after the
// checks pass, so refused counts do not reach code that relies on the member.
int32_t ResourcePackedArchive::StageLoadingHeader(ResourceCompletionTracker& tracker)
{
    ResourceFileStream* s = m_task.stream;
    if (!s->IsGood())
        return Fail("the file is shorter than its header");
    // Releases the tables of an earlier header before new ones are allocated into the same
    // members.
    FreeHeaderData();
    ArchiveFormat::Header h;
    if (!DecodeHeader(m_headerBuffer, m_extensionBuffer, h))
        return Fail("its header has no archive magic or a version below 18");
    if (!ComputeTableLayout(h, m_layout))
        return Fail("its header's counts give tables too large to address");
    // Sizes come from the file: everything the header promises must lie inside it before any
    // of it is allocated.
    const uint64_t available = s->Size() - s->Tell();
    // The pool size is widened so that the sum is not formed in 32 bits. With 9,700 bytes left in
    // the file, a pool of 1,000 and tables of 9,000 need 10,000 bytes and are refused before any
    // allocation.
    if (uint64_t(h.namePoolSize) + m_layout.total > available)
        return Fail("its header's counts give tables larger than the file");
    // This also refuses a header with no parts, since any index is at least 0.
    if (h.mainPart >= h.partCount)
        return Fail("its main part is not in its part table");
    m_header = h;
    m_headerRead = true;
    if (!AllocArray(m_namePool, h.namePoolSize) || !AllocArray(m_rawTables, m_layout.total)
        || !AllocArray(m_entries, h.entryCount) || !AllocArray(m_holders, h.referenceCount)
        || !AllocArray(m_linked, h.linkedArchiveCount) || !AllocArray(m_linkedRequested, h.linkedArchiveCount)
        || !AllocArray(m_parts, h.partCount))
        return Fail("its header does not fit the file");
    // The entries are constructed in place in the array's storage, so they are valid objects
    // before anything looks them up.
    for (uint32_t i = 0; i < h.entryCount; ++i)
        ::new (&m_entries[i]) ResourceEntry();
    {
        // Part runtimes are created and changed under m_lock. The main part gets its runtime here,
        // before its records are read, and takes over the archive's current state and request
        // name.
        fScopedLock hold(m_lock);
        ResourceArchivePart* mainRt = CreatePartRuntime(h.mainPart);
        if (!mainRt)
            return Fail("its header does not fit the file");
        mainRt->state = GetState();
        mainRt->requestName = RequestName();
    }
    // The stream is sequential, so the order of these two reads is the order in the file: name
    // pool, then all the tables as one piece that m_layout divides up.
    if (!Read(tracker, m_namePool, h.namePoolSize) || !Read(tracker, m_rawTables, m_layout.total))
        return Fail("its header does not fit the file");
    m_task.part = h.mainPart;
    // Counts the linked archives still to be loaded. Each archive that this one requested lowers
    // the count by one when its main part reaches StageClosing.
    SetPendingLinks(h.linkedArchiveCount);
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageLoadingHeaderData, "LoadStage_LoadingHeaderData");
}

// Turns the raw table bytes into typed arrays, swapping byte order when the header says so, and
// then checks the ranges in the part records. On false, m_refusal may hold a more exact reason,
// which Fail prints instead of the stage's own.
bool ResourcePackedArchive::DecodeTables()
{
    const ArchiveFormat::Header& h = m_header;
    const bool swap = h.swapped != 0;
    const uint8_t* t = m_rawTables;
    if (!AllocArray(m_types, h.typeCount) || !AllocArray(m_resolvedTypes, h.typeCount)
        || !AllocArray(m_typeExtensionHashes, h.typeCount) || !AllocArray(m_entryRecords, h.entryCount)
        || !AllocArray(m_partNamePool, h.partNamePoolSize) || !AllocArray(m_partRecords, h.partCount)
        || !AllocArray(m_linkedNames, h.linkedArchiveCount) || !AllocArray(m_aux, h.auxCount)
        || !AllocArray(m_references, h.referenceCount) || !AllocArray(m_crossFixups, h.crossFixupCount))
        return false;
    DecodeTypes(t + m_layout.types, swap, h.typeCount, m_types);
    DecodeEntries(t + m_layout.entries, swap, h.entryCount, m_entryRecords);
    // Copies count 32-bit words starting at byte offset at; word 3, for example, is read from at +
    // 12. The final comparison reports whether every word was stored.
    auto words = [&](fArray<uint32_t>& out, uint64_t at, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            out.PushBack(FieldReader(t + at, swap).U32(size_t(i) * 4));
        return out.Count() == count;
    };
    // The two per-entry word tables are optional in opposite senses: the first exists when its
    // flag is set, the second exists unless noEntryWord is set.
    if ((h.flags & kFlagEntryWords1) && !words(m_entryWords1, m_layout.entryWords1, h.entryCount))
        return false;
    if (!h.noEntryWord && !words(m_entryWords2, m_layout.entryWords2, h.entryCount))
        return false;
    if (!words(m_extraWords, m_layout.extraWords, h.extraWordCount))
        return false;
    // The pool may be empty, and memcpy must not be given a null pointer even for zero bytes.
    if (h.partNamePoolSize)
        std::memcpy(m_partNamePool, t + m_layout.partNamePool, h.partNamePoolSize);
    DecodeParts(t + m_layout.parts, swap, h.partCount, m_partRecords);
    if (h.flags & kFlagPartHash)
    {
        if (!AllocArray(m_partHashes, h.partCount))
            return false;
        DecodeWordRecords(t + m_layout.partHashes, swap, h.partCount, m_partHashes);
    }
    DecodeWords(t + m_layout.linkedNames, swap, h.linkedArchiveCount, m_linkedNames);
    DecodeWordRecords(t + m_layout.aux, swap, h.auxCount, m_aux);
    DecodeWordRecords(t + m_layout.references, swap, h.referenceCount, m_references);
    DecodeWordRecords(t + m_layout.crossFixups, swap, h.crossFixupCount, m_crossFixups);
    if (h.flags & kFlagPartSizes)
    {
        if (!AllocArray(m_partSizes, h.partCount))
            return false;
        DecodeWordRecords(t + m_layout.partSizes, swap, h.partCount, m_partSizes);
    }
    // Everything has been copied out by now. The pointer t dangles from here on.
    FreeArray(m_rawTables);
    // Structural checks that later bisections and walks rely on. The parts own the global
    // block indices between them, so their block counts add up to the header's.
    uint64_t blocks = 0;
    for (uint32_t p = 0; p < h.partCount; ++p)
    {
        const PartRecord& r = m_partRecords[p];
        // The sum is formed in 64 bits: a first block of 0xFFFFFFFF with 2 blocks gives
        // 0x100000001 and is refused, where a 32-bit sum would wrap to 1 and pass.
        if (uint64_t(r.firstBlock) + r.blockCount > h.blockCount)
            return Refuse("a part's blocks lie outside the header's block count");
        // An index equal to the count is allowed: it is the position just past the last fix-up,
        // where a part without any may point.
        if (r.firstCrossFixup > h.crossFixupCount)
            return Refuse("a part's cross-part fix-ups lie outside their table");
        // The value 0xFFFFFFFF passes whatever the count is; code that uses the index has to treat
        // it separately.
        if (r.firstDebugSpan > h.debugSpanCount && r.firstDebugSpan != 0xFFFFFFFFu)
            return Refuse("a part's debug spans lie outside the header's debug span count");
        blocks += r.blockCount;
    }
    if (blocks != h.blockCount)
        return Refuse("the header's block count is not the parts' blocks");
    return true;
}

// Decodes the tables, resolves the types and goes on with the main part. The main file is already
// open, so the chain joins the part stages after their open step; a part with its own stream
// enters one step earlier, at StageStreamed.
int32_t ResourcePackedArchive::StageLoadingHeaderData(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood() || !DecodeTables())
        return Fail("its tables do not fit their counts");
    ResolveTypes();
    SetStage(&ResourcePackedArchive::StageStreamedOpenCompleted, "LoadStage_LoadingHeaderData_StreamedOpenCompleted");
    return ResourceStage::kRunNext;
}

int32_t ResourcePackedArchive::StageStreamed(ResourceCompletionTracker& tracker)
{
    const int32_t slot = tracker.AllocateSlot(this);
    if (slot < 0 || !m_task.stream->OpenAsync(uint32_t(slot), tracker))
        return Fail("the part file cannot be opened");
    SetStage(&ResourcePackedArchive::StageStreamedOpenCompleted, "LoadStage_LoadingHeaderData_StreamedOpenCompleted");
    return AfterSignal(tracker, slot);
}

// Finds where the part's bytes begin, inflates them if needed, and queues its records, fix-ups,
// links and directory. While inflation is unfinished it returns without naming another stage, so
// everything above the inflate step is repeated on each run and must give the same result.
int32_t ResourcePackedArchive::StageStreamedOpenCompleted(ResourceCompletionTracker& tracker)
{
    ResourceFileStream* s = m_task.stream;
    const uint32_t part = m_task.part;
    if (!s->IsGood() || part >= m_header.partCount)
        return Fail("a part's records do not fit the file");
    const PartRecord& r = m_partRecords[part];
    // Runs again while a compressed part is fetched and inflated: the data area starts where
    // the stream stood on the first run.
    if (part == m_header.mainPart && !m_task.rangeFetched)
        m_dataAreaStart = s->Tell();
    // Set on the first run so that later runs keep m_dataAreaStart, although fetching may have
    // moved the stream since. Other parts stored in the main file use that start as well.
    m_task.rangeFetched = true;
    // There are three placements. With a data area starting at 4096 and a part offset of 512, the
    // main part, or any part of an archive without kFlagStreamed, begins at 4608. A streamed part
    // in a shared file begins at 512, and one in a file of its own begins at 0.
    uint64_t physical = 0;
    if (part == m_header.mainPart || !(m_header.flags & kFlagStreamed))
        physical = m_dataAreaStart + r.dataOffset;
    else if (!(m_header.flags & kFlagPerPartFiles))
        physical = r.dataOffset;
    // Value 0 means stored bytes and 1 means zlib; anything higher is refused.
    const uint32_t compression = m_header.Compression();
    if (compression > 1)
        return Fail("a part's records do not fit the file");
    uint64_t position = 0;
    uint64_t partBytes = 0;  // the part's bytes in the stream, when they are known
    // A part whose uncompressed size is 0 is read as stored bytes even in a compressed archive.
    if (compression == 1 && r.uncompressedSize != 0)
    {
        // The part data is one zlib stream: the stream fetches it in pieces and this stage
        // inflates them in slices of the stage budget, running again after each fetch and each
        // slice. Nothing is sized from the part's records before the bytes are inflated.
        if (!s->AddProcessedRange(physical, r.compressedSize, r.uncompressedSize, ResourceFileStream::kZlibTag,
                                  position))
            return Fail("a part's records do not fit the file");
        ResourceManager* m = ResourceManager::Get();
        // The budget is in seconds, with 0.01 (10 ms) used when there is no manager.
        switch (s->InflateRange(position, m ? double(m->stageTimeBudget) : 0.01))
        {
        case ResourceFileStream::kInflateDone: break;
        // A slice ended with work left. Waiting gives the loader its turn back, and this same
        // stage continues the inflation on its next run.
        case ResourceFileStream::kInflateMore: return ResourceStage::kWait;
        case ResourceFileStream::kInflateNeedsInput:
        {
            // The slot belongs to the fetch, so the stage runs again once the next piece of
            // compressed input has arrived.
            const int32_t slot = tracker.AllocateSlot(this);
            if (slot < 0 || !s->FetchRange(position, uint32_t(slot), tracker))
                return Fail("a part's records do not fit the file");
            return ResourceStage::kWait;
        }
        default: return Fail("a part's records do not fit the file");
        }
        partBytes = r.uncompressedSize;
    }
    else
        position = s->LogicalOffset(physical);
    if (!s->Seek(position))
        return Fail("a part's records do not fit the file");
    // For stored bytes the rest of the stream is taken as the limit. In a shared file this can
    // include later parts, so it is an upper bound and not the part's exact size.
    if (!partBytes)
        partBytes = s->Size() - position;
    // The end of the part in stream positions. AllocateBlocks and StageAllocatingContents measure
    // block and chunk sizes against it before any memory is sized by them.
    m_task.partEnd = position + partBytes;
    // Each product is formed in 64 bits, so large 32-bit counts cannot wrap to a small size that
    // would pass the check below.
    const uint64_t recordBytes = uint64_t(kHeapRecordSize) * r.heapCount + uint64_t(kBlockRecordSize) * r.blockCount
                                 + uint64_t(kGroupRecordSize) * r.groupCount + uint64_t(kChunkRecordSize) * r.chunkCount;
    const uint64_t directoryBytes = r.HasDirectory() ? r.directorySize : 0;
    const uint64_t total = recordBytes + r.entryFixupBytes + uint64_t(kLinkRecordSize) * r.linkCount
                           + uint64_t(kPointerFixupSize) * r.pointerFixupCount + directoryBytes;
    if (total > partBytes)
        return Fail("a part's records do not fit the file");
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = CreatePartRuntime(part);
    if (!p)
        return Fail("a part's records do not fit the file");
    // Drops raw buffers left from an earlier attempt on the same part, since the allocations below
    // write to the same pointers.
    FreePartScratch(*p);
    FreeArray(m_task.rawPointerFixups);
    if (!AllocArray(p->rawRecords, recordBytes) || !AllocArray(p->rawEntryFixups, r.entryFixupBytes, 4)
        || !AllocArray(p->rawLinks, uint64_t(kLinkRecordSize) * r.linkCount)
        || !AllocArray(m_task.rawPointerFixups, uint64_t(kPointerFixupSize) * r.pointerFixupCount)
        || !AllocArray(p->rawDirectory, directoryBytes))
        return Fail("a part's records do not fit the file");
    p->directoryBytes = uint32_t(directoryBytes);
    // These reads follow the file order: the records in one piece, then entry fix-ups, links,
    // pointer fix-ups and the directory. Changing the order would put bytes in the wrong buffers.
    if (!Read(tracker, p->rawRecords, recordBytes) || !Read(tracker, p->rawEntryFixups, r.entryFixupBytes)
        || !Read(tracker, p->rawLinks, uint64_t(kLinkRecordSize) * r.linkCount)
        || !Read(tracker, m_task.rawPointerFixups, uint64_t(kPointerFixupSize) * r.pointerFixupCount)
        || !Read(tracker, p->rawDirectory, directoryBytes))
        return Fail("a part's records do not fit the file");
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageStreamIndicesLoaded,
                              "LoadStage_LoadingHeaderData_StreamIndicesLoaded");
}

// Decodes the part's raw buffers into typed arrays, frees them, and checks the counts that the
// later walks over heaps and chunks depend on. The pointer fix-ups go into the task and not the
// part, because they are needed only until LinkPart has run.
bool ResourcePackedArchive::DecodePartRecords(ResourceArchivePart& p)
{
    const PartRecord& r = m_partRecords[p.index];
    const bool swap = m_header.swapped != 0;
    // Whole records only: bytes left over after the last complete record are not decoded.
    const uint32_t fixups = r.entryFixupBytes / kEntryFixupSize;
    if (!AllocArray(p.heaps, r.heapCount) || !AllocArray(p.blocks, r.blockCount) || !AllocArray(p.groups, r.groupCount)
        || !AllocArray(p.chunks, r.chunkCount) || !AllocArray(p.entryFixups, fixups)
        || !AllocArray(p.linkRecords, r.linkCount) || !AllocArray(p.links, r.linkCount)
        || !AllocArray(m_task.pointerFixups, r.pointerFixupCount))
        return false;
    // The record buffer holds four arrays back to back, so the pointer must advance by each
    // array's full size in the order heaps, blocks, groups, chunks.
    const uint8_t* at = p.rawRecords;
    DecodeHeaps(at, swap, r.heapCount, p.heaps);
    at += uint64_t(kHeapRecordSize) * r.heapCount;
    DecodeBlocks(at, swap, r.blockCount, p.blocks);
    at += uint64_t(kBlockRecordSize) * r.blockCount;
    DecodeGroups(at, swap, r.groupCount, p.groups);
    at += uint64_t(kGroupRecordSize) * r.groupCount;
    DecodeWordRecords(at, swap, r.chunkCount, p.chunks);
    DecodeWordRecords(p.rawEntryFixups, swap, fixups, p.entryFixups);
    p.entryFixupCount = fixups;
    DecodeWordRecords(p.rawLinks, swap, r.linkCount, p.linkRecords);
    DecodeWordRecords(m_task.rawPointerFixups, swap, r.pointerFixupCount, m_task.pointerFixups);
    m_task.pointerFixupCount = r.pointerFixupCount;
    FreeArray(m_task.rawPointerFixups);
    if (p.rawDirectory)
    {
        if (p.directoryBytes < kDirectoryHeadSize)
            return Refuse("a part's directory is shorter than its head");
        const FieldReader head(p.rawDirectory, swap);
        const uint32_t n = head.U32(0), m = head.U32(4);
        // The directory is an 8-byte pair of counts within its head, then the group ranges, then
        // the named links. The sizes are summed in 64 bits and checked before either array is
        // allocated.
        if (kDirectoryHeadSize + uint64_t(kGroupRangeSize) * n + uint64_t(kNamedLinkSize) * m > p.directoryBytes)
            return Refuse("a part's directory counts exceed its size");
        if (!AllocArray(p.groupRanges, n) || !AllocArray(p.namedLinkRecords, m) || !AllocArray(p.namedLinks, m))
            return false;
        DecodeWordRecords(p.rawDirectory + kDirectoryHeadSize, swap, n, p.groupRanges);
        DecodeNamedLinks(p.rawDirectory + kDirectoryHeadSize + uint64_t(kGroupRangeSize) * n, swap, m,
                         p.namedLinkRecords);
        p.groupRangeCount = n;
        p.namedLinkCount = m;
    }
    // Frees the raw buffers, the directory included, so nothing below may read them.
    FreePartScratch(p);
    // In archives with one file per part, the records name entries by hash and count block offsets
    // from the part's own start. Both are converted here to the archive-wide form: an offset of
    // 0x20 in a part at 0x1000 becomes 0x1020.
    if (m_header.flags & kFlagPerPartFiles)
    {
        for (uint32_t b = 0; b < r.blockCount; ++b)
        {
            p.blocks[b].globalOffset += r.dataOffset;
            p.blocks[b].ownerEntry = EntryByHash(p.blocks[b].ownerEntry);
        }
        for (uint32_t g = 0; g < r.groupCount; ++g)
            p.groups[g].entry = EntryByHash(p.groups[g].entry);
        for (uint32_t l = 0; l < r.linkCount; ++l)
            p.linkRecords[l].entry = EntryByHash(p.linkRecords[l].entry);
        for (uint32_t g = 0; g < p.groupRangeCount; ++g)
            p.groupRanges[g].entry = EntryByHash(p.groupRanges[g].entry);
        for (uint32_t l = 0; l < p.namedLinkCount; ++l)
            p.namedLinkRecords[l].entry = EntryByHash(p.namedLinkRecords[l].entry);
    }
    // Heaps must hand out exactly the part's blocks, and groups may use only its chunks.
    uint64_t heapBlocks = 0;
    // AllocateBlocks walks the blocks by adding up the heaps' counts, so a larger sum would run
    // past the block array and a smaller one would leave blocks without memory.
    for (uint32_t i = 0; i < r.heapCount; ++i)
        heapBlocks += p.heaps[i].blockCount;
    // Each group owns passCount consecutive chunks. Pass counts of 2, 1 and 3 need 6 chunks, with
    // the groups starting at chunks 0, 2 and 3. Spare chunks at the end are accepted.
    uint64_t passes = 0;
    for (uint32_t g = 0; g < r.groupCount; ++g)
        passes += p.groups[g].passCount;
    if (heapBlocks != r.blockCount)
        return Refuse("a part's heaps do not hand out exactly its blocks");
    if (passes > r.chunkCount)
        return Refuse("a part's groups use more chunks than it has");
    return true;
}

// Gives every block of the part its memory, heap by heap, and queues the reads that fill it. All
// sizes are first checked against the bytes left in the part.
bool ResourcePackedArchive::AllocateBlocks(ResourceArchivePart& p, ResourceCompletionTracker& tracker)
{
    const PartRecord& r = m_partRecords[p.index];
    ResourceFileStream* s = m_task.stream;
    uint64_t bytes = 0;
    for (uint32_t b = 0; b < r.blockCount; ++b)
        bytes += p.blocks[b].size;
    // The position is compared first because the subtraction is unsigned and would wrap to a huge
    // remainder if the stream stood past the part's end.
    if (s->Tell() > m_task.partEnd || bytes > m_task.partEnd - s->Tell())
        return Refuse("a part's blocks are larger than its data");
    uint32_t block = 0;
    for (uint32_t h = 0; h < r.heapCount; ++h)
    {
        uint32_t alignment = p.heaps[h].alignment;
        if (alignment < 16)
            alignment = 16;
        // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 48
        // & 47 is 32 and is refused.
        if (alignment & (alignment - 1))
            return Refuse("a part's heap alignment is not a power of two");
        const uint32_t first = block, count = p.heaps[h].blockCount;
        // Blocks of a heap whose sizes keep the heap's alignment share one allocation, laid out
        // as in the file, so that one read fills them all.
        bool shared = count > 1;
        // The last block's size does not matter, as nothing follows it. At alignment 16, sizes 32,
        // 48 and 20 share 100 bytes at offsets 0, 32 and 80. Sizes 20 and 32 do not share, because
        // the second block would start at offset 20.
        uint64_t total = 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            total += p.blocks[first + k].size;
            if (k + 1 < count && p.blocks[first + k].size % alignment != 0)
                shared = false;
        }
        if (shared)
        {
            auto* memory = static_cast<uint8_t*>(MemAllocAligned(alignment, size_t(total ? total : 1)));
            if (!memory)
                return false;
            // Only the first block holds the address the allocator returned, so it alone is marked
            // as owner; the others point inside the same allocation and must not be freed.
            p.blocks[first].runtimeFlags |= BlockRecord::kOwnsMemory;
            for (uint32_t k = 0; k < count; ++k, ++block)
            {
                p.blocks[block].memory = memory;
                memory += p.blocks[block].size;
            }
            continue;
        }
        for (uint32_t k = 0; k < count; ++k, ++block)
        {
            BlockRecord& rec = p.blocks[block];
            // A block of size 0 still has an address: pointers to a part's end resolve to it.
            rec.memory = static_cast<uint8_t*>(MemAllocAligned(alignment, rec.size ? rec.size : 1));
            if (!rec.memory)
                return false;
            rec.runtimeFlags |= BlockRecord::kOwnsMemory;
        }
    }
    // Block contents follow each other in the file: blocks adjacent in memory are read at once.
    for (uint32_t b = 0; b < r.blockCount;)
    {
        // Extends the run while the next block starts exactly where the previous one ends in
        // memory. Shared blocks of 32, 48 and 20 bytes thus become one read of 100 bytes, and
        // blocks with separate allocations normally get a read each.
        uint32_t end = b + 1;
        uint64_t bytes = p.blocks[b].size;
        while (end < r.blockCount && p.blocks[end].memory == p.blocks[end - 1].memory + p.blocks[end - 1].size)
            bytes += p.blocks[end++].size;
        if (!Read(tracker, p.blocks[b].memory, bytes))
            return false;
        b = end;
    }
    return true;
}

// The records have arrived: decode them, allocate the blocks and queue their contents. The order
// matters, since AllocateBlocks works from the decoded heaps and blocks and expects the stream to
// stand just after the directory.
int32_t ResourcePackedArchive::StageStreamIndicesLoaded(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood())
        return Fail("a part's records do not fit its data");
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(m_task.part);
    if (!p || !DecodePartRecords(*p) || !AllocateBlocks(*p, tracker))
        return Fail("a part's records do not fit its data");
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageLoadingStructuredData,
                              "LoadStage_LoadingStructuredData");
}

// Runs once the block contents are in memory, so that LinkPart can resolve links and fix-ups
// against them, and then creates the content loaders.
int32_t ResourcePackedArchive::StageLoadingStructuredData(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood())
        return Fail("a part's links and fix-ups do not resolve");
    fScopedLock hold(m_lock);
    ResourceArchivePart* p = PartRuntime(m_task.part);
    if (!p || !LinkPart(*p))
        return Fail("a part's links and fix-ups do not resolve");
    FreeArray(m_task.pointerFixups);
    m_task.pointerFixupCount = 0;
    // StageAllocatingContents increments the pass on entry, so -1 makes its first pass 0.
    m_task.pass = -1;
    if (!CreateContentLoaders(*p))
        return Fail("a part's links and fix-ups do not resolve");
    SetStage(&ResourcePackedArchive::StageAllocatingContents, "LoadStage_AllocatingContentsData");
    return ResourceStage::kRunNext;
}

// Begins one content pass. This stage, StageLoadingContents and StageFinalisingContents repeat
// until no group has a chunk left. With pass counts 2, 1 and 3, pass 0 handles chunks 0, 2 and 3,
// pass 1 handles 1 and 4, pass 2 handles 5, and pass 3 finds nothing and ends the cycle.
int32_t ResourcePackedArchive::StageAllocatingContents(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood())
        return Fail("a part's contents do not fit the file");
    const int32_t k = ++m_task.pass;
    ResourceArchivePart* p = PartRuntime(m_task.part);
    if (!p)
        return Fail("a part's contents do not fit the file");
    const PartRecord& r = m_partRecords[m_task.part];
    // The chunks of pass k are read (or skipped) one after the other from here: their sizes
    // must fit in the part's bytes still in the stream before any loader sizes a buffer by them.
    uint64_t passBytes = 0;
    uint32_t firstChunk = 0;
    for (uint32_t g = 0; g < r.groupCount; ++g)
    {
        if (p->groups[g].passCount > k)
            passBytes += p->chunks[firstChunk + k].size;
        // Advances by the group's whole pass count even if it has no chunk in this pass, because
        // the chunk table is ordered by group while the contents in the file are ordered by pass.
        firstChunk += p->groups[g].passCount;
    }
    const uint64_t at = m_task.stream->Tell();
    if (at > m_task.partEnd || passBytes > m_task.partEnd - at)
        return Fail("a part's contents do not fit the file");
    bool any = false;
    firstChunk = 0;
    for (uint32_t g = 0; g < r.groupCount; ++g)
    {
        const GroupRecord& gr = p->groups[g];
        if (gr.passCount > k)
        {
            any = true;
            // A group without a loader is passed over, but its chunk was counted above because its
            // bytes still lie in the stream.
            if (ResourceTypeLoaderBase* loader = m_task.loaders ? m_task.loaders[g] : nullptr)
            {
                const ChunkRecord& c = p->chunks[firstChunk + k];
                if (!loader->PrepareChunk(c.size, c.parameter))
                    return Fail("a part's contents do not fit the file");
            }
        }
        firstChunk += gr.passCount;
    }
    if (!any)
    {
        // The external loads are taken from the loaders and handed to the tracker before the next
        // stage destroys the loaders.
        for (uint32_t g = 0; g < m_task.loaderCount; ++g)
            if (m_task.loaders[g])
                if (ResourceExternalLoad* load = m_task.loaders[g]->TakeExternalLoad())
                    tracker.AddExternalLoad(load);
        SetStage(&ResourcePackedArchive::StageAfterExternalLoads, "LoadStage_AfterExternalLoads");
        // Gives control back to the loader instead of running on, so that the external loads just
        // added can be waited for.
        return ResourceStage::kWait;
    }
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageLoadingContents, "LoadStage_LoadingContentsData");
}

// Lets each group's loader queue the reads for its chunk of the current pass, into the buffers it
// set up in PrepareChunk.
int32_t ResourcePackedArchive::StageLoadingContents(ResourceCompletionTracker& tracker)
{
    ResourceFileStream* s = m_task.stream;
    if (!s->IsGood())
        return Fail("a part's contents cannot be read");
    const int32_t k = m_task.pass;
    ResourceArchivePart* p = PartRuntime(m_task.part);
    if (!p)
        return Fail("a part's contents cannot be read");
    const PartRecord& r = m_partRecords[m_task.part];
    // Chunks of pass k follow each other; a loader may read less than its chunk, so every chunk
    // starts where the previous one ends.
    uint64_t at = s->Tell();
    uint32_t firstChunk = 0;
    ResourceContentReader reader(*s, tracker, this);
    for (uint32_t g = 0; g < r.groupCount; ++g)
    {
        const GroupRecord& gr = p->groups[g];
        if (gr.passCount > k)
        {
            const ChunkRecord& c = p->chunks[firstChunk + k];
            if (ResourceTypeLoaderBase* loader = m_task.loaders ? m_task.loaders[g] : nullptr)
            {
                // The seek puts the loader at its own chunk however much the previous loader read.
                if (!s->Seek(at) || !loader->ReadChunk(reader, c.size, c.parameter) || reader.HasError())
                    return Fail("a part's contents cannot be read");
            }
            // Advances for groups without a loader too, which is how their chunks are skipped.
            at += c.size;
        }
        firstChunk += gr.passCount;
    }
    // Leaves the stream at the end of the pass even if the last loader read less than its chunk;
    // the next pass takes its start from this position.
    if (!s->Seek(at))
        return Fail("a part's contents cannot be read");
    m_task.finaliseCursor = 0;
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageFinalisingContents,
                              "LoadStage_FinalisingContentsData");
}

int32_t ResourcePackedArchive::StageFinalisingContents(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood())
        return Fail("a part's contents cannot be read");
    const int32_t k = m_task.pass;
    ResourceArchivePart* p = PartRuntime(m_task.part);
    if (!p)
        return Fail("a part's contents cannot be read");
    const PartRecord& r = m_partRecords[m_task.part];
    ResourceManager* m = ResourceManager::Get();
    const double budget = m ? double(m->stageTimeBudget) : 0.01;
    const auto start = std::chrono::steady_clock::now();
    uint32_t firstChunk = 0;
    for (uint32_t g = 0; g < r.groupCount; ++g)
    {
        const GroupRecord& gr = p->groups[g];
        // Worked out before firstChunk moves on to the next group. The index belongs to this group
        // only if passCount is greater than k, which is tested before it is used.
        const uint32_t chunk = firstChunk + uint32_t(k);
        firstChunk += gr.passCount;
        if (g < m_task.finaliseCursor)
            continue;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budget
            && g > m_task.finaliseCursor)
        {
            m_task.finaliseCursor = g;
            return ResourceStage::kWait;
        }
        ResourceTypeLoaderBase* loader = m_task.loaders ? m_task.loaders[g] : nullptr;
        if (loader && gr.passCount > k)
        {
            const ChunkRecord& c = p->chunks[chunk];
            const uint32_t range = gr.directoryGroup;
            // Directory group numbers start at 1, so 0 means that the group has no range. The
            // loader receives its named links in the single pass that it names itself.
            if (uint32_t(k) == loader->DirectoryPass() && range >= 1 && range <= p->groupRangeCount)
            {
                uint32_t first = p->groupRanges[range - 1].firstNamedLink;
                // A range ends where the next one begins, and the last ends at the link count.
                // With first links 0, 3 and 5 and 9 links, range 2 gets links 3 and 4 and range 3
                // gets links 5 to 8.
                uint32_t end = range < p->groupRangeCount ? p->groupRanges[range].firstNamedLink : p->namedLinkCount;
                if (end > p->namedLinkCount)
                    end = p->namedLinkCount;
                // Keeps the unsigned count below from wrapping when the ranges are out of order: a
                // first of 7 with an end of 5 gives an empty span.
                if (first > end)
                    first = end;
                loader->FinaliseChunkWithLinks(c.parameter, p->namedLinks + first, end - first);
            }
            else
                loader->FinaliseChunk(c.parameter);
        }
        m_task.finaliseCursor = g + 1;
    }
    m_task.finaliseCursor = 0;
    SetStage(&ResourcePackedArchive::StageAllocatingContents, "LoadStage_AllocatingContentsData");
    return ResourceStage::kRunNext;
}

// All passes and external loads are over. The loaders are destroyed, the part is marked as loaded,
// and its blocks are registered under the archive's name.
int32_t ResourcePackedArchive::StageAfterExternalLoads(ResourceCompletionTracker& tracker)
{
    DestroyContentLoaders();
    {
        fScopedLock hold(m_lock);
        ResourceArchivePart* p = PartRuntime(m_task.part);
        if (!p)
            return Fail("a part vanished during its load");
        p->state = 3;
        p->requestName = m_task.requestName;
        for (uint32_t b = 0; p->blocks && b < m_partRecords[m_task.part].blockCount; ++b)
            ResourceLoadedBlocks::Add(p->blocks[b].memory, p->blocks[b].size, Name());
    }
    // Puts one more signal behind any remaining reads, because StageClosing frees the task that
    // holds the stream.
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageClosing, "LoadStage_Closing");
}

int32_t ResourcePackedArchive::StageClosing(ResourceCompletionTracker& tracker)
{
    // Must be read before FreeTask, which clears the task's part number.
    const bool mainPart = m_task.part == m_header.mainPart;
    if (m_task.stream)
        m_task.stream->DropRangeData();
    // Frees the task once the stream has dropped the data of its processed ranges.
    FreeTask();
    if (mainPart && Requester())
    {
        // Tells the archive that linked to this one that one of its links is done, the counterpart
        // of SetPendingLinks in StageLoadingHeader. A further part does not count, since links are
        // counted per archive.
        if (ResourceArchive* a = Requester()->Archive())
            a->DecrementPendingLinks();
        // Forgotten after the one notification, so that the requester's count cannot be lowered
        // twice for this load.
        ForgetRequester();
    }
    return ResourceStage::kDone;
}

int32_t ResourcePackedArchive::StageOpeningDebugData(ResourceCompletionTracker& tracker)
{
    const int32_t slot = tracker.AllocateSlot(this);
    if (slot < 0 || !m_task.stream->OpenAsync(uint32_t(slot), tracker))
        return Fail("the debug data file cannot be opened");
    SetStage(&ResourcePackedArchive::StageOpenDebugDataCompleted, "LoadStage_OpenDebugDataCompleted");
    return AfterSignal(tracker, slot);
}

// Works out the debug data's size from the header counts and reads the file in a single piece.
// When the counts give 0 there is nothing to read, and the next stage runs with no debug block.
int32_t ResourcePackedArchive::StageOpenDebugDataCompleted(ResourceCompletionTracker& tracker)
{
    ResourceFileStream* s = m_task.stream;
    if (!s->IsGood())
        return Fail("the debug data file does not fit its header counts");
    FreeDebugData();
    const uint64_t size = DebugBlockSize(m_header);
    if (size == 0)
    {
        SetStage(&ResourcePackedArchive::StageLoadingDebugData, "LoadStage_LoadingDebugData");
        return ResourceStage::kRunNext;
    }
    // The debug file is exactly its pool and three tables, as the header counts them.
    if (size != s->Size())
        return Fail("the debug data file's size is not the one its header counts give");
    if (!s->Seek(0) || !AllocArray(m_debugBlock, size) || !Read(tracker, m_debugBlock, size))
        return Fail("the debug data file does not fit its header counts");
    m_debugDataSize = size;
    return ContinueAfterReads(tracker, &ResourcePackedArchive::StageLoadingDebugData, "LoadStage_LoadingDebugData");
}

// Splits the debug block into its pool, spans, file words and sources. The tables are decoded into
// arrays of their own, while the pool is used in place.
int32_t ResourcePackedArchive::StageLoadingDebugData(ResourceCompletionTracker& tracker)
{
    if (!m_task.stream->IsGood())
        return Fail("the debug data cannot be decoded");
    if (m_debugBlock)
    {
        const ArchiveFormat::Header& h = m_header;
        const bool swap = h.swapped != 0;
        if (!AllocArray(m_debugSpans, h.debugSpanCount) || !AllocArray(m_debugFileWords, h.debugFileWordCount)
            || !AllocArray(m_debugSources, h.debugSourceCount))
            return Fail("the debug data cannot be decoded");
        const uint8_t* at = m_debugBlock;
        // Points into m_debugBlock, so the block must be kept for as long as the pool is used.
        m_debugPool = reinterpret_cast<const char*>(at);
        at += h.debugPoolSize;
        DecodeWordRecords(at, swap, h.debugSpanCount, m_debugSpans);
        at += uint64_t(kDebugSpanSize) * h.debugSpanCount;
        DecodeWords(at, swap, h.debugFileWordCount, m_debugFileWords);
        // The file word table is padded to a multiple of 16 bytes: 5 words take 20 bytes and move
        // on by 32, while 4 words take exactly 16.
        at += (4ull * h.debugFileWordCount + 15) & ~uint64_t(15);
        DecodeWordRecords(at, swap, h.debugSourceCount, m_debugSources);
    }
    // Set even when there was no block, so an archive with empty debug data is not opened for it
    // again.
    m_debugLoaded = true;
    SetStage(&ResourcePackedArchive::StageClosingDebugData, "LoadStage_ClosingDebugData");
    return ResourceStage::kRunNext;
}

// Ends the debug chain by freeing the task and its stream; the decoded arrays and the pool belong
// to the archive and stay.
int32_t ResourcePackedArchive::StageClosingDebugData(ResourceCompletionTracker& tracker)
{
    FreeTask();
    return ResourceStage::kDone;
}
