// Per-thread message queues of the headless window layer: posting to a thread by id, peeking,
// waiting with a time-out, and injecting messages in tests. A queue exists once its thread
// has asked for one; a post to a thread without a queue, or to a full queue, fails.
#pragma once

#include <cstdint>

// Message numbers the engine relies on keep the values the window system gave them.
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgApp = 0x8000;  // WM_APP: a call posted to the window thread

struct fThreadMessage
{
    void* window = nullptr;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

namespace fThreadMessages
{
// Posted messages a queue holds at most; further posts fail until it is drained.
constexpr uint32_t kQueueLimit = 10000;

// Id of the calling thread as posts address it.
uint32_t CurrentThreadId();
// Gives the calling thread its queue (idempotent).
void EnsureQueue();
bool Post(uint32_t threadId, uint32_t message, uint64_t wParam, int64_t lParam);
// The same for a message addressed to a window; Dispatch hands it to the window layer.
bool PostWindowMessage(uint32_t threadId, void* window, uint32_t message, uint64_t wParam, int64_t lParam);
// Removes the oldest message of the calling thread's queue; false when it is empty.
bool Peek(fThreadMessage* out);
// Sleeps until a message arrives or the time-out passes.
void Wait(uint32_t timeoutMs);
// Drops the calling thread's queue and any messages left in it.
void DestroyQueue();

// Hands a removed message that is not a posted call to the window layer. Without a window
// layer installed such messages are dropped.
// An outside event source (a window back end) feeds the queue of the thread that installed it:
// Peek on that thread polls it first, and Wait there returns within a few milliseconds so the
// source's events are not held back by a long time-out. Null removes it.
using EventSourcePoll = void (*)();
void SetEventSource(EventSourcePoll poll);

using DispatchHandler = void (*)(const fThreadMessage& message);
void SetDispatchHandler(DispatchHandler handler);
void Dispatch(const fThreadMessage& message);
}
