// The one global state of the platform client: the Context exists exactly while the library is
// initialised. Telemetry may run on any thread and takes the recursive critical section; the
// transfer set, request pool and record store belong to the thread that pumps.
#pragma once
#include "ClientMemory.h"

#include <curl/curl.h>

namespace ovp {

struct Context {
    MallocFn malloc;
    ReallocFn realloc;
    FreeFn free;
    CURLM* multi;
    uint64_t digest;
    uint64_t appId;
    ovp_span appVersion;
};

// Null while not initialised. Read without the lock by the pumping thread, which is also the
// thread that initialises and tears down.
Context* CurrentContext();

// The library's recursive critical section (created at load, never destroyed while loaded).
void EnterCriticalSection();
void LeaveCriticalSection();

class CriticalSectionLock {
public:
    CriticalSectionLock() { EnterCriticalSection(); }
    ~CriticalSectionLock() { LeaveCriticalSection(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
};

// Wall-clock seconds since 1970, from the host's clock when one is installed (tests).
int64_t WallSeconds();
// Milliseconds since boot.
uint64_t MonotonicMs();

} // namespace ovp
