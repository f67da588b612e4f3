// api.placement of a world's game script set: placement part ids to entities and back, the load's
// pending placement parts, a part's resource name, the two placement guides, and the preview of
// previewable move operations ("PreviewableMoveOperationToken" boxes, one counted reference
// each). The world's placement part manager and grid channel are found on first use. Script
// thread only; the manager locks itself.
#pragma once

#include "Src/Game/Placement/PreviewableMoveOperation.h"
#include "script/host/binding/LuaAPI.h"

class GridMessageChannel;
namespace Game::PlacementLib
{
class PlacementPartManager;
}

namespace Game::LuaScript::API
{
class Placement final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Null without a world.
    Game::PlacementLib::PlacementPartManager* Parts();
    GridMessageChannel* GridMessages();
};

namespace EditorsScript
{
int CollectPreviewableMoveOperation(Kestro::Lua::lua_State* L);
}
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Placement, "Game::LuaScript::API::Placement", nullptr);
KESTRO_LUA_CLASS(Game::PlacementLib::PreviewableMoveOperation, "PreviewableMoveOperationToken",
                 &Game::LuaScript::API::EditorsScript::CollectPreviewableMoveOperation);
