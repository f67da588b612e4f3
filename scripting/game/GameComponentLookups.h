// The game's component-id lookups: one function per component name, each the id registered
// under that name (any letter case) or -1 when the world has no such component. Script classes,
// path, placement and track code index a world's manager table with them instead of searching
// by name each time.
#pragma once

#include <cstdint>

class ComponentRegistry;
class ComponentManagerSet;
class ComponentManagerBase;

#define KESTRO_GAME_COMPONENT_LOOKUP(Name) int32_t FindComponentId_##Name(const ComponentRegistry& registry);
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

// The set's manager under a looked-up id; null for -1.
ComponentManagerBase* FindManagerById(const ComponentManagerSet& set, int32_t id);
