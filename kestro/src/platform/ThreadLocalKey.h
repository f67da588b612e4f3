// Thread-local slots with a release routine run when the owning thread ends (the stand-in for
// fiber-local storage). The routine runs only for threads that stored a non-null value.
#pragma once

#include <cstdint>

using PlatformTlsDestructor = void (*)(void* value);

// A process-wide key; false when the system has no key left.
bool fPlatformTlsAlloc(uint32_t* key, PlatformTlsDestructor destructor);
void fPlatformTlsFree(uint32_t key);
void* fPlatformTlsGet(uint32_t key);
bool fPlatformTlsSet(uint32_t key, void* value);
