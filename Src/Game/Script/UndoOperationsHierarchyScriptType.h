// The undo operations hierarchy script type: the edit's full undo change list and cash delta, move
// objects of new, edited and cloned scenery parts and of composites over a building part set, and
// group containers. A box holds one reference; the type's registration lives with its methods.
#pragma once

#include "Src/Game/Script/EditorScriptBinding.h"
