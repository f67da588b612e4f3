// SIGINT and SIGTERM as quit requests. The handler touches one lock-free atomic only, which is
// async-signal-safe; SA_RESETHAND leaves the next signal to the default action, so a quit that
// cannot finish can still be interrupted.
#include "Src/Game/Application/QuitSignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace
{
std::atomic<bool> g_quitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnQuitSignal(int)
{
    g_quitRequested.store(true, std::memory_order_release);
}

void SetHandler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
}  // namespace

namespace QuitSignals
{
void Install()
{
    // A request that came before (the first install in main) stays raised.
    SetHandler(SIGINT, &OnQuitSignal, SA_RESTART | SA_RESETHAND);
    SetHandler(SIGTERM, &OnQuitSignal, SA_RESTART | SA_RESETHAND);
    // A starter that blocked them (the mask survives exec) must not keep them from the handler;
    // one already pending is delivered here.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

void Remove()
{
    SetHandler(SIGINT, SIG_DFL, 0);
    SetHandler(SIGTERM, SIG_DFL, 0);
}

bool Requested()
{
    return g_quitRequested.load(std::memory_order_acquire);
}
}  // namespace QuitSignals
