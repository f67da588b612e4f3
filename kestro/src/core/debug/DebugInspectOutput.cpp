// Formatted lines for the debug inspector's output.
#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <cstdarg>
#include <cstdio>

void DebugInspectOutput::Printf(DebugInspectOutput* output, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fStringA text;
    if (n > 0)
        text = fStringA(line);
    output->AddLine(text);
}
