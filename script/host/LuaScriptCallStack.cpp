// Call-stack dumps of script threads: one line per call level, for stack traces, the crash
// report's script section and the coroutine console command. Reads the holders' lists only.
#include "script/host/LuaScript.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaStateHolder.h"

#include <cstdio>
#include <cstring>

using namespace Kestro::Lua;

namespace
{
// Walks the call levels of script threads and turns them into text, one line per level.
// AppendCallStack does the walk for a single thread; the two bulk functions run it over the main
// state of each listed holder, or over the registered coroutines, and add headings. Coroutine
// dumps go to the given string, or line by line to the log through WriteLines when there is none.
const char* StatusName(lua_State* thread)
{
    switch (lua_status(thread))
    {
    case LUA_OK: return "Normal";
    case LUA_YIELD: return "Yielded";
    default: return "Error";
    }
}

// The 1024-byte buffer bounds one call to 1023 characters. Longer text is cut there, a trailing
// newline included, and a formatting error appends nothing.
void AppendFormatted(fStringA& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatted(fStringA& out, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.AppendChars(line, static_cast<uint64_t>(n) < sizeof line ? n : sizeof line - 1);
}

} // namespace

namespace LuaScript
{
// Empty lines are dropped, so "a\n\nb" gives two log lines. The last line needs no newline, and
// null text writes nothing.
void WriteLines(const fStringA& text)
{
    const char* p = text.CStr();
    while (p && *p)
    {
        const char* end = std::strchr(p, '\n');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > 0)
        {
            fStringA line;
            line.AppendChars(p, n);
            fLogWriteLine(line.CStr());
        }
        p = end ? end + 1 : p + n;
    }
}
// Returns false, with out untouched, when the thread has no active call level, as for a coroutine
// that has finished.
bool AppendCallStack(lua_State* thread, fStringA& out)
{
    lua_Debug ar;
    int level = 0;
    for (; lua_getstack(thread, level, &ar); ++level)
    {
        if (!lua_getinfo(thread, "Sln", &ar))
            continue;
        const bool fromResource = ar.source && ar.source[0] == '@';
        AppendFormatted(out, "LUA[%d]%s(%d): %s %s: %s\n", level, fromResource ? ar.source : "@ANON",
                        ar.currentline, ar.namewhat ? ar.namewhat : "", ar.name ? ar.name : "?",
                        fromResource ? "" : ar.short_src);
    }
    return level > 0;
}

void AppendAllCallStacks(fStringA* out)
{
    for (LuaStateHolder* h = LuaStateHolder::First(); h; h = h->Next())
    {
        if (!h->State())
            continue;
        fStringA stack;
        const bool any = AppendCallStack(h->State(), stack);
        if (!out)
            continue;
        out->AppendCString("Lua Callstack:\n");
        if (any)
            out->Append(stack);
        else
            out->AppendCString("(callstack not available)");
        out->AppendCString("\n");
    }
}

void AppendCoroutineCallStacks(fStringA* out)
{
    for (LuaStateHolder* h = LuaStateHolder::First(); h; h = h->Next())
    {
        // A copy: dumping must not be disturbed by threads that leave the list meanwhile.
        fArray<lua_State*> threads(h->RegisteredThreads());
        for (uint64_t i = 0; i < threads.Count(); ++i)
        {
            lua_State* t = threads[i];
            // Compares pointers only, so a thread that has left the list is skipped before
            // anything reads through t.
            if (!h->IsRegistered(t))
                continue;
            fStringA stack;
            if (!AppendCallStack(t, stack))
                continue;
            fStringA header;
            // The number is the position in the copied list, so skipped threads leave gaps in the
            // numbering.
            AppendFormatted(header, "Lua Coroutine %u (%s):\n", static_cast<unsigned>(i), StatusName(t));
            if (out)
            {
                out->Append(header);
                out->Append(stack);
                out->AppendCString("\n");
            }
            else
            {
                WriteLines(header);
                WriteLines(stack);
            }
        }
    }
}
} // namespace LuaScript
