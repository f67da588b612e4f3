// The world script class: requests and queries over the world manager, the worlds' script values,
// the world descriptions and Invoke.
#include "scripting/engine/WorldAPI.h"

#include "application/WorldProvider.h"
#include "application/world/WorldManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/worlds/WorldDescription.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/binding/WorldContextScope.h"
#include "script/host/binding/YieldingMethod.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using WorldAPI = Kestro::LuaScript::API::World;

namespace
{
// Lets scripts change and query worlds by name. A typical binding copies its name argument, finds
// the world through the manager, and then either requests a change, raising a Lua error when it is
// refused, or pushes an answer. Two worlds must be kept apart: the active one comes from the
// manager, while the current one comes from the script context, which Invoke replaces for the
// length of a call. The change requests themselves do not wait; Register wraps four of them so
// that they yield, using other methods of the class as their conditions.
const char kWorldLabel[] = "WorldAPI";

#define WORLD_METHOD(method) KESTRO_SCRIPT_METHOD(WorldAPI, kWorldLabel, method)

const char* StatusText(uint32_t state)
{
    // The world's state number indexes this table, so the order must follow those numbers: 0 is
    // loading, 4 is active and 8 is unloaded. A state of 9 or more gives null, and GetStatus then
    // returns nothing.
    static const char* const texts[] = {"loading",      "loaded",   "load aborted", "activating", "active",
                                        "deactivating", "inactive", "unloading",    "unloaded"};
    return state < sizeof texts / sizeof texts[0] ? texts[state] : nullptr;
}

// The name argument, copied: the reader may have turned a number into its text in place.
fStringA ReadName(const ArgumentContext& ctx)
{
    // A missing name and an empty one both come out empty. Deactivate has to tell them apart and
    // so reads its argument itself.
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    return fStringA(name ? name : "");
}

::World* FindNamed(WorldAPI* self, const fStringA& name)
{
    // A world found here also proves that the manager exists. Unload and Activate rely on this
    // when they use the manager after testing only the world.
    return self->Manager() && !name.IsEmpty() ? self->Manager()->FindWorld(name) : nullptr;
}

// The world of the set's context: the active world, or the one Invoke runs for.
::World* CurrentWorld(WorldAPI* self)
{
    // The untyped pointer is first cast to WorldService and only then to World. A direct cast to
    // World would skip any address adjustment between the base and the derived class.
    ScriptContext* context = self->Context();
    return context ? static_cast<::World*>(static_cast<WorldService*>(context->FindService(::World::kServiceTypeId)))
                   : nullptr;
}

// Returns the number of results, not a success flag. A world named Hub gives hub; with no name to
// give, the caller chooses between no result and an empty string.
int PushLowerName(lua_State* L, const ::World* world, bool emptyWhenNone)
{
    const fStringA name = world ? world->Name().ToLower() : fStringA();
    if (name.IsEmpty() && !emptyWhenNone)
        return 0;
    lua_pushstring(L, name.IsEmpty() ? "" : name.CStr());
    return 1;
}

// A held script value, or no result for none or nil.
int PushValueOrNothing(lua_State* L, const LuaRef* value)
{
    // The tests run in this order because a null pointer or a reference without Impl must be ruled
    // out before its value is examined.
    if (!value || !value->Impl() || value->IsNil())
        return 0;
    value->Push(L);
    return 1;
}

int Load(lua_State* L)
{
    WORLD_METHOD("Load");
    const fStringA name = ReadName(ctx);
    // A missing manager or an empty name is refused before LoadWorld is reached, and all refusals
    // raise the same error. With an empty name the text reads "Failed to load world ."
    if (!self->Manager() || name.IsEmpty() || !self->Manager()->LoadWorld(name))
        LuaScript::Error(L, "Failed to load world %s.", name.CStr() ? name.CStr() : "");
    return 0;
}

// Makes the same request as Load but is not wrapped in Register, so it returns at once even in a
// coroutine. A script can follow progress with IsLoaded or GetLoadStatus.
int LoadAsync(lua_State* L)
{
    WORLD_METHOD("LoadAsync");
    const fStringA name = ReadName(ctx);
    if (!self->Manager() || name.IsEmpty() || !self->Manager()->LoadWorld(name))
        LuaScript::Error(L, "Failed to load world %s.", name.CStr() ? name.CStr() : "");
    return 0;
}

// Unlike the other requests, a refusal is an ordinary false and not an error.
int AbortLoad(lua_State* L)
{
    WORLD_METHOD("AbortLoad");
    const fStringA name = ReadName(ctx);
    lua_pushboolean(L, self->Manager() && !name.IsEmpty() && self->Manager()->CancelLoad(name));
    return 1;
}

int Unload(lua_State* L)
{
    WORLD_METHOD("Unload");
    const fStringA name = ReadName(ctx);
    ::World* world = FindNamed(self, name);
    if (!world || !self->Manager()->UnloadWorld(world))
        LuaScript::Error(L, "Failed to unload world %s.", name.CStr() ? name.CStr() : "");
    return 0;
}

// Also serves as the condition the yielding Load and Unload watch, so an unknown name has to
// answer false and not raise: a world may no longer be found once it is unloaded.
int IsLoaded(lua_State* L)
{
    WORLD_METHOD("IsLoaded");
    ::World* world = FindNamed(self, ReadName(ctx));
    lua_pushboolean(L, world && WorldManager::IsWorldLoaded(world));
    return 1;
}

int Activate(lua_State* L)
{
    WORLD_METHOD("Activate");
    const fStringA name = ReadName(ctx);
    const int flagIndex = LuaScript::ArgumentIndex(ctx, 2);
    // Only a real boolean true sets the flag. lua_toboolean alone would also accept 0 or a string,
    // so Activate("hub", 0) passes false. An index of 0 means the argument is absent.
    const bool flag = flagIndex && lua_type(L, flagIndex) == LUA_TBOOLEAN && lua_toboolean(L, flagIndex);
    ::World* world = FindNamed(self, name);
    if (!world || !self->Manager()->ActivateWorld(world, flag))
        LuaScript::Error(L, "Failed to activate world %s.", name.CStr() ? name.CStr() : "");
    return 0;
}

// Without a name this deactivates whatever world is active. An empty name is still a name, finds
// no world and fails.
int Deactivate(lua_State* L)
{
    WORLD_METHOD("Deactivate");
    const char* text = LuaScript::OptString(ctx, 1, nullptr);
    const fStringA name(text ? text : "");
    const char* shown = text ? name.CStr() : "(currently active world)";
    bool accepted = self->Manager() != nullptr;
    // DeactivateWorld takes no world, so a named world must be checked to be the active one first;
    // otherwise the call would deactivate a different world from the one asked for.
    if (accepted && text)
    {
        ::World* world = FindNamed(self, name);
        accepted = world && WorldManager::IsWorldActive(world);
    }
    // Accepted can be true only with a manager, so the call after it never goes through a null
    // pointer.
    if (!accepted || !self->Manager()->DeactivateWorld(true))
        LuaScript::Error(L, "Failed to deactivate world %s.", shown ? shown : "");
    return 0;
}

int IsActive(lua_State* L)
{
    WORLD_METHOD("IsActive");
    ::World* world = FindNamed(self, ReadName(ctx));
    lua_pushboolean(L, world && WorldManager::IsWorldActive(world));
    return 1;
}

// The game's application answers false for every world.
int IsNetworkEnabled(lua_State* L)
{
    WORLD_METHOD("IsNetworkEnabled");
    (void)self;
    lua_pushboolean(L, 0);
    return 1;
}

// Asks the current world, not the active one, so a function run by Invoke learns about the world
// it was invoked for.
int IsShuttingDown(lua_State* L)
{
    WORLD_METHOD("IsShuttingDown");
    ::World* world = CurrentWorld(self);
    lua_pushboolean(L, world && world->IsUnloading());
    return 1;
}

int GetCurrent(lua_State* L)
{
    WORLD_METHOD("GetCurrent");
    // Without a current world there is no result at all, whereas GetActive answers an empty string
    // when no world is active.
    return PushLowerName(L, CurrentWorld(self), false);
}

int GetActive(lua_State* L)
{
    WORLD_METHOD("GetActive");
    return PushLowerName(L, self->Manager() ? self->Manager()->GetActiveWorld() : nullptr, true);
}

int GetActiveState(lua_State* L)
{
    WORLD_METHOD("GetActiveState");
    ::World* world = self->Manager() ? self->Manager()->GetActiveWorld() : nullptr;
    return PushValueOrNothing(L, world ? world->GetScriptData() : nullptr);
}

// Always one result: nil without a current world.
int GetWorldAPIs(lua_State* L)
{
    WORLD_METHOD("GetWorldAPIs");
    ::World* world = CurrentWorld(self);
    // A count of 0 means nothing was pushed, so adding nil here keeps the stack at exactly one
    // result.
    if (!PushValueOrNothing(L, world ? world->GetAPITable() : nullptr))
        lua_pushnil(L);
    return 1;
}

// Reads the current world's data where GetActiveState reads the active world's; the two can differ
// during Invoke. A manager is required even though the world comes from the context.
int GetState(lua_State* L)
{
    WORLD_METHOD("GetState");
    ::World* world = self->Manager() ? CurrentWorld(self) : nullptr;
    return PushValueOrNothing(L, world ? world->GetScriptData() : nullptr);
}

int GetStatus(lua_State* L)
{
    WORLD_METHOD("GetStatus");
    ::World* world = FindNamed(self, ReadName(ctx));
    const char* text = world ? StatusText(world->State()) : nullptr;
    if (!text)
        return 0;
    lua_pushstring(L, text);
    return 1;
}

// Passes the name and not a world, so it can also answer for a world that FindNamed would not
// find.
int GetLoadStatus(lua_State* L)
{
    WORLD_METHOD("GetLoadStatus");
    const fStringA name = ReadName(ctx);
    const uint32_t status =
        self->Manager() && !name.IsEmpty() ? self->Manager()->GetWorldStatus(name) : uint32_t(WorldManager::kNotPresent);
    lua_pushinteger(L, status);
    return 1;
}

// The yielding Activate and Deactivate wait on this. It takes no name, so they wait for all of the
// manager's work, not just their own world's. No manager counts as idle, which keeps such a wait
// from hanging.
int IsManagerIdle(lua_State* L)
{
    WORLD_METHOD("IsManagerIdle");
    lua_pushboolean(L, !self->Manager() || self->Manager()->IsIdle());
    return 1;
}

// Without a filter every description's name is listed, as with the empty filter.
int GetValidWorldNames(lua_State* L)
{
    WORLD_METHOD("GetValidWorldNames");
    const char* filter = LuaScript::OptString(ctx, 1, "");
    fArray<fStringA> names;
    if (self->Descriptions())
        self->Descriptions()->FindWorlds(names, filter);
    // Created even without a description provider, so scripts can loop over the result without a
    // nil check.
    lua_createtable(L, int(names.Count()), 0);
    for (uint64_t i = 0; i < names.Count(); ++i)
    {
        lua_pushstring(L, names[i].CStr());
        // Lua sequences start at 1, so names[0] goes to index 1. The call pops the string and
        // leaves the table on top.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

int GetScript(lua_State* L)
{
    WORLD_METHOD("GetScript");
    ::World* world = FindNamed(self, ReadName(ctx));
    WorldScript* script = world ? world->GetWorldScript() : nullptr;
    LuaRef value;
    if (!script || !script->GetTable(value))
        return 0;
    return PushValueOrNothing(L, &value);
}

// A found world's services as a set's context while Invoke runs: its table, and its resource
// context as the scripts' resource service.
class InvokedWorld final : public ScriptContext, public ScriptResourceService
{
public:
    explicit InvokedWorld(::World* world) : m_world(world) {}
    void* FindService(uint32_t typeId) override
    {
        // The cast picks the ScriptResourceService base explicitly. This class has two bases, and
        // a caller turning the untyped pointer back into that type needs the address of that base,
        // which may differ from this.
        if (typeId == ScriptResourceService::kTypeId)
            return static_cast<ScriptResourceService*>(this);
        return m_world->GetServiceTable().Get(typeId);
    }
    ResourceSet* GetResourceSet() override { return m_world->GetResourceContext(); }

private:
    ::World* m_world;
};

// Returns true once the function has run and false when the world cannot be used. The function's
// own results are dropped.
int Invoke(lua_State* L)
{
    WORLD_METHOD("Invoke");
    const fStringA name = ReadName(ctx);
    LuaRef function = LuaScript::OptFunction(ctx, 2);
    ::World* world = FindNamed(self, name);
    // A world whose table lacks its own world service is refused as well: CurrentWorld would find
    // nothing while the function runs.
    if (!world || world->GetServiceTable().Get(::World::kServiceTypeId) == nullptr)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    {
        // The scope ends, and both contexts come back, also when the function raises.
        InvokedWorld registry(world);
        // Declared after the registry so that it is destroyed first, while the registry it points
        // to still exists.
        WorldContextScope scope(self->Owner(), &registry, world->GetResourceContext());
        const int base = lua_gettop(L);
        function.Push(L);
        // The stack slot now keeps the function alive, so the reference can go before the call.
        function.Release();
        ::LuaScript::CallMultRet(L, 0);
        // The call may leave any number of results; cutting back to the base removes them all
        // before the single boolean is pushed.
        lua_settop(L, base);
    }
    lua_pushboolean(L, 1);
    return 1;
}

// Reads the description, so the world need not be loaded. Entries a with flag 1 and b with flag 0
// give a = true and b = false: a false entry is listed, while a nil one is not in the description.
int GetGPDataResources(lua_State* L)
{
    WORLD_METHOD("GetGPDataResources");
    const fStringA name = ReadName(ctx);
    const auto* description =
        self->Manager() ? static_cast<const WorldDescRecord*>(self->Manager()->FindWorldDescription(name)) : nullptr;
    if (!description)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, int(description->gameplayDataCount));
    for (uint32_t i = 0; i < description->gameplayDataCount; ++i)
    {
        const WorldDescGameplayDataRecord& entry = description->gameplayData[i];
        // lua_setfield needs a key string, so an unnamed entry cannot be stored.
        if (!entry.name)
            continue;
        lua_pushboolean(L, entry.flag != 0);
        lua_setfield(L, -2, entry.name);
    }
    return 1;
}

// Must contain the four methods that get wrapped and the conditions IsLoaded and IsManagerIdle,
// since this table is set before the wrappers are bound.
const LuaScript::MethodEntry kWorldMethods[] = {
    {"Load", &Load},
    {"LoadAsync", &LoadAsync},
    {"AbortLoad", &AbortLoad},
    {"Unload", &Unload},
    {"IsLoaded", &IsLoaded},
    {"Activate", &Activate},
    {"Deactivate", &Deactivate},
    {"IsActive", &IsActive},
    {"IsNetworkEnabled", &IsNetworkEnabled},
    {"IsShuttingDown", &IsShuttingDown},
    {"GetCurrent", &GetCurrent},
    {"GetActive", &GetActive},
    {"GetActiveState", &GetActiveState},
    {"GetWorldAPIs", &GetWorldAPIs},
    {"GetState", &GetState},
    {"GetStatus", &GetStatus},
    {"GetLoadStatus", &GetLoadStatus},
    {"IsManagerIdle", &IsManagerIdle},
    {"GetValidWorldNames", &GetValidWorldNames},
};

// After the yielding wrappers, which need the methods they wrap in the table already.
const LuaScript::MethodEntry kWorldLateMethods[] = {
    {"GetScript", &GetScript},
    {"Invoke", &Invoke},
    {"GetGPDataResources", &GetGPDataResources},
};

// GetLoadStatus passes the manager's number on unchanged, so these values have to agree with the
// manager's own.
const LuaScript::IntegerConstant kLoadStatusConstants[] = {
    {"LoadStatus_Loaded", 0}, {"LoadStatus_Fail", 1},      {"LoadStatus_Pending", 2},
    {"LoadStatus_Aborted", 3}, {"LoadStatus_NotLoaded", 4},
};
} // namespace

namespace Kestro::LuaScript::API
{
// Any link from the owner to the application view may be missing, and then both pointers become
// null, which also clears those of an earlier owner. The base call comes first and keeps the owner
// that Invoke later uses for its scope.
void World::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    m_worldManager = view ? view->GetWorldManager() : nullptr;
    m_descriptions = view ? view->GetWorldDescriptionProvider() : nullptr;
}

void World::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<World>(stateHandle->State());
}

void World::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<World>(L, table, name);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<WorldAPI>::Register(lua_State* L)
{
    CreateClassTable<WorldAPI>(L);
    SetIntegerConstants(L, kLoadStatusConstants);
    SetMethods(L, kWorldMethods);
    // Load and Unload both watch IsLoaded, but in different argument places, because one finishes
    // with the world loaded and the other with it gone. Activate and Deactivate wait for the
    // manager to become idle instead.
    BindYieldingMethodOnTop(L, "Load", nullptr, false, "IsLoaded");
    BindYieldingMethodOnTop(L, "Unload", "IsLoaded", false, nullptr);
    BindYieldingMethodOnTop(L, "Activate", nullptr, false, "IsManagerIdle");
    BindYieldingMethodOnTop(L, "Deactivate", nullptr, false, "IsManagerIdle");
    SetMethods(L, kWorldLateMethods);
}
