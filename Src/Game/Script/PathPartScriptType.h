// The script type "Game::PathsLib::IPathPart": sixteen read-only queries of a path part. Its class
// table is made on the first push of a part into a state (PathScriptBinding.h declares the type).
#pragma once

#include "Src/Game/Script/PathScriptBinding.h"
