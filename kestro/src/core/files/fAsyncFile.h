// Asynchronous files: a handle on a shared, reference-counted file state whose requests the
// device's I/O thread carries out. Failures are results; a failed request (other than Close)
// clears the file's all-succeeded flag, after which reads complete at once as failed.
#pragma once

#include "kestro/src/core/files/fFileDataProcessor.h"
#include "kestro/src/core/files/fFileRequest.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

class fFileDevice;
struct PlatformIoOperation;

class fAsyncFileState
{
public:
    static fAsyncFileState* New();
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Deletes a processor of another object already registered under the same kind.
    bool RegisterProcessor(fFileDataProcessor* processor);
    uint64_t GetPhysicalEnd();

    std::atomic<int32_t> refCount{1};
    fFileBlockList blocks;
    fFileRequest* waitingHead = nullptr;  // I/O thread
    fFileRequest* waitingTail = nullptr;
    fStringA path;
    fStringA openedPath;
    uint64_t position = 0;  // logical offset of the next ReadAsync
    uint64_t size = 0;      // physical size, cached when the open completes
    int64_t sizeGrowth = 0;
    uint64_t blockSize = 0;
    fFileDevice* device = nullptr;
    void* nativeHandle = nullptr;
    // The I/O thread's buffers: A is current, B is the read-ahead of the bytes after A.
    uint8_t* bufferA = nullptr;
    uint8_t* bufferB = nullptr;
    PlatformIoOperation* readAhead = nullptr;
    uint64_t bytesInB = 0;
    uint64_t consumedA = 0;
    uint64_t offsetA = 0;
    uint64_t validA = 0;
    uint64_t bufferSize = 0;
    fFileProcessorMap processors;
    uint32_t openFlags = 0;
    std::atomic<uint8_t> allSucceeded{1};  // changed by the submitter and the I/O thread
    uint8_t openRequested = 0;
    uint8_t queued = 0;  // I/O thread: in the file queue

private:
    fAsyncFileState() = default;
    ~fAsyncFileState();
};

class fAsyncFile
{
public:
    // Read | Unbuffered | DeferOpen.
    static constexpr uint32_t kDefaultFlags = 0x211;
    static constexpr uint32_t kNoSizeQuery = 0x1000;

    fAsyncFile() = default;
    fAsyncFile(const fStringA& path, uint64_t blockSize);
    ~fAsyncFile();
    fAsyncFile(const fAsyncFile&) = delete;
    fAsyncFile& operator=(const fAsyncFile&) = delete;

    void Open(const fStringA& path, uint32_t flags, uint64_t blockSize);
    bool StartOpen(fFileRequestHandle* handle);
    bool WaitOpen();
    bool ReadAsync(void* destination, uint64_t n, fFileRequestCallback* callback, uint64_t userValue,
                   int32_t priority, int64_t dueDelay, fFileRequestHandle* handle);
    bool Close(fFileRequestCallback* callback, uint64_t userValue);
    bool Sync();
    bool SyncAsync(fFileRequestCallback* callback, uint64_t userValue, fFileRequestHandle* handle);
    bool ResetProcessors();
    uint64_t GetSize();

    fAsyncFileState* GetState() const { return m_state; }
    uint64_t GetPosition() const { return m_state ? m_state->position : 0; }
    void SetPosition(uint64_t position)
    {
        if (m_state)
            m_state->position = position;
    }
    bool AllSucceeded() const { return m_state && m_state->allSucceeded; }

private:
    fFileRequest* Build(int32_t op, fFileRequestCallback* callback, void* data, uint64_t userValue, int64_t due,
                        int32_t priority, fFileRequestHandle* handle);
    bool Submit(fFileRequest* request);
    void CompleteAtOnce(int32_t op, int32_t state, fFileRequestCallback* callback, uint64_t userValue);
    fFileBlockCursor* MakeBlockCursor(const fFileRequest* request);

    fAsyncFileState* m_state = nullptr;
};
