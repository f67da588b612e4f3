// Debug message channels and the current one.
#include "kestro/src/core/log/fDebugMessageChannel.h"

#include <cstring>

namespace
{
fDebugMessageChannel* g_current = nullptr;
}

fDebugMessageChannel::fDebugMessageChannel(const char* name, int32_t defaultKind) : m_defaultKind(defaultKind)
{
    std::strncpy(m_name, name ? name : "", sizeof m_name - 1);
}

fDebugMessageChannel::~fDebugMessageChannel()
{
    if (g_current == this)
        g_current = nullptr;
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
    return g_current;
}

void fDebugMessageChannel::SetCurrent(fDebugMessageChannel* channel)
{
    g_current = channel;
}
