// Request records, block lists and cursors, and the request state machine's generic steps.
#include "kestro/src/core/files/fFileRequest.h"

#include "kestro/src/core/files/fAsyncFile.h"
#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/platform/PlatformAsyncIo.h"

#include <new>

// Maps logical file ranges to physical blocks and carries asynchronous requests from submission to
// completion. Requests, cursors and handles live in record pools, so each is built in place and
// given back by its own Release or Delete. After a step, Advance collects the finished transfer
// and either queues the request again, marks it done or fails it; Complete then reports the
// outcome through the callback and the event. Requests are reference counted and hold a reference
// on their file.
bool fFileBlockList::Set(uint64_t count, const fFileBlock* blocks)
{
    m_blocks.Clear();
    totalGrowth = 0;
    // A failed reservation leaves an empty list with zero growth, not the earlier contents.
    if (count && !m_blocks.Reserve(count))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        m_blocks.PushBack(blocks[i]);
        // A block of 100 logical bytes stored in 60 adds 40; one stored larger than its logical
        // length subtracts.
        totalGrowth += static_cast<int64_t>(blocks[i].logicalLength) - static_cast<int64_t>(blocks[i].physicalLength);
    }
    return true;
}

bool fFileBlockList::CopyWithBase(fArray<fFileBlock>& destination) const
{
    destination.Clear();
    if (!destination.Reserve(m_blocks.Count()))
        return false;
    for (uint64_t i = 0; i < m_blocks.Count(); ++i)
    {
        fFileBlock b = m_blocks[i];
        // Only the physical side moves by the base; logical offsets stay as they are, and the
        // source list is not changed.
        b.physicalOffset += baseOffset;
        destination.PushBack(b);
    }
    return true;
}

// Blocks must be sorted by logicalOffset. Take a block at logical 0, length 100, physical 1000,
// stored length 60, and a next block at logical 150. Position 50 gives that block, index 0 and its
// physical start 1000, not a point inside it. Position 120 lies in the gap: no block, index 1 and
// physical 1000 + 60 + 20 = 1080. Both report 150 as the next logical start.
fFileBlockPlace fFileBlockCursor::Locate(const fArray<fFileBlock>& blocks, uint64_t logical, uint64_t base)
{
    // after = the number of blocks that begin at or before the position.
    uint64_t lo = 0, hi = blocks.Count();
    while (lo < hi)
    {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (blocks[mid].logicalOffset <= logical)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint64_t after = lo;
    const uint64_t nextLogical = after < blocks.Count() ? blocks[after].logicalOffset : ~0ull;
    // Before the first block, or with no blocks, the data is unencoded and maps straight from the
    // base.
    if (after == 0)
        return {nullptr, 0, base + logical, nextLogical};
    const fFileBlock& b = blocks[after - 1];
    const uint64_t logicalEnd = b.logicalOffset + b.logicalLength;
    if (logical < logicalEnd)
        return {&b, after - 1, b.physicalOffset, nextLogical};
    return {nullptr, after, b.physicalOffset + b.physicalLength + (logical - logicalEnd), nextLogical};
}

fFileBlockCursor* fFileBlockCursor::New()
{
    void* p = fFileRecordPool::AllocRecord(fFileRecordPool::BlockCursors, sizeof(fFileBlockCursor));
    return p ? new (p) fFileBlockCursor : nullptr;
}

void fFileBlockCursor::Delete(fFileBlockCursor* cursor)
{
    if (!cursor)
        return;
    cursor->~fFileBlockCursor();
    fFileRecordPool::FreeRecord(fFileRecordPool::BlockCursors, cursor);
}

fFileRequest* fFileRequest::New()
{
    void* p = fFileRecordPool::AllocRecord(fFileRecordPool::Requests, sizeof(fFileRequest));
    return p ? new (p) fFileRequest : nullptr;
}

fFileRequest::~fFileRequest()
{
    if (overlapped)
    {
        // A transfer in flight may still write to the overlapped record, so it must end before the
        // record is freed.
        PlatformAsyncIo::Wait(overlapped);
        delete overlapped;
    }
    fFileBlockCursor::Delete(cursor);
    if (file)
        file->Release();
}

void fFileRequest::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The memory came from AllocRecord, so the destructor is called by hand and the block returned
    // to its pool; a plain delete would not match.
    this->~fFileRequest();
    fFileRecordPool::FreeRecord(fFileRecordPool::Requests, this);
}

// Does nothing without a finished transfer, so Advance and Complete may both call it: the first
// call to find one consumes it.
void fFileRequest::CollectResult()
{
    if (!overlapped || !overlapped->IsComplete())
        return;
    PlatformAsyncIo::Retire(overlapped);
    if (transferCounter)
    {
        *transferCounter += static_cast<uint64_t>(overlapped->transferred);
        // A later transfer is counted only if the pointer is set again.
        transferCounter = nullptr;
    }
    lastTransfer = overlapped->transferred;
    if (!overlapped->Succeeded())
        state = FileRequestFailed;
    delete overlapped;
    overlapped = nullptr;
}

uint64_t fFileRequest::GetPosition() const
{
    if (cursor)
        return cursor->encoded ? cursor->physicalPosition : cursor->physicalPosition + bytesDone;
    // With base 4096, offset 100 and 50 bytes done, the position is 4246.
    return (file ? file->blocks.baseOffset : 0) + offset + bytesDone;
}

