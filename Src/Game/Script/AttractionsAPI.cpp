// The attractions script class: queries and requests on the world's attraction open states.
#include "Src/Game/Script/AttractionsAPI.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using AttractionsAPI = Game::LuaScript::API::Attractions;
using Game::Guests::AttractionOpenStateComponentManager;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;

namespace
{
// Exposes attraction open states to Lua as one class table of constants and methods. Each method
// enters through EnterAttractions, which reads the entity argument and asks the script object for
// its manager. Two templates turn manager member functions into plain Lua functions, and the
// method table pairs these with their script names. The manager is looked up on first need and
// cached until Initialise runs again, so calls made before it exists must cope with null.
const char kAttractionsClass[] = "Game::LuaScript::API::Attractions";

using AttractionQuery = bool (AttractionOpenStateComponentManager::*)(EntityID) const;
using AttractionChange = void (AttractionOpenStateComponentManager::*)(EntityID);

// The world's manager and the entity of argument 1 after the object (0 when it does not convert).
AttractionOpenStateComponentManager* EnterAttractions(lua_State* L, const char* method, EntityID& entity)
{
    CallFrame frame;
    ArgumentContext ctx;
    AttractionsAPI* self = LuaScript::EnterMethodOf<AttractionsAPI>(L, frame, ctx, kAttractionsClass, method);
    entity = EntityID(LuaScript::OptInt64(ctx, 1, 0));
    return self->Manager();
}

// The member function is a template argument, so every query becomes its own plain Lua function
// with no upvalue. Without a manager the answer is false for all of them, so a false IsClosed does
// not prove that the attraction is open.
template <AttractionQuery Query>
int AttractionsQuery(lua_State* L)
{
    EntityID entity = 0;
    AttractionOpenStateComponentManager* states = EnterAttractions(L, "Query", entity);
    lua_pushboolean(L, states && (states->*Query)(entity));
    return 1;
}

// Returns nothing to the script; without a manager the request is dropped silently.
template <AttractionChange Change>
int AttractionsChange(lua_State* L)
{
    EntityID entity = 0;
    if (AttractionOpenStateComponentManager* states = EnterAttractions(L, "Change", entity))
        (states->*Change)(entity);
    return 0;
}

int AttractionsRequestedState(lua_State* L)
{
    EntityID entity = 0;
    AttractionOpenStateComponentManager* states = EnterAttractions(L, "GetPlayerRequestedOpenState", entity);
    // Scripts get 0 when there is no manager, the same number whichever entity they ask about.
    lua_pushinteger(L, states ? states->GetPlayerRequestedOpenState(entity) : 0);
    return 1;
}

using OpenStates = AttractionOpenStateComponentManager;
// Register walks this array by its size, so it has no null end entry and must not be passed to
// luaL_setfuncs as it is. The template must fit the member: const functions returning bool go
// through AttractionsQuery, the changing ones through AttractionsChange.
const luaL_Reg kAttractionsMethods[] = {
    {"IsOpen", &AttractionsQuery<&OpenStates::IsOpen>},
    {"IsTesting", &AttractionsQuery<&OpenStates::IsTesting>},
    {"IsClosed", &AttractionsQuery<&OpenStates::IsClosed>},
    {"OpenAttraction", &AttractionsChange<&OpenStates::OpenAttraction>},
    {"TestAttraction", &AttractionsChange<&OpenStates::TestAttraction>},
    {"CloseAttraction", &AttractionsChange<&OpenStates::CloseAttraction>},
    {"AddNoOpenReason", &AttractionsChange<&OpenStates::AddNoOpenReason>},
    {"RemoveNoOpenReason", &AttractionsChange<&OpenStates::RemoveNoOpenReason>},
    {"AddNoTestingReason", &AttractionsChange<&OpenStates::AddNoTestingReason>},
    {"RemoveNoTestingReason", &AttractionsChange<&OpenStates::RemoveNoTestingReason>},
    {"AddNoGuestsReason", &AttractionsChange<&OpenStates::AddNoGuestsReason>},
    {"RemoveNoGuestsReason", &AttractionsChange<&OpenStates::RemoveNoGuestsReason>},
    {"CanBeOpened", &AttractionsQuery<&OpenStates::CanBeOpened>},
    {"CanBeTested", &AttractionsQuery<&OpenStates::CanBeTested>},
    {"GetPlayerRequestedOpenState", &AttractionsRequestedState},
};
} // namespace

namespace Game::LuaScript::API
{
void Attractions::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Attractions>(stateHandle->State());
}

void Attractions::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Attractions>(L, table, name);
}

void Attractions::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // Both cache fields are reset together, since a pointer found through an earlier context must
    // not serve the new one, and a leftover m_resolved would stop Manager from searching.
    m_openStates = nullptr;
    m_resolved = false;
}

AttractionOpenStateComponentManager* Attractions::Manager()
{
    if (m_resolved || !m_context)
        return m_openStates;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("AttractionOpenState")) : nullptr;
    // Only a found manager ends the search, so a manager registered later is still picked up by
    // the next call. If the found one has another type, the cast gives null and that null is
    // cached.
    if (found)
    {
        m_openStates = dynamic_cast<AttractionOpenStateComponentManager*>(found);
        m_resolved = true;
    }
    return m_openStates;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<AttractionsAPI>::Register(lua_State* L)
{
    CreateClassTable<AttractionsAPI>(L);
    const struct
    {
        const char* name;
        lua_Integer value;
    } constants[] = {{"AttractionClosed", Game::Guests::kAttractionClosed},
                     {"AttractionTesting", Game::Guests::kAttractionTesting},
                     {"AttractionOpen", Game::Guests::kAttractionOpen}};
    // The class table is on top of the stack here. Pushing a value moves it to -2, and
    // lua_setfield pops the value again, so each round leaves the stack as it was.
    for (const auto& c : constants)
    {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    // Methods share the table with the constants and are written after them, so a method with a
    // constant's name would replace it.
    for (const luaL_Reg& method : kAttractionsMethods)
    {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
