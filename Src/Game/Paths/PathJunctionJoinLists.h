// Junction join change lists: when an owner of path joins (ride, shop, entrance, scenery piece) is
// placed, moved or removed, these build the uncommitted change list that makes its join parts
// follow. The base list a caller passes is never changed. Main game thread (editors, scripts).
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "kestro/src/core/kestromath/fRotation.h"

namespace Game::PathsLib
{
class PathChangeList;
class PathJoinPartComponentManager;
using PathChangeListRef = fRefHandle<PathChangeList>;

// The owner's join parts rebuilt at `current` (moved from `previous` when they exist), their old
// parts removed with the one-ended stubs that served them, free ends led to the network. A copy
// of `base` when given, else a new list on the primary path system; null without a primary system.
PathChangeListRef CreateJunctionJoinChangeList(PathJoinPartComponentManager& joins, PathJoinPartSourceRef source,
                                               const fTransformQ& previous, const fTransformQ& current,
                                               PathChangeListRef base);
// The group's committed join parts removed with their stubs: `base` itself when given (its
// removals are made on copies), else a new list on the primary path system.
PathChangeListRef CreateRemoveJunctionJoinChangeList(PathJoinPartComponentManager& joins, EntityID group,
                                                     PathChangeListRef base);
// A part deleted from a copy of the list, then every one-ended spline stub it left behind; the
// list itself when the part is null or the deletion is refused.
PathChangeListRef RemoveJoinPathPartAndStubs(PathPartRef part, PathChangeListRef list);

// Entity-level entry points (the `Paths` script class, the scenery editors): the owner's source is
// looked up in the registry; `entity` gives the current transform (its world transform when a
// source is found, else the identity).
PathChangeListRef GetJunctionJoinChangeListForEntity(PathJoinPartComponentManager& joins, EntityID entity,
                                                     EntityID owner, const fTransformQ& previous);
PathChangeListRef GetRemoveJunctionJoinChangeListForGroupID(PathJoinPartComponentManager& joins, EntityID group);
} // namespace Game::PathsLib
