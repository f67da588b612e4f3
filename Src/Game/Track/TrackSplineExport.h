// The join points of a track selection as the text of a track spline set resource document:
// each item's entry join point, facing into its section. The symbol is written as given.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

namespace Game::TrackLib
{
class TrackSelection;

fStringA ExportSelectionSpline(const TrackSelection& selection, const fStringA& symbol);
} // namespace Game::TrackLib
