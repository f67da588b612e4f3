// A placement part manager's parts as one line of text (ids, kinds, pieces and where they stand,
// groups and their members), and the same read from a world file's "PlacementPartData" block into
// a manager of its own: what lets a run show that its save holds the pieces it has.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Game::PlacementLib
{
class PlacementPartManager;

// "<id> <what>" per part in id order, joined by "; ": a piece is "<resource> kind <k> at (x, y, z)"
// with " in <group>" when it belongs to one; a group is "group of <members>" (grid members, then
// the others, comma-separated).
fStringA DescribePlacementParts(const PlacementPartManager& parts);

// Loads only the placement parts of the world file at the engine path into a fresh manager (no
// entities, no database) and describes them; false when the file does not load.
bool DescribePlacementPartsInWorldFile(const fStringA& path, fStringA& description, uint64_t& partCount);
} // namespace Game::PlacementLib
