// Asynchronous file handles and their shared state: requests are built here and handed to the
// device's I/O thread; requests that cannot run complete at once on the caller's thread.
#include "kestro/src/core/files/fAsyncFile.h"

#include "kestro/src/core/files/fFileDevice.h"
#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/platform/PlatformAsyncIo.h"

#include <new>

// Turns calls on a file handle into reference-counted requests and sends them to the device that
// owns the path. A request goes from Build, which ties it to the shared state, through Submit to
// the device; CompleteAtOnce answers a callback directly when there is nothing to send. The state
// holds the position, block list, buffers and success flag, and requests hold references to it, so
// it can outlive the handle. StartOpen is what finds the device, so a file opened with the defer
// flag needs StartOpen or WaitOpen before ReadAsync can succeed.
fAsyncFileState* fAsyncFileState::New()
{
    void* p = fFileRecordPool::AllocRecord(fFileRecordPool::FileStates, sizeof(fAsyncFileState));
    return p ? new (p) fAsyncFileState : nullptr;
}

fAsyncFileState::~fAsyncFileState()
{
    // A read-ahead still in flight may be writing into buffer B, so it has to finish before the
    // buffers are freed.
    if (readAhead)
    {
        PlatformAsyncIo::Wait(readAhead);
        delete readAhead;
    }
    MemFree(bufferA);
    MemFree(bufferB);
}

void fAsyncFileState::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes by earlier releasers visible to the destructor.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The object was built by placement new in a pool record, so it is destroyed by hand and the
    // record returned; a plain delete would bypass the pool.
    this->~fAsyncFileState();
    fFileRecordPool::FreeRecord(fFileRecordPool::FileStates, this);
}

// Takes charge of the processor even on failure: if its kind is taken by another object or the
// insert fails, it is deleted, and the caller must not touch it after passing a non-null pointer
// and getting false. Registering the same object twice succeeds and changes nothing.
bool fAsyncFileState::RegisterProcessor(fFileDataProcessor* processor)
{
    if (!processor)
        return false;
    fFileDataProcessor* existing = processors.Find(processor->GetKind());
    if (existing == processor)
        return true;
    if (existing || !processors.Insert(processor->GetKind(), processor))
    {
        delete processor;
        return false;
    }
    return true;
}

uint64_t fAsyncFileState::GetPhysicalEnd()
{
    if (nativeHandle)
    {
        // A file open for writing can grow after the open, so the device is asked instead of using
        // the cached size. With a base offset of 4096 and a device size of 1000 the end is 5096; a
        // negative size counts as 0.
        if ((openFlags & FileOpenWrite) && device)
        {
            const int64_t s = device->GetSize(nativeHandle, path);
            return blocks.baseOffset + (s > 0 ? static_cast<uint64_t>(s) : 0);
        }
        return blocks.baseOffset + size;
    }
    fFileInfo info = {};
    return device && device->GetFileInfo(path, &info) ? info.size : 0;
}

fAsyncFile::fAsyncFile(const fStringA& path, uint64_t blockSize) { Open(path, kDefaultFlags, blockSize); }

fAsyncFile::~fAsyncFile()
{
    // The close is sent but not waited for. Its request has its own reference to the state, so the
    // handle can drop its reference straight away.
    if (m_state && m_state->openRequested)
        m_state->allSucceeded &= Close(nullptr, 0) ? 1 : 0;
    if (m_state)
        m_state->Release();
}

void fAsyncFile::Open(const fStringA& path, uint32_t flags, uint64_t blockSize)
{
    if (m_state)
    {
        if (m_state->openRequested)
            Close(nullptr, 0);
        m_state->Release();
    }
    // Reopening starts from a new state, so the position, success flag and block list of the
    // previous file do not carry over. If none can be allocated, the handle stays empty and its
    // methods return false or 0.
    m_state = fAsyncFileState::New();
    if (!m_state)
        return;
    m_state->path = path;
    m_state->openedPath = path;
    m_state->blockSize = blockSize ? blockSize : 65536;
    m_state->openFlags = flags;
    if (!(flags & FileOpenDeferOpen))
        m_state->allSucceeded &= StartOpen(nullptr) ? 1 : 0;
}

// Needs a non-null m_state. The caller gets one reference to the request, which Submit or
// CompleteAtOnce gives up; the handle is attached here, before submission, so a completion cannot
// come ahead of it.
fFileRequest* fAsyncFile::Build(int32_t op, fFileRequestCallback* callback, void* data, uint64_t userValue,
                                int64_t due, int32_t priority, fFileRequestHandle* handle)
{
    fFileRequest* r = fFileRequest::New();
    if (!r)
        return nullptr;
    r->file = m_state;
    m_state->AddRef();
    r->operation = op;
    r->callback = callback;
    r->data = data;
    r->userValue = userValue;
    r->dueTime = due;
    r->priority = priority;
    if (handle)
        handle->Attach(r, this);
    return r;
}

