// Debug message channels: a named channel passes each message to the link sets linked to it,
// newest first, then gives a message of kind 0 the channel's default kind. One channel is the
// current one, which the frame links its listeners to.
#pragma once

#include "kestro/src/core/linkset/fLinkSet.h"
#include "kestro/src/core/log/fLog.h"

#include <cstdint>

struct fDebugMessage
{
    int32_t kind = 0;
    int32_t level = 0;  // a cumulative log level value: errors 2, warnings 6, ...
    const char* text = nullptr;
};

class fDebugMessageChannel : public fLinkTarget
{
public:
    fDebugMessageChannel(const char* name, int32_t defaultKind);
    ~fDebugMessageChannel();

    // Listeners (link sets) receive the message as the notification's data.
    void Send(fDebugMessage& message);
    const char* Name() const { return m_name; }
    int32_t DefaultKind() const { return m_defaultKind; }

    static fDebugMessageChannel* Current();
    // The thread that makes a channel current is the only one that sends log messages to it.
    static void SetCurrent(fDebugMessageChannel* channel);
    // The log's message hook: a log line of that level as a message of kind 0 to the current
    // channel, when called on the thread that made it current; nothing otherwise.
    static void SendLogMessage(fLogLevel level, const char* text);

private:
    char m_name[32] = {};
    int32_t m_defaultKind;
};