uint64_t fFileRequest::GetRemaining() const
{
    if (cursor && cursor->encoded)
        return cursor->bytesToFetch;
    uint64_t remaining = length - bytesDone;
    if (file && (file->openFlags & fAsyncFile::kNoSizeQuery))
    {
        const uint64_t end = file->GetPhysicalEnd();
        const uint64_t pos = GetPosition();
        // With the end at 1000 and the position at 900, a remainder of 300 is cut to 100. A
        // position past the end gives 0, where the unsigned subtraction would wrap.
        const uint64_t room = end > pos ? end - pos : 0;
        remaining = remaining < room ? remaining : room;
    }
    return remaining;
}

const fFileBlock* fFileRequest::FindBlockAt(uint64_t logicalOffset) const
{
    if (!cursor)
        return nullptr;
    // The base affects only the physical position, which is not used here, so 0 will do.
    return fFileBlockCursor::Locate(cursor->blocks, logicalOffset, 0).block;
}

fFileDataProcessor* fFileRequest::CurrentProcessor() const
{
    if (!cursor || !cursor->encoded || cursor->index >= cursor->blocks.Count() || !file)
        return nullptr;
    const uint32_t kind = cursor->blocks[cursor->index].kind;
    // Kind 0 marks a block that needs no processor.
    return kind ? file->processors.Find(kind) : nullptr;
}

// True means the request is done or queued again, so callers tell the two apart by finished or
// state.
bool fFileRequest::Advance(bool success)
{
    // Read before CollectResult, which clears overlapped once the transfer has finished.
    const bool wasOverlapped = overlapped != nullptr;
    CollectResult();
    const bool stalled = wasOverlapped && lastTransfer == 0 && operation == FileRequestRead && GetRemaining() > 0;
    if (!success || state == FileRequestFailed || stalled)
    {
        // A read that moved nothing while bytes remain would otherwise retry forever (the file
        // shrank under it): it fails instead.
        fFileDataProcessor* p = CurrentProcessor();
        // The processor belongs to the file and outlives this request, so one that is not ready is
        // started again here.
        if (p && p->GetStatus() != DataProcessorReady && file)
        {
            p->Start(file->device ? file->device->GetWakeEvent() : nullptr);
            p->runBlock = -1;
        }
        state = FileRequestFailed;
        finished = 1;
        return false;
    }
    if (cursor && cursor->encoded)
    {
        // The read step walks the blocks; it continues from the buffered bytes.
        again = 0;
        state = FileRequestQueued;
        return true;
    }
    // Tested before the remaining bytes, so a requested extra pass happens even when nothing is
    // left to transfer.
    if (again)
    {
        again = 0;
        state = FileRequestQueued;
        return true;
    }
    if (GetRemaining() == 0)
    {
        state = FileRequestDone;
        finished = 1;
        return true;
    }
    state = FileRequestQueued;
    return true;
}

void fFileRequest::Complete(bool success)
{
    CollectResult();
    // A failed close or a cancelled request does not count against the file's record of success.
    if (operation != FileRequestClose && state != FileRequestCancelled && file && !success)
        file->allSucceeded = 0;
    // The callback runs before the event is set, so a waiter sees its effects.
    if (callback)
        callback->OnRequestComplete(this, success);
    // Setting the event comes last, because a woken waiter may drop its reference; the request is
    // not touched afterwards.
    event.Set();
}

void fFileRequestHandle::Attach(fFileRequest* request, fAsyncFile* owner)
{
    // The new reference is taken before the old one is dropped, so attaching the same request
    // again cannot destroy it.
    if (request)
        request->AddRef();
    if (m_request)
        m_request->Release();
    m_request = request;
    m_owner = owner;
}

bool fFileRequestHandle::Cancel()
{
    if (!m_request || !m_request->file || !m_request->file->device)
        return false;
    fFileRequest* cancel = fFileRequest::New();
    if (!cancel)
        return false;
    cancel->file = m_request->file;
    // Balanced by the Release in the request's destructor.
    cancel->file->AddRef();
    cancel->operation = FileRequestCancel;
    cancel->data = m_request;
    cancel->priority = 100;
    // The Cancel names its target: the target must outlive it.
    m_request->AddRef();
    cancel->transferCounter = nullptr;
    const bool ok = cancel->file->device->SubmitAsync(cancel);
    // On failure the target's extra reference is taken back here; on success it stays with the
    // submitted cancel. True means only that the cancel was accepted, not that the target has
    // stopped.
    if (!ok)
        m_request->Release();
    cancel->Release();
    return ok;
}

fFileRequestHandle* fFileRequestHandle::New()
{
    void* p = fFileRecordPool::AllocRecord(fFileRecordPool::RequestHandles, sizeof(fFileRequestHandle));
    return p ? new (p) fFileRequestHandle : nullptr;
}

void fFileRequestHandle::Delete(fFileRequestHandle* handle)
{
    if (!handle)
        return;
    handle->~fFileRequestHandle();
    fFileRecordPool::FreeRecord(fFileRecordPool::RequestHandles, handle);
}
