// Fatal-signal capture for the crash handler: one callback receives every fatal signal (faults,
// abort, traps) on an alternate stack, so that a stack overflow still reaches it. Threads that
// may fault need their own alternate stack (fPlatformPrepareCrashStack).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformCrashInfo
{
    int signal;
    int code;            // si_code
    const void* address;  // faulting address (si_addr)
    const void* context;  // the interrupted thread's ucontext_t
    int32_t threadId;
};

// Runs on the faulting thread, inside the signal handler. When it returns, the signal's default
// action ends the process.
using PlatformCrashCallback = void (*)(const PlatformCrashInfo& info);

// Installs the handlers (previous actions are kept) and an alternate stack for the calling
// thread. False when a handler could not be installed.
bool fPlatformInstallCrashSignals(PlatformCrashCallback callback);
// Restores the actions saved at install.
void fPlatformUninstallCrashSignals();
bool fPlatformCrashSignalsInstalled();
// Gives the calling thread an alternate signal stack, once; the stack lives as long as the
// process. Safe to call on every thread start.
bool fPlatformPrepareCrashStack();

// Runs fn(arg) so that a fatal signal raised inside it on this thread returns here (false)
// instead of ending the process. For the crash path's optional steps; not reentrant.
bool fPlatformRunCrashGuarded(void (*fn)(void*), void* arg);

// Async-signal-safe helpers for the crash path.
const char* fPlatformSignalName(int signal);
void fPlatformCrashWrite(int fd, const char* text);
void fPlatformCrashWriteHex(int fd, uint64_t value);
void fPlatformCrashWriteDecimal(int fd, int64_t value);
// Writes the calling thread's frames, one per line, with symbol names where the executable's
// dynamic symbols name them.
void fPlatformCrashWriteBacktrace(int fd);
