// The simple-effect test of a loaded particle effect definition and its instance construction.
#include "render/particles/ParticleEffectDef.h"

#include "render/particles/ParticleInstanceInterface.h"

// Chooses between a simple and a full instance for an effect. IsSimple passes only effects free of
// colliders, force fields, events, prewarming, child effects, collisions and the other features
// tested here. It caches the answer in the definition, so changes made to those fields after the
// first call go unnoticed.
bool ParticleEffectDef::IsSimple()
{
    if (simple.simpleKnown)
        return simple.simpleCache != 0;
    bool result = directory.colliderCount == 0 && directory.forceFieldCount == 0 && spaceMode == 0 && !(prewarmTime > 0.0f);
    for (uint16_t e = 0; result && e < emitterCount; ++e)
        result = emitters[e].eventCount == 0;
    const ParticleStreamDef* streams = Streams();
    for (uint32_t s = 0; result && s < directory.streamCount; ++s)
    {
        const ParticleTypeDef& type = *streams[s].type;
        result = !type.deathEffectName && !type.deathEffect && !type.impactEffectName && !type.impactEffect && !type.trailEffectName &&
                 !type.trailEffect && type.collisionMode == 0 && type.keepColour == 0;
    }
    simple.simpleCache = result ? 1 : 0;
    simple.simpleKnown = 1;
    return result;
}

ParticleInstanceInterface* ParticleEffectDef::CreateInstance(frParticleRenderer* renderer, ResourceContext* context)
{
    if (!contents)
        return nullptr;
    const ParticleInstanceFactory& factory = ParticleInstanceFactory::Get();
    const ParticleInstanceFactory::Create create = IsSimple() ? factory.simple : factory.full;
    // Null also comes back when the chosen factory entry was never set, so callers must expect it.
    return create ? create(renderer, this, context) : nullptr;
}
