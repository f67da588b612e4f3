// Unit-test registry and failure reporter.
#include "kestro/src/core/debug/UnitTestRegistry.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/startup/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the self-test records in one linked list and turns the results of checks into a test state
// and log lines. ReportFailure writes to the record that `current` points at, so `current` has to
// be set before a check runs for its result to be kept.
KESTRO_LOG_CHANNEL(g_logTest, "fTest");

namespace
{
// Linux gives the tracing process on the TracerPid line, 0 when there is none; an unreadable
// status file counts as no debugger.
bool DebuggerAttached()
{
    // A tracer is the only debugger there is on this system.
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    long tracer = 0;
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, "TracerPid:", 10) == 0)
            tracer = strtol(line + 10, nullptr, 10);
    fclose(f);
    return tracer != 0;
}
}

UnitTestRegistry& UnitTestRegistry::Get()
{
    // Built on the first call, so load-time initialisers in any source file can register whatever
    // order they run in.
    static UnitTestRegistry registry;
    return registry;
}

void UnitTestRegistry::Register(UnitTestRecord* record)
{
    UnitTestRegistry& registry = Get();
    // The record itself is linked in, not a copy, so it must live as long as the list is used.
    record->next = registry.first;
    registry.first = record;
}

namespace UnitTest
{
bool ReportFailure(bool passed, const char* message)
{
    UnitTestRegistry& registry = UnitTestRegistry::Get();
    if (passed)
    {
        // A pass replaces just the unreported state, so a test that fails one check and passes the
        // next stays failed.
        if (registry.current && registry.current->state == UnitTestRecord::kNotReported)
            registry.current->state = UnitTestRecord::kPassed;
        return registry.current != nullptr;
    }
    if (registry.report)
    {
        if (!registry.suffix.IsEmpty())
        {
            const fStringA text = fStringA::Concat(message, strlen(message), registry.suffix.CStr(), registry.suffix.Length());
            fLogWriteLine(text.CStr());
        }
        else
        {
            fLogWriteLine(message);
        }
    }
    if (registry.current)
        registry.current->state = UnitTestRecord::kFailed;
    const bool attached = DebuggerAttached();
    // The trap comes after the log line and the state change, so both are in place when the
    // debugger stops.
    if (attached && CommandLine::IsInteractive())
        asm volatile("int3");  // the attached debugger breaks in here
    return attached;
}

fStringA FormatFailure(const char* file, uint32_t line, const char* expression)
{
    char text[1024];
    snprintf(text, sizeof(text), "%s(%u) : error : expression not true: %s\n", file, line, expression);
    return fStringA(text);
}
}
