// Debugger output to standard error with a capture hook, and the debugger-present test.
#include "kestro/src/platform/DebugOutput.h"

#include "kestro/src/platform/PlatformSync.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
PlatformMutex& OutputMutex()
{
    static PlatformMutex s_mutex;
    return s_mutex;
}
PlatformDebugOutputHook g_hook = nullptr;
void* g_hookUser = nullptr;

// The copy has a lock of its own and runs after the output lock is let go: a copy that logs
// (a file device reporting a failed write) comes back here on the same thread, and its line is
// then output but not copied again.
PlatformMutex& CopyMutex()
{
    static PlatformMutex s_mutex;
    return s_mutex;
}
PlatformDebugOutputHook g_copy = nullptr;
void* g_copyUser = nullptr;
thread_local bool t_copying = false;
} // namespace

void fPlatformDebugOutputLine(const char* text)
{
    if (!text)
        text = "";
    PlatformMutex& m = OutputMutex();
    m.Lock();
    if (g_hook)
    {
        g_hook(g_hookUser, text);
    }
    else
    {
        iovec parts[2] = {{const_cast<char*>(text), strlen(text)}, {const_cast<char*>("\n"), 1}};
        ssize_t rc;
        do
            rc = writev(STDERR_FILENO, parts, 2);
        while (rc < 0 && errno == EINTR);
    }
    m.Unlock();
    if (t_copying)
        return;
    PlatformMutex& c = CopyMutex();
    c.Lock();
    if (g_copy)
    {
        t_copying = true;
        g_copy(g_copyUser, text);
        t_copying = false;
    }
    c.Unlock();
}

namespace
{
// Installs a hook and its user under the lock that its calls hold; answers the previous hook.
PlatformDebugOutputHook SwapHook(PlatformMutex& lock, PlatformDebugOutputHook& slot, void*& userSlot,
                                 PlatformDebugOutputHook hook, void* user)
{
    lock.Lock();
    PlatformDebugOutputHook previous = slot;
    slot = hook;
    userSlot = user;
    lock.Unlock();
    return previous;
}
} // namespace

PlatformDebugOutputHook fPlatformSetDebugOutputCopy(PlatformDebugOutputHook copy, void* user)
{
    return SwapHook(CopyMutex(), g_copy, g_copyUser, copy, user);
}

PlatformDebugOutputHook fPlatformSetDebugOutputHook(PlatformDebugOutputHook hook, void* user)
{
    return SwapHook(OutputMutex(), g_hook, g_hookUser, hook, user);
}

bool fPlatformIsDebuggerPresent()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    const char* tracer = strstr(buffer, "TracerPid:");
    return tracer && strtol(tracer + 10, nullptr, 10) != 0;
}

void fPlatformDebugBreak()
{
    if (fPlatformIsDebuggerPresent())
        raise(SIGTRAP);
}
