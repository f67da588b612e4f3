// The I/O thread of a native file device: takes asynchronous requests from a lock-free
// submission stack, serves files in turn by due time and priority, keeps at most one request
// running per native handle, and completes requests on its own thread. After submission the
// lists, file buffers and request fields are touched by this thread alone.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/Thread.h"
#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstdint>

class fAsyncFileState;
class fFileRequest;
class fWin32FileDevice;
class PlatformEvent;

class fWin32FileIoThread
{
public:
    static constexpr int32_t kPriorityWindowMs = 25;
    static constexpr uint32_t kDirectReadLimit = 8u << 20;
    // The thread's priority class, the value of THREAD_PRIORITY_HIGHEST.
    static constexpr int32_t kThreadPriorityHighest = 2;

    explicit fWin32FileIoThread(fWin32FileDevice* device);
    ~fWin32FileIoThread();
    fWin32FileIoThread(const fWin32FileIoThread&) = delete;
    fWin32FileIoThread& operator=(const fWin32FileIoThread&) = delete;

    // Limits of a mounted device: kind 2 serves one operation at a time.
    void OnMount(uint32_t kind);
    // False once stopping; the request is then untouched.
    bool Submit(fFileRequest* request);
    // Refuses further submissions, lets every queued and active request finish, ends the thread.
    void Stop();
    // Lives as long as this object, from the device's construction: processors may be given it
    // before the thread starts, and keep it across a stop.
    PlatformEvent* GetWakeEvent() const { return &m_wake; }
    bool IsRunning() const { return m_thread != nullptr; }
    // How far the thread's nice value was lowered at its start (0 without the right to).
    int32_t GetNiceDelta() const { return m_niceDelta.load(std::memory_order_relaxed); }

    // Request order: due times within the window count as equal, then higher priority first.
    static bool ComesFirst(const fFileRequest* a, const fFileRequest* b, int32_t window);

    // Inline service (process-wide, for fuzz targets and tools that read many small files from
    // one thread): a submission runs the device's loop on the submitting thread until nothing is
    // left, with the same steps, checks and completions, instead of a hand-off to the I/O thread.
    // It needs PlatformAsyncIo's Immediate mode (set here) so that every operation completes as
    // it starts; a loop that stops making progress hands its work to the thread after all. Meant
    // to be set before the first request.
    static void SetInlineService(bool on);

private:
    static void Entry(Thread* thread);
    // The thread, started on first use (null when it cannot start).
    Thread* StartThread();
    // Puts a request on the submission stack, timed from now.
    void Push(fFileRequest* r);
    void Loop();
    // Watches for a submission for kIdleSpinMicroseconds before the idle loop sleeps; true when
    // one came (or a stop).
    bool AwaitSubmission();
    static constexpr uint32_t kIdleSpinMicroseconds = 50;
    // The loop's passes on the submitting thread, under m_inlineLock; false when a pass made no
    // progress (the thread then takes over).
    bool ServeInline();
    void Intake();
    void Dispatch();
    void CompletionScan();
    void WaitForWork();
    void ExecuteCancel(fFileRequest* cancel);
    void StartStep(fFileRequest* r);
    void StepOpen(fFileRequest* r);
    void StepClose(fFileRequest* r);
    void StepRead(fFileRequest* r);
    void StepReadEncoded(fFileRequest* r);
    void StepWrite(fFileRequest* r);
    void StepResetProcessors(fFileRequest* r);
    bool StartRead(fFileRequest* r, uint64_t position, uint64_t length, void* destination, uint64_t* counter);
    void BufferedRead(fFileRequest* r, uint64_t position, uint64_t remaining);
    void ReadAhead(fAsyncFileState* f);
    void StartReadAhead(fAsyncFileState* f, uint64_t position);
    void ReadAheadAfterSwap(fAsyncFileState* f);
    void WaitReadAhead(fAsyncFileState* f);
    void SwapInB(fAsyncFileState* f);
    void FinishRequest(fFileRequest* r);
    bool StepComplete(const fFileRequest* r) const;
    void SortFileQueue();
    bool FileBusy(const fAsyncFileState* f) const;
    bool IsAlone(const fAsyncFileState* file) const;
    void SortActive();
    void ActiveAppend(fFileRequest* r);
    void ActiveRemove(fFileRequest* r);
    void InFlightRemove(fFileRequest* r);

    fWin32FileDevice* m_device;
    Thread m_threadObject;
    Thread* m_thread = nullptr;
    PlatformMutex m_startLock;
    // Push-only from submitters, detached whole by the thread: no pop of single entries, so
    // a plain pointer word cannot suffer ABA.
    std::atomic<fFileRequest*> m_submissions{nullptr};
    std::atomic<int32_t> m_submitting{0};
    // Doubly linked through the requests' list links; sorted by ComesFirst at every scan.
    fFileRequest* m_activeHead = nullptr;
    fFileRequest* m_activeTail = nullptr;
    fArray<fAsyncFileState*> m_fileQueue;
    fArray<fFileRequest*> m_inFlight;
    uint64_t m_turnCursor = 0;
    int32_t m_priorityWindow = kPriorityWindowMs;
    std::atomic<int32_t> m_activeCount{0};
    int32_t m_dispatchLimit = 2;
    int32_t m_inFlightLimit = 1;
    std::atomic<uint8_t> m_stopping{0};
    // Inline service: one submitting thread runs the loop at a time; steps taken so far, to see
    // progress; set for good once the thread has taken over.
    PlatformMutex m_inlineLock;
    uint64_t m_inlineSteps = 0;
    std::atomic<bool> m_handedOver{false};
    std::atomic<int32_t> m_niceDelta{0};
    mutable PlatformEvent m_wake;  // auto-reset
};
