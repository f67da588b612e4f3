// Thread-local slots over pthread keys.
#include "kestro/src/platform/ThreadLocalKey.h"

#include <pthread.h>

// Wraps pthread keys as plain 32-bit integers: a key comes from a successful allocation, is cast
// back for each pthread call, and must not be used once freed.
static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "pthread keys must fit the engine's 32-bit key");

bool fPlatformTlsAlloc(uint32_t* key, PlatformTlsDestructor destructor)
{
    pthread_key_t k;
    if (!key || pthread_key_create(&k, destructor) != 0)
        return false;
    *key = static_cast<uint32_t>(k);
    return true;
}

// Deleting a key runs no destructors, so values threads still hold must be released beforehand.
void fPlatformTlsFree(uint32_t key) { pthread_key_delete(static_cast<pthread_key_t>(key)); }

void* fPlatformTlsGet(uint32_t key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

bool fPlatformTlsSet(uint32_t key, void* value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0;
}
