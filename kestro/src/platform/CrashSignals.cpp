// Signal handlers on an alternate stack for the crash path. The handler resets the signal to its
// default action before the callback runs, so a second fault of the same kind while the
// callback works ends the process instead of recursing; the guard turns such a fault into a
// jump back to the guarded step.
#include "kestro/src/platform/CrashSignals.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Room for the crash path's own formatting and a nested fault inside a guarded step.
constexpr size_t kAltStackSize = 256 * 1024;

std::atomic<PlatformCrashCallback> g_callback{nullptr};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

// A thread's alternate stack, given back when the thread ends.
struct ThreadAltStack
{
    void* memory = nullptr;
    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};
thread_local ThreadAltStack t_altStack;

// The guard of the one thread that runs a guarded step at a time.
sigjmp_buf g_guardJump;
std::atomic<int32_t> g_guardThread{0};

void RestoreDefault(int signal)
{
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int32_t tid = static_cast<int32_t>(gettid());
    if (g_guardThread.load(std::memory_order_acquire) == tid)
    {
        g_guardThread.store(0, std::memory_order_release);
        siglongjmp(g_guardJump, 1);
    }
    PlatformCrashCallback callback = g_callback.load(std::memory_order_acquire);
    // Any further signal of this kind, on any thread, takes the default action.
    RestoreDefault(signal);
    if (callback)
    {
        PlatformCrashInfo crash{signal, info ? info->si_code : 0, info ? info->si_addr : nullptr, context, tid};
        callback(crash);
    }
    // Pending while the handler runs (the signal is blocked), then the default action ends the
    // process; returning alone would resume after a trap.
    raise(signal);
}
}

bool fPlatformPrepareCrashStack()
{
    if (t_altStack.memory)
        return true;
    void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    stack_t stack{};
    stack.ss_sp = mem;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(mem, kAltStackSize);
        return false;
    }
    t_altStack.memory = mem;
    return true;
}

bool fPlatformInstallCrashSignals(PlatformCrashCallback callback)
{
    // backtrace loads its unwinder on first use, which may allocate: done here, not in a crash.
    void* warm[2];
    backtrace(warm, 2);
    fPlatformPrepareCrashStack();
    g_callback.store(callback, std::memory_order_release);
    if (g_installed)
        return true;
    bool ok = true;
    for (size_t i = 0; i < kSignalCount; ++i)
    {
        struct sigaction action{};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0)
            ok = false;
    }
    g_installed = true;
    return ok;
}

void fPlatformUninstallCrashSignals()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
    g_callback.store(nullptr, std::memory_order_release);
}

bool fPlatformCrashSignalsInstalled()
{
    return g_installed;
}

bool fPlatformRunCrashGuarded(void (*fn)(void*), void* arg)
{
    const int32_t tid = static_cast<int32_t>(gettid());
    // The signal mask is saved, so a step that faulted inside a handler leaves it as it was.
    if (sigsetjmp(g_guardJump, 1) != 0)
    {
        // The fault's signal was reset to its default action; catch the next one again.
        for (size_t i = 0; i < kSignalCount; ++i)
        {
            struct sigaction action{};
            action.sa_sigaction = &OnFatalSignal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            struct sigaction current{};
            sigaction(kSignals[i], nullptr, &current);
            if (current.sa_handler == SIG_DFL)
                sigaction(kSignals[i], &action, nullptr);
        }
        return false;
    }
    g_guardThread.store(tid, std::memory_order_release);
    fn(arg);
    g_guardThread.store(0, std::memory_order_release);
    return true;
}

const char* fPlatformSignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "UNKNOWN";
    }
}

void fPlatformCrashWrite(int fd, const char* text)
{
    size_t left = strlen(text);
    while (left > 0)
    {
        const ssize_t n = write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void fPlatformCrashWriteHex(int fd, uint64_t value)
{
    char text[19] = "0x";
    for (int i = 0; i < 16; ++i)
        text[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    text[18] = 0;
    fPlatformCrashWrite(fd, text);
}

void fPlatformCrashWriteDecimal(int fd, int64_t value)
{
    char text[24];
    char* p = text + sizeof(text) - 1;
    *p = 0;
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do
    {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--p = '-';
    fPlatformCrashWrite(fd, p);
}

void fPlatformCrashWriteBacktrace(int fd)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}
