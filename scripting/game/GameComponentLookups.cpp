// Component-id lookups by name; the train manager's component is registered as "TrackedRideTrain".
#include "scripting/game/GameComponentLookups.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"

#define KESTRO_GAME_COMPONENT_LOOKUP(Name)                                   \
    int32_t FindComponentId_##Name(const ComponentRegistry& registry)       \
    {                                                                        \
        return registry.FindIdByName(fStringA(#Name));                       \
    }
KESTRO_GAME_COMPONENT_LOOKUP(PathSystem)
KESTRO_GAME_COMPONENT_LOOKUP(PathJoinPart)
KESTRO_GAME_COMPONENT_LOOKUP(CrowdGoal)
KESTRO_GAME_COMPONENT_LOOKUP(Ride)
KESTRO_GAME_COMPONENT_LOOKUP(FlatRide)
KESTRO_GAME_COMPONENT_LOOKUP(StationGuestList)
KESTRO_GAME_COMPONENT_LOOKUP(GuestOnNavSpline)
KESTRO_GAME_COMPONENT_LOOKUP(RideStation)
KESTRO_GAME_COMPONENT_LOOKUP(TrackSection)
KESTRO_GAME_COMPONENT_LOOKUP(TrackedRide)
KESTRO_GAME_COMPONENT_LOOKUP(TrackedRideCar)
KESTRO_GAME_COMPONENT_LOOKUP(TrackedRideTrain)
KESTRO_GAME_COMPONENT_LOOKUP(TerrainEditor)
KESTRO_GAME_COMPONENT_LOOKUP(PropNeighbour)
#undef KESTRO_GAME_COMPONENT_LOOKUP

ComponentManagerBase* FindManagerById(const ComponentManagerSet& set, int32_t id)
{
    return id < 0 ? nullptr : set.Manager(uint32_t(id));
}
