// The building part set script type: the building tools' selection of pieces by placement part
// id, with its highlight, edit state and measures. A box holds one reference; `==` compares the
// sets' contents. The type's registration lives with its methods.
#pragma once

#include "Src/Game/Script/EditorScriptBinding.h"
