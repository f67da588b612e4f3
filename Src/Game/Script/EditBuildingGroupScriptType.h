// The building group container script type: a group's name token, id, members, counts and local
// grid inside one edit, through the group's part operation in its hierarchy. A box holds one
// reference. The type's registration lives with its methods.
#pragma once

#include "Src/Game/Script/EditorScriptBinding.h"

#include <cstdint>

namespace Game::Editors
{
class SceneryNameManager;
}

namespace Game::LuaScript::API::EditorsScript
{
// "<name manager's name>.<id>" (an empty name without a manager), as group containers and name
// tokens give it; the id in decimal as unsigned.
void FormatGroupNameToken(const Game::Editors::SceneryNameManager* names, int32_t groupID, char* out, uint32_t size);
} // namespace Game::LuaScript::API::EditorsScript
