// The channel list, level setting by name, and the write-line function.
#include "kestro/src/core/log/fLog.h"

#include "kestro/src/core/log/fLogChannelOrder.h"
#include "kestro/src/core/log/fLogHook.h"

#include "kestro/src/platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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

namespace
{
// Ranks of channels outside the fixed order: after all of it, in registration order.
constinit uint32_t g_nextUnranked = kLogChannelOrderCount;

uint32_t RankOf(const char* name)
{
    // A name that two channels share takes its next rank in the table for each registration.
    uint32_t occurrence = 0;
    for (fLogChannel* c = g_head; c; c = c->next)
        if (c->rank < kLogChannelOrderCount && name && strcmp(c->name, name) == 0)
            ++occurrence;
    const uint32_t rank = fLogChannelRank(name, occurrence);
    return rank != kLogChannelUnranked ? rank : g_nextUnranked++;
}

void LinkAfter(fLogChannel** prevNext, fLogChannel* record)
{
    record->next = *prevNext;
    record->prevNext = prevNext;
    if (record->next)
        record->next->prevNext = &record->next;
    *prevNext = record;
}

void Unlink(fLogChannel* record)
{
    *record->prevNext = record->next;
    if (record->next)
        record->next->prevNext = record->prevNext;
    record->next = nullptr;
}

// Behind the head the list runs from the highest rank down.
void InsertBehindHead(fLogChannel* record)
{
    fLogChannel** link = &g_head->next;
    while (*link && (*link)->rank > record->rank)
        link = &(*link)->next;
    LinkAfter(link, record);
}
} // namespace

fLogChannel::fLogChannel(fLogLevel* lvl, const char* channelName) : level(lvl), name(channelName), rank(RankOf(channelName))
{
    if (!g_head)
    {
        LinkAfter(&g_head, this);
        return;
    }
    if (rank < g_head->rank)
    {
        // The channel first in the fixed order heads the list; the former head moves to its
        // place among the others.
        fLogChannel* former = g_head;
        fLogChannel* rest = former->next;
        former->next = nullptr;
        g_head = nullptr;
        LinkAfter(&g_head, this);
        next = rest;
        if (rest)
            rest->prevNext = &next;
        InsertBehindHead(former);
        return;
    }
    InsertBehindHead(this);
}

fLogChannel::~fLogChannel()
{
    // Channels with static storage outlive every reader; unlinking keeps short-lived ones
    // (tests, unloaded modules) from leaving a dangling record behind.
    const bool wasHead = prevNext == &g_head;
    Unlink(this);
    if (!wasHead || !g_head)
        return;
    // The channel of lowest rank heads the list again.
    fLogChannel* lowest = g_head;
    for (fLogChannel* c = g_head; c; c = c->next)
        if (c->rank < lowest->rank)
            lowest = c;
    if (lowest == g_head)
        return;
    Unlink(lowest);
    LinkAfter(&g_head, lowest);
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

bool fLogApplyLevelSettings(const char* settings)
{
    if (!settings)
        return true;
    bool allApplied = true;
    const char* p = settings;
    while (*p)
    {
        while (*p == ',' || *p == ';' || *p == ' ' || *p == '\t')
            ++p;
        const char* begin = p;
        while (*p && *p != ',' && *p != ';' && *p != ' ' && *p != '\t')
            ++p;
        const size_t length = static_cast<size_t>(p - begin);
        if (length == 0)
            continue;
        char entry[256];
        const char* equals = static_cast<const char*>(memchr(begin, '=', length));
        if (length >= sizeof(entry) || !equals)
        {
            allApplied = false;
            continue;
        }
        memcpy(entry, begin, length);
        entry[length] = '\0';
        entry[equals - begin] = '\0';
        if (!fLogSetLevel(entry, entry + (equals - begin) + 1))
            allApplied = false;
    }
    return allApplied;
}

void fLogWriteLine(const char* text) { fPlatformDebugOutputLine(text); }

namespace
{
std::atomic<fLogMessageHook> g_messageHook{nullptr};

// A buffer of its own: the thread's format scratch may hold one of the arguments.
void FormatLine(char (&line)[2048], const char* channelName, const char* format, va_list args)
{
    int used = snprintf(line, sizeof(line), "[%s] ", channelName ? channelName : "");
    if (used < 0 || static_cast<size_t>(used) >= sizeof(line))
        used = 0;
    vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
}
} // namespace

void fLogPrint(const char* channelName, const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    FormatLine(line, channelName, format, args);
    va_end(args);
    fLogWriteLine(line);
}

void fLogPrintAt(fLogLevel level, const char* channelName, const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    FormatLine(line, channelName, format, args);
    va_end(args);
    fLogWriteLine(line);
    if (fLogMessageHook hook = g_messageHook.load(std::memory_order_acquire))
        hook(level, line);
}

fLogMessageHook fLogSetMessageHook(fLogMessageHook hook)
{
    return g_messageHook.exchange(hook, std::memory_order_acq_rel);
}
