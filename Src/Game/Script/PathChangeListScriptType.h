// The script type "Game::PathsLib::PathChangeList": a path edit's parts, collisions and checks,
// and its hand-over to the undo system. Its class table is made on the first push of a list.
#pragma once

#include "Src/Game/Script/PathScriptBinding.h"
