// What the world manager drives: the engine's worlds (their states, the load's stage step,
// activation and deactivation, unloading as a job of their own steps, their per-frame work), and
// the application's factory and listeners of worlds.
#pragma once

#include "kestro/src/core/worlds/World.h"

class WorldFactory
{
public:
    virtual ~WorldFactory() = default;
    virtual World* CreateWorld(const fStringA& name) = 0;
    virtual void DestroyWorld(World* world) = 0;
};

class WorldListener
{
public:
    virtual ~WorldListener() = default;
    virtual void OnWorldCreated(World*) {}
    virtual void OnWorldLoaded(World*) {}
    virtual void OnWorldActivating(World*) {}
    virtual void OnWorldActivated(World*) {}
    virtual void OnWorldInactive(World*) {}
    virtual void OnWorldInactiveLate(World*) {}
    virtual void OnWorldDeactivating(World*) {}
};
