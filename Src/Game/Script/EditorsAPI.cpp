// The editors script class: one method, which makes an undo operations hierarchy for the class's
// world and pushes it with one reference of the script's.
#include "Src/Game/Script/EditorsAPI.h"

#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/World/GameEditorServices.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/LocalGrid.h"

#include <new>

using namespace Kestro::Lua;
using Game::Editors::UndoOperationsHierarchy;
using EditorsAPI = Game::LuaScript::API::Editors;

namespace
{
// Makes the one script method of the editors class and registers that class with a Lua state. A
// call finds its object through the binding macro, asks the object's context for the editor
// services, builds a hierarchy on them and returns it as the single result. Without services the
// call returns no value at all, so nothing is built.
int EditorsCreateUndoOperationsHierarchy(lua_State* L)
{
    KESTRO_SCRIPT_METHOD(EditorsAPI, "Game::LuaScript::API::Editors", "CreateUndoOperationsHierarchy");
    GameEditorServices* services = self->Services();
    if (!services)
        return 0;
    // The handle keeps the hierarchy alive across the push, which gets only a raw pointer. Its own
    // hold ends when the method returns.
    fRefHandle<UndoOperationsHierarchy> hierarchy(new (std::nothrow) UndoOperationsHierarchy(services->Services()));
    Game::LuaScript::API::EditorsScript::PushHierarchy(L, hierarchy.Get());
    return 1;
}

const ::LuaScript::MethodEntry kEditorsMethods[] = {
    {"CreateUndoOperationsHierarchy", &EditorsCreateUndoOperationsHierarchy},
};
} // namespace

namespace Game::LuaScript::API
{
void Editors::RegisterModule(LuaStateHandle stateHandle)
{
    // The hierarchy has to be among the types preloaded here, as the method above hands one to
    // scripts.
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Editors>(L);
    ::LuaScript::PreloadModule<UndoOperationsHierarchy>(L);
    ::LuaScript::PreloadModule<Game::Editors::MoveObjectBase>(L);
    ::LuaScript::PreloadModule<Game::Editors::EditBuildingGroup>(L);
    ::LuaScript::PreloadModule<Game::SceneryLib::Editor::BuildingPartSet>(L);
    ::LuaScript::PreloadModule<Game::PlacementLib::LocalGrid>(L);
}

void Editors::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Editors>(L, table, name); }

void Editors::Initialise(ScriptContext* context) { LuaAPI::Initialise(context); }

// Asked of the context at each call and not cached, so there is no pointer to clear when the
// context changes.
GameEditorServices* Editors::Services() { return GameEditorServices::Of(m_context); }
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<EditorsAPI>::Register(lua_State* L)
{
    // The table has to be made before SetMethods, which fills it.
    CreateClassTable<EditorsAPI>(L);
    SetMethods(L, kEditorsMethods);
}
