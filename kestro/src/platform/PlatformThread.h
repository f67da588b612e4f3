// Operating-system threads created suspended: the new thread waits behind a start gate until
// its creator resumes it, so the creator can name and register it first.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformThread;

using PlatformThreadStart = uint32_t (*)(void* argument);

// Null when the thread cannot be created. stackSize 0 takes the process default.
PlatformThread* fPlatformCreateThreadSuspended(PlatformThreadStart start, void* argument, size_t stackSize);
// Opens the start gate; later calls do nothing.
void fPlatformResumeThread(PlatformThread* thread);
// Waits for the thread to end and releases the handle. A thread never resumed is let go
// without running its start routine.
void fPlatformCloseThread(PlatformThread* thread);
// The operating-system id of the thread behind a handle (0 for null).
uint64_t fPlatformThreadId(const PlatformThread* thread);
// The calling thread's operating-system id.
uint64_t fPlatformCurrentThreadId();

// Debugger and system-tool names; names are cut to the 15 characters the kernel keeps.
// A null name does nothing. False when the name could not be set.
bool fPlatformSetCurrentThreadName(const char* name);
bool fPlatformSetThreadName(PlatformThread* thread, const char* name);
// Copies the calling thread's name into buffer (at least 16 bytes); false on failure.
bool fPlatformGetCurrentThreadName(char* buffer, size_t size);

// Number of processors the process may run on (at least 1).
uint32_t fPlatformProcessorCount();
