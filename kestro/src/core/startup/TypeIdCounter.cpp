// Type-id families and the djb2 type-name hash.
#include "kestro/src/core/startup/TypeIdCounter.h"

#include "kestro/src/core/threads/fCriticalSection.h"

// Hands out run-time ids by advancing one shared counter per family, and hashes type names. The
// counters are constant-initialised, so a static initialiser in another source file can take an id
// whatever order the initialisers run in.
constinit TypeIdCounter32 g_worldServiceIdCounter;
constinit TypeIdCounter32 g_interfaceIdCounter;
constinit TypeIdCounter32 g_animationKindIdCounter;
constinit TypeIdCounter32 g_propDataKindIdCounter;
constinit TypeIdCounter64 g_eventListenerTypeIdCounters[kEventListenerFamilies];
constinit TransformFlagCounter g_transformFlagCounter;

uint64_t TypeIdCounter64::Take()
{
    int64_t seen = m_value.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen` with the current value, so the next attempt never hands out
    // a number another thread took.
    while (!m_value.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
        fSpinBackoff(32);
    return static_cast<uint64_t>(seen + 1);
}

uint64_t TransformFlagCounter::TakeBit()
{
    int64_t seen = m_value.load(std::memory_order_relaxed);
    while (!m_value.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
        fSpinBackoff(32);
    // The old value picks the bit: the first client gets bit 0, and the 65th (64 % 64 = 0) shares
    // that bit.
    return uint64_t(1) << (static_cast<uint64_t>(seen) % 64);
}

uint32_t fTypeNameHash(const char* name)
{
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        hash = hash * 33 + *p;
    return hash;
}
