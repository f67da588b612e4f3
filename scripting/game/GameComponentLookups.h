// The game's component-id lookups: one function per component name, each the id registered
// under that name (any letter case) or -1 when the world has no such component. Script classes,
// path, placement and track code index a world's manager table with them instead of searching
// by name each time.
#pragma once

#include <cstdint>

class ComponentRegistry;
class ComponentManagerSet;
class ComponentManagerBase;

// The game's component names that have a lookup of their own, one X(Name) each.
#define KESTRO_GAME_COMPONENT_NAMES(X) \
    X(PathSystem) \
    X(PathJoinPart) \
    X(CrowdGoal) \
    X(Ride) \
    X(FlatRide) \
    X(StationGuestList) \
    X(GuestOnNavSpline) \
    X(RideStation) \
    X(TrackSection) \
    X(TrackedRide) \
    X(TrackedRideCar) \
    X(TrackedRideTrain) \
    X(TerrainEditor) \
    X(PropNeighbour)

#define KESTRO_GAME_COMPONENT_LOOKUP(Name) int32_t FindComponentId_##Name(const ComponentRegistry& registry);
KESTRO_GAME_COMPONENT_NAMES(KESTRO_GAME_COMPONENT_LOOKUP)
#undef KESTRO_GAME_COMPONENT_LOOKUP

// The set's manager under a looked-up id; null for -1.
ComponentManagerBase* FindManagerById(const ComponentManagerSet& set, int32_t id);

// The set's manager of each looked-up name; null when the set has no registries or no such component.
#define KESTRO_GAME_MANAGER_LOOKUP(Name) ComponentManagerBase* FindGameManager_##Name(const ComponentManagerSet& set);
KESTRO_GAME_COMPONENT_NAMES(KESTRO_GAME_MANAGER_LOOKUP)
#undef KESTRO_GAME_MANAGER_LOOKUP
