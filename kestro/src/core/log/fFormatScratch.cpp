// Allocation-free formatting into the thread context's scratch buffer.
#include "kestro/src/core/log/fFormatScratch.h"

#include "kestro/src/core/threads/ThreadContext.h"

#include <cstdarg>
#include <cstdio>

// Formats into a buffer the calling thread reuses, so the next call overwrites the returned text
// and no argument may point into an earlier result.
const char* fFormatScratch(const char* format, ...)
{
    char* buffer = fGetThreadContext().formatScratch;
    va_list args;
    va_start(args, format);
    if (vsnprintf(buffer, ThreadContext::kFormatScratchSize, format ? format : "", args) < 0)
        buffer[0] = '\0';
    va_end(args);
    buffer[ThreadContext::kFormatScratchSize - 1] = '\0';
    return buffer;
}
