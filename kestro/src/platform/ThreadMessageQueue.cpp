// Headless thread message queues over a mutex and condition variable per queue.
#include "kestro/src/platform/ThreadMessageQueue.h"

#include "kestro/src/platform/RuntimeAllocator.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <unistd.h>

namespace
{
// Queues outlive the engine heaps (the window thread's queue lasts until exit) while posters on
// engine threads grow them: their storage comes from the C run time.
struct Queue
{
    // Guards messages. A poster takes it while holding g_tableMutex, so code holding this one must
    // not then take the table lock.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<fThreadMessage, RuntimeAllocator<fThreadMessage>> messages;
    uint32_t threadId = 0;
};

Queue* NewQueue()
{
    void* mem = malloc(sizeof(Queue));
    return mem ? new (mem) Queue : nullptr;
}

void DeleteQueue(Queue* q)
{
    q->~Queue();
    free(q);
}

constexpr uint32_t kMaxQueues = 64;

// Queues by thread; slots are reused once their thread drops its queue.
std::mutex g_tableMutex;
// Guarded by g_tableMutex; a null slot is free. At most 64 threads can own a queue at once.
Queue* g_queues[kMaxQueues] = {};
// The same pointer as the thread's table slot, which lets the owner reach its queue without the
// table lock.
thread_local Queue* t_queue = nullptr;
std::atomic<fThreadMessages::DispatchHandler> g_dispatch{nullptr};
std::atomic<fThreadMessages::EventSourcePoll> g_eventSource{nullptr};
std::atomic<uint32_t> g_eventSourceThread{0};

bool EventSourceOnThisThread()
{
    return g_eventSource.load() && g_eventSourceThread.load() == fThreadMessages::CurrentThreadId();
}

// The caller holds g_tableMutex, and the result stays valid only while it does.
Queue* FindQueue(uint32_t threadId)
{
    for (Queue* q : g_queues)
        if (q && q->threadId == threadId)
            return q;
    return nullptr;
}
}

namespace fThreadMessages
{
uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

void EnsureQueue()
{
    if (t_queue)
        return;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // With all 64 slots taken the loop ends without a queue: t_queue stays null and posts to this
    // thread fail.
    for (Queue*& slot : g_queues)
    {
        if (!slot)
        {
            slot = NewQueue();
            if (!slot)
                return;
            slot->threadId = CurrentThreadId();
            t_queue = slot;
            return;
        }
    }
}

bool Post(uint32_t threadId, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return PostWindowMessage(threadId, nullptr, message, wParam, lParam);
}

bool PostWindowMessage(uint32_t threadId, void* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    // Held until the push is done, so that DestroyQueue cannot delete the queue between the lookup
    // and its use.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    Queue* q = FindQueue(threadId);
    if (!q)
        return false;
    std::lock_guard<std::mutex> qlock(q->mutex);
    if (q->messages.size() >= kQueueLimit)
        return false;
    q->messages.push_back(fThreadMessage{window, message, wParam, lParam});
    q->arrived.notify_one();
    return true;
}

bool Peek(fThreadMessage* out)
{
    // Polled before the queue's mutex is taken: the source may post to this very queue, and
    // std::mutex is not recursive.
    if (EventSourceOnThisThread())
        if (EventSourcePoll poll = g_eventSource.load())
            poll();
    Queue* q = t_queue;
    if (!q)
        return false;
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->messages.empty())
        return false;
    *out = q->messages.front();
    q->messages.pop_front();
    return true;
}

void Wait(uint32_t timeoutMs)
{
    if (EventSourceOnThisThread() && timeoutMs > 5)
        timeoutMs = 5;
    Queue* q = t_queue;
    if (!q)
    {
        usleep(timeoutMs * 1000);
        return;
    }
    std::unique_lock<std::mutex> lock(q->mutex);
    // The predicate is tested first, so a message already queued returns at once, and spurious
    // wake-ups go back to sleep.
    q->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [q] { return !q->messages.empty(); });
}

void DestroyQueue()
{
    Queue* q = t_queue;
    if (!q)
        return;
    // Posters keep this lock for the whole post, so none can still be using the queue when it is
    // deleted.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (Queue*& slot : g_queues)
        if (slot == q)
            slot = nullptr;
    DeleteQueue(q);
    t_queue = nullptr;
}

void SetEventSource(EventSourcePoll poll)
{
    // The thread id is stored first, so a thread that sees the new poll also sees whose it is.
    g_eventSourceThread.store(CurrentThreadId());
    g_eventSource.store(poll);
}

void SetDispatchHandler(DispatchHandler handler)
{
    g_dispatch.store(handler);
}

void Dispatch(const fThreadMessage& message)
{
    if (DispatchHandler handler = g_dispatch.load())
        handler(message);
}
}