// Uses up the caller's reference whether or not the device accepts, so afterwards the request may
// be reached only through a handle attached in Build. True means accepted, not finished.
bool fAsyncFile::Submit(fFileRequest* r)
{
    const bool ok = m_state->device && m_state->device->SubmitAsync(r);
    if (!ok)
    {
        // Refused (the device is stopping): the request completes here as failed.
        r->state = FileRequestFailed;
        r->finished = 1;
        r->Complete(false);
    }
    r->Release();
    return ok;
}

void fAsyncFile::CompleteAtOnce(int32_t op, int32_t state, fFileRequestCallback* callback, uint64_t userValue)
{
    // Without a callback there is nobody to tell, so no request is built. Otherwise the callback
    // runs before this returns, so it can be entered from inside ReadAsync or Close.
    if (!callback || !m_state)
        return;
    fFileRequest* r = Build(op, callback, nullptr, userValue, 0, -100, nullptr);
    if (!r)
        return;
    r->offset = m_state->position;
    r->state = state;
    r->finished = 1;
    callback->OnRequestComplete(r, state == FileRequestDone);
    r->event.Set();
    r->Release();
}

bool fAsyncFile::StartOpen(fFileRequestHandle* handle)
{
    if (!m_state)
        return false;
    if (m_state->openRequested)
        return true;
    m_state->nativeHandle = nullptr;
    fFileSystem* fs = fFileSystem::Get();
    fStringA resolved;
    m_state->device = fs ? fs->FindDevice(m_state->path, &resolved) : nullptr;
    if (!m_state->device)
        return false;
    // From here on path is the device's resolved form, while openedPath keeps what the caller
    // passed. The request points at this string, which stays valid because the request holds the
    // state.
    m_state->path = resolved;
    m_state->openRequested = 1;
    fFileRequest* r = Build(FileRequestOpen, nullptr, &m_state->path, 0, 0, 100, handle);
    return r && Submit(r);
}

bool fAsyncFile::WaitOpen()
{
    if (!m_state)
        return false;
    if (m_state->openRequested)
    {
        if (m_state->nativeHandle)
            return m_state->allSucceeded != 0;
        m_state->allSucceeded &= Sync() ? 1 : 0;
        return m_state->nativeHandle != nullptr && m_state->allSucceeded;
    }
    fFileRequestHandle local;
    m_state->allSucceeded &= StartOpen(&local) ? 1 : 0;
    // The handle is empty if StartOpen failed before building a request, so it is checked before
    // the wait. Success is then judged by whether a native handle exists.
    if (m_state->allSucceeded && local.Get())
        local.Get()->event.Wait();
    if (!m_state->nativeHandle)
        m_state->allSucceeded = 0;
    return m_state->nativeHandle != nullptr;
}

fFileBlockCursor* fAsyncFile::MakeBlockCursor(const fFileRequest* r)
{
    fFileBlockCursor* c = fFileBlockCursor::New();
    if (!c)
        return nullptr;
    if (!m_state->blocks.CopyWithBase(c->blocks))
    {
        fFileBlockCursor::Delete(c);
        return nullptr;
    }
    const uint64_t offset = r->offset;
    c->bytesToFetch = r->length;
    c->physicalPosition = m_state->blocks.baseOffset + offset;
    const fFileBlockPlace place = fFileBlockCursor::Locate(c->blocks, offset, m_state->blocks.baseOffset);
    c->index = static_cast<uint32_t>(place.index);
    c->physicalPosition = place.physical;
    // When the offset lies in no block, the blocks from the found index that start before the end
    // of the read decide. For offset 100 and length 50, a block starting at 149 counts and one at
    // 150 does not.
    if (place.block)
        c->encoded = place.block->kind != 0;
    else
        for (uint64_t i = place.index; i < c->blocks.Count() && c->blocks[i].logicalOffset < offset + r->length; ++i)
            if (c->blocks[i].kind != 0)
                c->encoded = 1;
    c->logicalPosition = offset;
    return c;
}

