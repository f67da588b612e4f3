// The channel list, level setting by name, and the write-line function.
#include "kestro/src/core/log/fLog.h"

#include "kestro/src/platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace
{
// Constant-initialised, so channels registered by any static initialiser find it ready.
constinit fLogChannel* g_head = nullptr;
} // namespace

// "Global" holds the engine's global log level and starts at debug.
fLogLevel g_logGlobal = fLogLevel_Debug;
static fLogChannel g_logGlobal_channelRecord(&g_logGlobal, "Global");
KESTRO_LOG_CHANNEL(g_logKestroCore, "KestroCore");

fLogChannel::fLogChannel(fLogLevel* lvl, const char* channelName) : level(lvl), name(channelName)
{
    if (!g_head)
    {
        g_head = this;
        prevNext = &g_head;
        return;
    }
    next = g_head->next;
    prevNext = &g_head->next;
    if (next)
        next->prevNext = &next;
    g_head->next = this;
}

fLogChannel::~fLogChannel()
{
    // Channels with static storage outlive every reader; unlinking keeps short-lived ones
    // (tests, unloaded modules) from leaving a dangling record behind.
    *prevNext = next;
    if (next)
        next->prevNext = prevNext;
}

fLogChannel* fLogChannelListHead() { return g_head; }

bool fLogLevelFromName(const char* name, fLogLevel* level)
{
    if (!name)
        return false;
    static const struct
    {
        const char* name;
        fLogLevel level;
    } kNames[] = {{"max", fLogLevel_Debug},  {"debug", fLogLevel_Debug}, {"info", fLogLevel_Info},
                  {"warn", fLogLevel_Warn},  {"error", fLogLevel_Error}, {"disabled", fLogLevel_Disabled}};
    for (const auto& entry : kNames)
    {
        if (strcasecmp(name, entry.name) == 0)
        {
            *level = entry.level;
            return true;
        }
    }
    return false;
}

extern "C" bool fLogSetLevel(const char* channel, const char* levelName)
{
    fLogLevel level;
    if (!channel || !fLogLevelFromName(levelName, &level))
        return false;
    if (strcasecmp(channel, "all") == 0)
    {
        for (fLogChannel* c = g_head; c; c = c->next)
            fLogWriteLevel(*c->level, level);
        return true;
    }
    for (fLogChannel* c = g_head; c; c = c->next)
    {
        if (strcasecmp(c->name, channel) == 0)
        {
            fLogWriteLevel(*c->level, level);
            return true;
        }
    }
    return false;
}

extern "C" void fLogSetGlobalLogLevel(fLogLevel level) { fLogWriteLevel(g_logGlobal, level); }

extern "C" fLogLevel fLogGetGlobalLogLevel() { return fLogReadLevel(g_logGlobal); }

void fLogWriteLine(const char* text) { fPlatformDebugOutputLine(text); }

void fLogPrint(const char* channelName, const char* format, ...)
{
    // A buffer of its own: the thread's format scratch may hold one of the arguments.
    char line[2048];
    int used = snprintf(line, sizeof(line), "[%s] ", channelName ? channelName : "");
    if (used < 0 || static_cast<size_t>(used) >= sizeof(line))
        used = 0;
    va_list args;
    va_start(args, format);
    vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
    va_end(args);
    fLogWriteLine(line);
}
