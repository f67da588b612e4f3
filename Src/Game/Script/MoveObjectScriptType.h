// The move object script type: the transform, style and membership methods every move object
// kind answers, and its placement on surfaces and local grids. Boxes hold no reference: the
// hierarchy that made a move object holds it, and a script must keep the hierarchy while it uses
// its move objects. The type's registration lives with its methods.
#pragma once

#include "Src/Game/Script/EditorScriptBinding.h"

namespace Game::Editors
{
class MoveObjectBase;
}
namespace Game::PlacementLib
{
struct LocalGrid;
}

namespace Game::LuaScript::API::EditorsScript
{
// The object's transform snapped onto the grid by its grid alignment style (0 and 2 by corners,
// 1 by the cell corners of its centre, anything else unchanged).
fTransformQ SnappedToGrid(const Game::Editors::MoveObjectBase& object, const Game::PlacementLib::LocalGrid& grid,
                          const fTransformQ& transform);
// A grid in which the object already stands snapped: its heading, a corner of its box (its
// position for style 1) shifted back by what snapping would move, and its cell size.
Game::PlacementLib::LocalGrid CalculateLocalGridOf(const Game::Editors::MoveObjectBase& object);
} // namespace Game::LuaScript::API::EditorsScript
