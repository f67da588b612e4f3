// What the prop neighbours need of physics: batches of box probes against the physics world's
// bodies, and each entity's static physics object (the one a prop's own probe ignores). Narrow
// so that a brute-force double stands in for the physics world in tests; the program has none yet.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fShapes.h"

#include <cstdint>

namespace Game::SceneryLib
{
class PropNeighbourComponentManager;

// A body as a probe sees it.
struct ProbeBody
{
    EntityID entity = 0;
    fTransformQ transform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    fVector3 size{0.0f, 0.0f, 0.0f, 0.0f};  // full extents
    uint32_t flags = 0;                      // 0x02 out of the world, 0x04 picked up
    const void* object = nullptr;            // the static physics object the body belongs to
};

// One probed prop: its box, the box's world bounds, the object to ignore and where hits go.
struct PropProbeItem
{
    PropNeighbourComponentManager* manager = nullptr;
    uint32_t kind = 2;
    uint32_t flags = 4;
    fVector3 boundsMin, boundsMax;
    fOBB box;
    const void* ignore = nullptr;
    uint32_t listRow = 0;       // the prop's row (its neighbour list)
    void* output = nullptr;     // a one-off probe's own list instead of a row
};

class PropProbeWorld
{
public:
    // Runs every item's probe against the world of the physics world entity and returns when all
    // have run; every body whose box touches an item's bounds goes to
    // PropNeighbourComponentManager::OnProbeHit. Probes may run at once on several threads.
    virtual void RunProbes(EntityID physicsWorld, PropProbeItem* items, uint32_t count) = 0;
    // One probe at once, under the physics world's shared lock.
    virtual void RunProbe(EntityID physicsWorld, PropProbeItem& item) = 0;
    virtual const void* StaticObjectOf(EntityID entity) = 0;

protected:
    ~PropProbeWorld() = default;
};
} // namespace Game::SceneryLib
