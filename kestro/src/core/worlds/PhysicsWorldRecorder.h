// The "PhysicsWorld" component until the physics runtime exists: it knows which entities carry a
// physics world and records the bodies other managers add to each one (nothing is simulated).
// Bodies are kept by address; their owners take them out before they go. Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

// What other managers need of the physics worlds.
class PhysicsWorldLookup
{
public:
    // False when the entity carries no physics world; adding a body twice keeps one entry.
    virtual bool AddBody(EntityID world, const void* body) = 0;
    // False when the entity carries no physics world or the body is not in it.
    virtual bool RemoveBody(EntityID world, const void* body) = 0;
    // Takes a body that is going away out of every world.
    virtual void ForgetBody(const void* body) = 0;
    // How many worlds hold the body.
    virtual uint32_t WorldsHolding(const void* body) const = 0;

protected:
    ~PhysicsWorldLookup() = default;
};

class PhysicsWorldRecorder final : public ComponentManagerBase, public PhysicsWorldLookup
{
public:
    PhysicsWorldRecorder() : ComponentManagerBase(fStringA("PhysicsWorld")) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override { m_worlds.Clear(); }
    int64_t GetSpecSize() const override { return 0; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddBody(EntityID world, const void* body) override;
    bool RemoveBody(EntityID world, const void* body) override;
    void ForgetBody(const void* body) override;
    uint32_t WorldsHolding(const void* body) const override;
    // The bodies recorded for the world, or null when the entity carries none.
    const fArray<const void*>* Bodies(EntityID world) const { return m_worlds.Find(world); }

private:
    fHashMap<EntityID, fArray<const void*>> m_worlds;
};
