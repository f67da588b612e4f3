// api.scenery of a world's game script set: building groups of placed pieces (their group, grid,
// size, first piece and name token), building part sets, grid regions, the drag-axis point under
// the cursor, the surface snaps, stacking a grid object on the grid props below it and the ray
// search for the prop it may stand on, the vertical grid setting and the alignment and surface
// placement constants. Managers are found on first use. Script thread only; no lock of its own.
#pragma once

#include "Src/Game/Scenery/BuildingPartSet.h"
#include "script/host/binding/LuaAPI.h"

class CameraComponentManager;
class GameEditorServices;
class SceneGraphObjectComponentManager;
class TransformManager;

namespace Game::LuaScript::API
{
class Scenery final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's editor services; null without a world.
    GameEditorServices* Services();
    // What the building part sets this class makes reach of the world: the highlight flags of the
    // pieces' entities and their world transforms. Sets keep it for their lifetime, which the
    // world's own bounds: a set, like the placement parts it names, is of this world.
    class PartSetWorld final : public Game::SceneryLib::Editor::SceneRenderFlags,
                               public Game::SceneryLib::Editor::WorldTransformSource
    {
    public:
        void ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants) override;
        bool GetWorldTransform(EntityID entity, fTransformQ& out) override;
        SceneGraphObjectComponentManager* sceneGraph = nullptr;
        TransformManager* transforms = nullptr;
    };
    PartSetWorld partSetWorld;
    void ResolvePartSetWorld();
    // The world's "Camera" manager; null without it.
    CameraComponentManager* Cameras();
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Scenery, "Game::LuaScript::API::Scenery", nullptr);
