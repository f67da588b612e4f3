// Debug message channels and the current one.
#include "kestro/src/core/log/fDebugMessageChannel.h"

#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstring>

namespace
{
// Passes messages to linked listeners and keeps one process-wide current channel with the number
// of the thread that set it. A log line goes through SendLogMessage to Send only on that thread,
// and a channel being destroyed withdraws itself here first.
std::atomic<fDebugMessageChannel*> g_current{nullptr};
std::atomic<int64_t> g_currentThread{-1};
}

fDebugMessageChannel::fDebugMessageChannel(const char* name, int32_t defaultKind) : m_defaultKind(defaultKind)
{
    // Copies at most 31 characters; the zeroed m_name supplies the terminator that strncpy omits
    // for longer names.
    std::strncpy(m_name, name ? name : "", sizeof m_name - 1);
}

fDebugMessageChannel::~fDebugMessageChannel()
{
    fDebugMessageChannel* self = this;
    // Clears the pointer only if it still names this channel; a failed exchange overwrites self,
    // hence the local copy.
    g_current.compare_exchange_strong(self, nullptr);
    UnlinkAll();
}

void fDebugMessageChannel::Send(fDebugMessage& message)
{
    fLinkNotifyArgs args;
    args.data = &message;
    Notify(args);
    if (message.kind == 0)
        message.kind = m_defaultKind;
}

fDebugMessageChannel* fDebugMessageChannel::Current()
{
    return g_current.load(std::memory_order_acquire);
}

void fDebugMessageChannel::SetCurrent(fDebugMessageChannel* channel)
{
    // Stored before the pointer's release store, so a reader that acquires the new channel also
    // sees its thread number.
    g_currentThread.store(channel ? fGetUniqueThreadNumber() : -1, std::memory_order_relaxed);
    g_current.store(channel, std::memory_order_release);
}

void fDebugMessageChannel::SendLogMessage(fLogLevel level, const char* text)
{
    // Listeners link and unlink on the current channel's thread: sends from others would race.
    fDebugMessageChannel* channel = g_current.load(std::memory_order_acquire);
    if (!channel || g_currentThread.load(std::memory_order_relaxed) != fGetUniqueThreadNumber())
        return;
    fDebugMessage message;
    message.level = level;
    message.text = text;
    channel->Send(message);
}
