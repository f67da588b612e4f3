// The one stop of the containers: operations whose callers write through a returned reference
// cannot report a failed allocation, so they end the process with a clear message instead.
#pragma once

[[noreturn]] void fContainerOutOfMemory(const char* what);
