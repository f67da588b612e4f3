// The particle defaults' start and stop.
#include "render/particles/ParticleDefaults.h"

#include "render/particles/ParticleBlockPool.h"

bool ParticleDefaults::s_started = false;
SymbolHandle ParticleDefaults::s_none;
SymbolHandle ParticleDefaults::s_standard;
ResourceProvider* ParticleDefaults::s_context = nullptr;

bool ParticleDefaults::Start()
{
    if (s_started)
        return true;
    // Every particle of every effect lives in a block of this pool.
    if (!ParticleBlockPool::Create())
        return false;
    s_none = SymbolHandle("ParticleNone");
    s_standard = SymbolHandle("AlphaParticleStandard");
    s_started = true;
    return true;
}

void ParticleDefaults::Stop()
{
    if (!s_started)
        return;
    ParticleBlockPool::Destroy();
    s_none = SymbolHandle();
    s_standard = SymbolHandle();
    s_context = nullptr;
    s_started = false;
}
