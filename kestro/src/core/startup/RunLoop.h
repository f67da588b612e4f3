// Process start after the program entry: RunLoop builds the application, starts the game
// thread "RunLoop" and turns the first thread into the window thread, which pumps messages and
// runs calls posted to it until the game thread has ended. Also the platform core use count.
#pragma once

#include "kestro/src/core/startup/Application.h"
#include "kestro/src/core/startup/fDelegate.h"

#include <atomic>
#include <cstdint>

class WindowThreadCall;

// Counted handle to a call posted to the window thread. Empty when the call already ran on
// the caller's own thread (the caller was the window thread).
class WindowThreadCallHandle
{
public:
    WindowThreadCallHandle() = default;
    explicit WindowThreadCallHandle(WindowThreadCall* call) : m_call(call) {}
    WindowThreadCallHandle(WindowThreadCallHandle&& other) noexcept : m_call(other.m_call) { other.m_call = nullptr; }
    WindowThreadCallHandle& operator=(WindowThreadCallHandle&& other) noexcept;
    ~WindowThreadCallHandle() { Reset(); }
    WindowThreadCallHandle(const WindowThreadCallHandle&) = delete;
    WindowThreadCallHandle& operator=(const WindowThreadCallHandle&) = delete;

    bool Empty() const { return m_call == nullptr; }
    // Waits until the call has run or could not be delivered; true when it ran (also for an
    // empty handle, whose call ran at once).
    bool Wait();
    void Reset();

private:
    WindowThreadCall* m_call = nullptr;
};

int32_t RunLoop(ApplicationFactory& factory);

// Makes the calling thread the window thread (it then owns a message queue).
void RegisterWindowThread();
bool IsWindowThread();
// Removes and handles every waiting message of the window thread; true when any was handled.
bool PumpWindowMessagesOnce();

// Runs `call` on the window thread. When the post cannot be delivered the handle reports a
// failure from Wait and the call never runs.
WindowThreadCallHandle RunOnWindowThread(const fDelegate* call);
// Runs `call` on the window thread and waits for it; its result, or 0 with *ran false when the
// call could not be delivered.
uint64_t CallOnWindowThread(const fDelegate& call, bool* ran = nullptr);

// Runs `f` on the window thread and waits for it. Without a window thread (a tool or a test
// that never made one, or after it ended) the caller's thread serves.
template <typename F>
void RunOnWindowThreadOrHere(F f)
{
    bool ran = false;
    CallOnWindowThread(fMakeDelegate(f), &ran);
    if (!ran)
        f();
}

namespace PlatformCore
{
// First step of the engine core start-up, run by whoever takes the first use: clears the thread
// table and registers the caller, builds the memory system, reads the page size and the counter
// frequency and starts the clock.
void Init();
// Takes one use; runs Init when it is the first. Returns the uses held afterwards.
int32_t AddUse();
// Gives one use back. The last shuts the memory system down (every registered heap is destroyed)
// and unregisters the calling thread.
void Shutdown();
int32_t UseCount();
uint64_t PageSize();
// Counts per second of the high-resolution counter, read by Init.
uint64_t CounterFrequency();
}
