// Formatted lines for the debug inspector's output.
#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <cstdarg>
#include <cstdio>

void DebugInspectOutput::Printf(DebugInspectOutput* output, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const fStringA text = FormatDebugLine(format, args);
    va_end(args);
    output->AddLine(text);
}

fStringA FormatDebugLine(const char* format, va_list args)
{
    char line[1024];
    const int n = vsnprintf(line, sizeof(line), format, args);
    return n > 0 ? fStringA(line) : fStringA();
}
