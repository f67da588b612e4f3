// The shared call record.
#include "application/ShellCallLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ShellCallLog
{
namespace
{
// Writers check one atomic flag first and then append under a mutex; readers copy or empty the
// list under that same mutex. Recordf formats its text and hands it to Record.
std::atomic<bool> g_enabled{false};
std::mutex& Lock()
{
    // Built on first use, so a call made during another file's static initialisation still finds
    // it ready.
    static std::mutex s_lock;
    return s_lock;
}
std::vector<std::string>& Store()
{
    static std::vector<std::string> s_calls;
    return s_calls;
}
}  // namespace

void Enable(bool on) { g_enabled.store(on); }
bool IsEnabled() { return g_enabled.load(); }

void Record(const char* call)
{
    if (!g_enabled.load())
        return;
    std::lock_guard<std::mutex> lock(Lock());
    Store().emplace_back(call);
}

void Recordf(const char* format, ...)
{
    if (!g_enabled.load())
        return;
    // Longer text is cut to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Record(text);
}

std::vector<std::string> Calls()
{
    std::lock_guard<std::mutex> lock(Lock());
    return Store();
}

void Clear()
{
    std::lock_guard<std::mutex> lock(Lock());
    Store().clear();
}
}  // namespace ShellCallLog
