// What the start-up content step makes for every particle effect and the content unload takes
// back: the block pool and the default material names ("ParticleNone" for the layers of effects
// that name no material, "AlphaParticleStandard" the shipped effects' own). Game thread only.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

class ResourceProvider;

class ParticleDefaults
{
public:
    // Start of a live set and Stop of none do nothing.
    static bool Start();
    static void Stop();
    static bool Started() { return s_started; }

    static const SymbolHandle& NoneMaterial() { return s_none; }
    static const SymbolHandle& StandardMaterial() { return s_standard; }
    // Where instances made without a resource context resolve their materials and child
    // effects: the start-up content's context while it lives (null before and after).
    static void SetResourceContext(ResourceProvider* context) { s_context = context; }
    static ResourceProvider* ResourceContext() { return s_context; }

private:
    static bool s_started;
    static SymbolHandle s_none;
    static SymbolHandle s_standard;
    static ResourceProvider* s_context;
};
