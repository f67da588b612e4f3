// Log channels: one named level per module, all on one process-wide list built by static
// initialisers before the program's entry. Levels include the bits of every lower level, so a
// statement is enabled when the channel's level holds all of the statement level's bits.
#pragma once

#include <atomic>
#include <cstdint>

enum fLogLevel : int32_t
{
    fLogLevel_Disabled = 0,
    fLogLevel_Error = 2,
    fLogLevel_Warn = 6,
    fLogLevel_Info = 14,
    fLogLevel_Debug = 30,
};

// A static record per channel. The list runs as if the channels had registered in the program's
// fixed order (fLogChannelOrder.h), each new one becoming the second element: first the channel
// of lowest rank, then the others from the highest rank down. Channels outside the table rank
// after all of it, in the order they register. Registration never allocates.
struct fLogChannel
{
    fLogChannel(fLogLevel* level, const char* name);
    ~fLogChannel();
    fLogChannel(const fLogChannel&) = delete;
    fLogChannel& operator=(const fLogChannel&) = delete;

    fLogChannel* next = nullptr;
    fLogChannel** prevNext = nullptr;  // the field that points at this record
    fLogLevel* level;
    const char* name;
    uint32_t rank;  // place in the fixed order; channels outside it count in registration order
};

// Head of the channel list (null while no channel is registered).
fLogChannel* fLogChannelListHead();

// Channel levels are written by the console and read by log statements on every thread.
inline fLogLevel fLogReadLevel(const fLogLevel& level)
{
    return std::atomic_ref<fLogLevel>(const_cast<fLogLevel&>(level)).load(std::memory_order_relaxed);
}
inline void fLogWriteLevel(fLogLevel& level, fLogLevel value)
{
    std::atomic_ref<fLogLevel>(level).store(value, std::memory_order_relaxed);
}
inline bool fLogIsEnabled(const fLogLevel& channelLevel, fLogLevel statementLevel)
{
    return (fLogReadLevel(channelLevel) & statementLevel) == statementLevel;
}

// Level names without regard to case: "max" and "debug" 30, "info" 14, "warn" 6, "error" 2,
// "disabled" 0. False for any other name.
bool fLogLevelFromName(const char* name, fLogLevel* level);

// Exported to tools and the console: set a channel's level by name ("all" sets every channel);
// the "Global" channel's level is the global log level.
extern "C" __attribute__((visibility("default"))) bool fLogSetLevel(const char* channel, const char* level);
extern "C" __attribute__((visibility("default"))) void fLogSetGlobalLogLevel(fLogLevel level);
extern "C" __attribute__((visibility("default"))) fLogLevel fLogGetGlobalLogLevel();

// Applies "channel=level" settings separated by ',', ';' or blanks, each through fLogSetLevel
// (developer start-up settings). False when any entry is malformed or names an unknown channel
// or level; the entries that are valid are applied regardless.
bool fLogApplyLevelSettings(const char* settings);

// Writes the text and a line feed to the debugger output.
void fLogWriteLine(const char* text);
// Formats "[channel] text" and writes it as one line; longer texts are cut at 2047 characters.
void fLogPrint(const char* channelName, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a log statement of that level, which also goes to the message hook (fLogHook.h).
void fLogPrintAt(fLogLevel level, const char* channelName, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Declares a module's channel: a level variable (info; debug for "Global") and its record.
#define KESTRO_LOG_CHANNEL(var, name)                 \
    fLogLevel var = fLogLevel_Info;                   \
    static fLogChannel var##_channelRecord(&var, name)
#define KESTRO_LOG_CHANNEL_EXTERN(var) extern fLogLevel var

#if !defined(KESTRO_SHIPPING)
#define KESTRO_LOG_ENABLED 1
#else
#define KESTRO_LOG_ENABLED 0
#endif

#if KESTRO_LOG_ENABLED
#define fLogAt(var, name, lvl, ...)                   \
    do                                                \
    {                                                 \
        if (fLogIsEnabled(var, lvl))                  \
            fLogPrintAt(lvl, name, __VA_ARGS__);      \
    } while (0)
#else
#define fLogAt(var, name, lvl, ...) \
    do                              \
    {                               \
    } while (0)
#endif
#define fLogError(var, name, ...) fLogAt(var, name, fLogLevel_Error, __VA_ARGS__)
#define fLogWarn(var, name, ...) fLogAt(var, name, fLogLevel_Warn, __VA_ARGS__)
#define fLogInfo(var, name, ...) fLogAt(var, name, fLogLevel_Info, __VA_ARGS__)
#define fLogDebug(var, name, ...) fLogAt(var, name, fLogLevel_Debug, __VA_ARGS__)

// The core runtime's own channel.
KESTRO_LOG_CHANNEL_EXTERN(g_logKestroCore);
#define fLogCoreError(...) fLogError(g_logKestroCore, "KestroCore", __VA_ARGS__)
#define fLogCoreWarn(...) fLogWarn(g_logKestroCore, "KestroCore", __VA_ARGS__)
