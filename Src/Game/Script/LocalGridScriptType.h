// The local grid script type: a placement lattice as a value (orientation, origin, cell size).
// Every push is a new copy in a block of the script allocator, freed by the box's __gc; `==`
// compares values. The type's registration lives with its methods.
#pragma once

#include "Src/Game/Script/EditorScriptBinding.h"
