// Asynchronous file requests: pooled, reference-counted records that a device's I/O thread
// carries out, with the block map that lets reads address decoded (logical) bytes. After
// submission only the I/O thread changes a request, until its completion event is set.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/platform/PlatformManualEvent.h"

#include <atomic>
#include <cstdint>

class fAsyncFile;
class fAsyncFileState;
class fFileDataProcessor;
class fFileRequest;
struct PlatformIoOperation;

enum FileRequestOp : int32_t
{
    FileRequestOpen = 0,
    FileRequestClose = 1,
    FileRequestRead = 2,
    FileRequestWrite = 3,
    FileRequestSeek = 4,
    FileRequestFlush = 5,
    FileRequestSync = 6,
    FileRequestResetProcessors = 7,
    FileRequestCancel = 8,
    FileRequestNone = 9,
};

enum FileRequestState : int32_t
{
    FileRequestStateNew = 0,
    FileRequestQueued = 1,
    FileRequestInProgress = 2,
    FileRequestWaitingForProcessor = 3,
    FileRequestCancelled = 4,
    FileRequestFailed = 5,
    FileRequestDone = 6,
};

// Receives the completion of a request on the I/O thread (or on the submitter's thread for a
// request that completes at once).
class fFileRequestCallback
{
public:
    virtual ~fFileRequestCallback() = default;
    virtual void OnRequestComplete(fFileRequest* request, bool success) = 0;
};

struct fFileBlock
{
    uint64_t physicalOffset;  // relative to the block list's base offset
    uint64_t physicalLength;
    uint64_t logicalOffset;
    uint64_t logicalLength;
    uint32_t kind;  // processor kind; 0 = stored plainly
};

class fFileBlockList
{
public:
    // Replaces the blocks (ordered by offset) and recomputes the total growth.
    bool Set(uint64_t count, const fFileBlock* blocks);
    // The blocks with the base offset added to their physical offsets.
    bool CopyWithBase(fArray<fFileBlock>& destination) const;
    bool IsEmpty() const { return m_blocks.Count() == 0; }
    uint64_t Count() const { return m_blocks.Count(); }
    const fFileBlock& operator[](uint64_t i) const { return m_blocks[i]; }

    uint64_t baseOffset = 0;
    int64_t totalGrowth = 0;

private:
    fArray<fFileBlock> m_blocks;
};

// Where a logical position lies in a block array (ordered by offset, not overlapping).
struct fFileBlockPlace
{
    const fFileBlock* block;  // the block holding the position, or null between blocks
    uint64_t index;           // that block's index, else the index of the first block after it
    uint64_t physical;        // physical position of the byte (of the block's start when inside)
    uint64_t nextLogical;     // logical offset of the first block after it (~0 when none)
};

struct fFileBlockCursor
{
    uint64_t physicalPosition = 0;  // next byte to fetch (base included)
    uint64_t bytesToFetch = 0;
    uint64_t logicalPosition = 0;
    fArray<fFileBlock> blocks;      // base offset added
    uint32_t index = 0;
    uint8_t encoded = 0;            // the request touches an encoded block

    static fFileBlockCursor* New();
    static void Delete(fFileBlockCursor* cursor);
    // Binary search: read steps look positions up on every pass. Plain bytes before the first
    // block sit at base + position.
    static fFileBlockPlace Locate(const fArray<fFileBlock>& blocks, uint64_t logical, uint64_t base);
};

class fFileRequest
{
public:
    // A cleared record from the request pool: priority -100, operation None, reference 1.
    static fFileRequest* New();
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the record and returns it to its pool.
    void Release();

    // Collects a finished overlapped result, then moves the request on after a step.
    bool Advance(bool success);
    // Collects, updates the file's all-succeeded flag, sets the event, calls the callback.
    void Complete(bool success);
    // Adds the transfer count of a finished overlapped operation to its counter and frees it.
    void CollectResult();

    uint64_t GetPosition() const;
    uint64_t GetRemaining() const;
    const fFileBlock* FindBlockAt(uint64_t logicalOffset) const;
    fFileDataProcessor* CurrentProcessor() const;

    FileRequestState GetState() const { return static_cast<FileRequestState>(state); }
    bool IsFinished() const { return finished != 0; }
    bool Wait() { event.Wait(); return state == FileRequestDone; }

    // Links for the I/O thread's lists (one list at a time: waiting or active).
    fFileRequest* next = nullptr;
    fFileRequest* prev = nullptr;
    fFileBlockCursor* cursor = nullptr;
    PlatformIoOperation* overlapped = nullptr;
    PlatformManualEvent event;
    fFileRequestCallback* callback = nullptr;
    void* data = nullptr;
    uint64_t* transferCounter = nullptr;
    fFileRequest* submissionNext = nullptr;
    fAsyncFileState* file = nullptr;
    int64_t dueTime = 0;
    uint64_t length = 0;
    uint64_t offset = 0;
    uint64_t bytesDone = 0;
    uint64_t userValue = 0;
    int32_t priority = -100;
    int32_t operation = FileRequestNone;
    int32_t state = FileRequestStateNew;
    uint8_t finished = 0;
    uint8_t again = 0;
    uint8_t list = 0;        // I/O thread: 0 none, 1 waiting list, 2 active list
    uint8_t inFlight = 0;    // I/O thread: in the in-flight list
    int64_t lastTransfer = -1;  // bytes of the last collected overlapped operation

private:
    fFileRequest() = default;
    ~fFileRequest();
    std::atomic<int32_t> m_refCount{1};
};

// Holds one reference to a request issued by an fAsyncFile.
class fFileRequestHandle
{
public:
    fFileRequestHandle() = default;
    ~fFileRequestHandle() { Attach(nullptr, nullptr); }
    fFileRequestHandle(const fFileRequestHandle&) = delete;
    fFileRequestHandle& operator=(const fFileRequestHandle&) = delete;

    // Replaces the held request (taking a reference to the new one, releasing the old one).
    void Attach(fFileRequest* request, fAsyncFile* owner);
    fFileRequest* Get() const { return m_request; }
    fAsyncFile* Owner() const { return m_owner; }
    // Asks the I/O thread to cancel the request if it has not started.
    bool Cancel();
    // Blocks until the request completes; true when it ended as Done.
    bool Wait() { return m_request && m_request->Wait(); }

    static fFileRequestHandle* New();
    static void Delete(fFileRequestHandle* handle);

private:
    fFileRequest* m_request = nullptr;
    fAsyncFile* m_owner = nullptr;
};
