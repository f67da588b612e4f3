// Out-of-memory stop shared by the containers that cannot return a failure.
#include "kestro/src/core/containers/fContainerFatal.h"

#include <cstdio>
#include <cstdlib>

void fContainerOutOfMemory(const char* what)
{
    // Debug output goes to standard error; the process cannot continue without the block.
    std::fprintf(stderr, "Kestro fatal: out of memory in %s\n", what);
    std::fflush(stderr);
    std::abort();
}