bool fAsyncFile::ReadAsync(void* destination, uint64_t n, fFileRequestCallback* callback, uint64_t userValue,
                           int32_t priority, int64_t dueDelay, fFileRequestHandle* handle)
{
    if (!m_state)
        return false;
    const uint64_t size = GetSize();
    // Clamps the read to what is left: size 1000, position 900 and a request for 300 give 100. The
    // comparison keeps the unsigned subtraction from wrapping when the position is past the end,
    // which gives 0 and completes below as a successful empty read.
    const uint64_t left = size > m_state->position ? size - m_state->position : 0;
    n = n < left ? n : left;
    if (m_state->device && destination && m_state->allSucceeded && !m_state->path.IsEmpty())
    {
        if (n == 0)
        {
            CompleteAtOnce(FileRequestRead, FileRequestDone, callback, userValue);
            return true;
        }
        fFileRequest* r = Build(FileRequestRead, callback, destination, userValue, dueDelay, priority, handle);
        if (!r)
            return false;
        r->offset = m_state->position;
        r->length = n;
        if (!m_state->blocks.IsEmpty())
        {
            r->cursor = MakeBlockCursor(r);
            if (!r->cursor)
            {
                r->state = FileRequestFailed;
                r->finished = 1;
                r->Complete(false);
                r->Release();
                return false;
            }
        }
        // The position moves at submission, not completion, so consecutive calls read consecutive
        // ranges without waiting. The request took its offset above, and a cursor failure returns
        // before this point with the position unchanged.
        m_state->position += n;
        return Submit(r);
    }
    CompleteAtOnce(FileRequestRead, FileRequestFailed, callback, userValue);
    return false;
}

bool fAsyncFile::Close(fFileRequestCallback* callback, uint64_t userValue)
{
    if (!m_state || !m_state->device || m_state->path.IsEmpty())
    {
        CompleteAtOnce(FileRequestClose, FileRequestFailed, callback, userValue);
        return false;
    }
    if (!m_state->openRequested)
        return SyncAsync(callback, userValue, nullptr);
    // Cleared before sending, so the destructor or a later Open does not send a second close.
    m_state->openRequested = 0;
    fFileRequest* r = Build(FileRequestClose, callback, nullptr, userValue, 0, 100, nullptr);
    return r && Submit(r);
}

bool fAsyncFile::Sync()
{
    if (!m_state || !m_state->device)
        return m_state && m_state->allSucceeded;
    fFileRequestHandle local;
    fFileRequest* r = Build(FileRequestSync, nullptr, nullptr, 0, 0, 100, &local);
    m_state->allSucceeded &= (r && Submit(r)) ? 1 : 0;
    // If Build failed, nothing is attached to the local handle; the flag is then 0, which keeps
    // the null request from being dereferenced.
    if (m_state->allSucceeded)
    {
        local.Get()->event.Wait();
        m_state->allSucceeded &= local.Get()->state == FileRequestDone ? 1 : 0;
    }
    return m_state->allSucceeded != 0;
}

bool fAsyncFile::SyncAsync(fFileRequestCallback* callback, uint64_t userValue, fFileRequestHandle* handle)
{
    if (!m_state)
        return false;
    // With neither callback nor handle nobody could observe the sync, so none is sent and the
    // result only tells whether a device is known.
    if (m_state->device && (callback || handle))
    {
        fFileRequest* r = Build(FileRequestSync, callback, nullptr, userValue, 0, 100, handle);
        return r && Submit(r);
    }
    if (!m_state->device)
        CompleteAtOnce(FileRequestSync, FileRequestFailed, callback, userValue);
    return m_state->device != nullptr;
}

bool fAsyncFile::ResetProcessors()
{
    if (!m_state || !m_state->device)
        return false;
    fFileRequest* r = Build(FileRequestResetProcessors, nullptr, nullptr, 0, 0, 100, nullptr);
    return r && Submit(r);
}

uint64_t fAsyncFile::GetSize()
{
    if (!m_state)
        return 0;
    if (m_state->nativeHandle && m_state->size)
    {
        // Growth is signed but added modulo 2^64, so a size of 1000 with growth -200 gives 800.
        if (!(m_state->openFlags & FileOpenWrite))
            return m_state->size + m_state->sizeGrowth;
        const int64_t s = m_state->device->GetSize(m_state->nativeHandle, m_state->path);
        return static_cast<uint64_t>(s > 0 ? s : 0) + (m_state->blocks.IsEmpty() ? 0 : m_state->sizeGrowth);
    }
    fFileInfo info = {};
    fStringA resolved;
    fFileDevice* device = m_state->device;
    const fStringA* path = &m_state->path;
    // The device found here is used for this query only and not stored, so asking for the size
    // does not make an unopened file readable.
    if (!device)
    {
        fFileSystem* fs = fFileSystem::Get();
        device = fs ? fs->FindDevice(m_state->path, &resolved) : nullptr;
        path = &resolved;
    }
    if (!device || !device->GetFileInfo(*path, &info))
        return 0;
    return info.size + m_state->sizeGrowth;
}
