// The component-manager script class: name and id lookups, the four Configure_ declarations over
// a manager's feature masks, and feature activation for an entity.
#include "scripting/engine/ComponentManagerAPI.h"

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "scripting/engine/EngineScriptServices.h"
#include "script/vm/LuaAux.h"

#include <cstring>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using ComponentManagerAPI = Kestro::LuaScript::API::ComponentManager;

namespace
{
// Lets scripts translate between names and ids in the current world's registries and, while a
// manager is configuring, declare the features it provides or requires. Initialise takes the
// registries and the manager set from the context's services, and either may end up null. Every
// script method therefore passes through NeedRegistries, directly or by way of ReadManagerId,
// before it uses them. The four Configure_ methods share Configure and hand it only their message
// texts and a Declaration.
const char kComponentManagerLabel[] = "ComponentManagerAPI";

// The method bodies use ctx and self without declaring them; this macro brings both into scope, so
// it has to stand first in each method.
#define COMPONENT_MANAGER_METHOD(method) KESTRO_SCRIPT_METHOD(ComponentManagerAPI, kComponentManagerLabel, method)

// Tests both pointers although it returns only one, so a caller that gets past it can use
// Registries() and Managers() without a null test. This relies on Error not returning.
ComponentRegistries* NeedRegistries(const ArgumentContext& ctx, ComponentManagerAPI* self)
{
    if (!self->Registries() || !self->Managers())
        LuaScript::Error(ctx.state, "%s: no world is current", ctx.methodName);
    return self->Registries();
}

// An id that reads negative as a signed number raises the out-of-range text, one at or above the
// count the method's unknown-manager text.
uint32_t ReadManagerId(const ArgumentContext& ctx, ComponentManagerAPI* self, const char* unknownText)
{
    const uint32_t id = LuaScript::OptUInt32(ctx, 1, 0);
    // An id of 0xFFFFFFFF fails here as -1. The sign test precedes NeedRegistries, so such an id
    // is reported even when no world is current.
    if (int32_t(id) < 0)
        LuaScript::Error(ctx.state, "%s: Out of range component ID %d", ctx.methodName, int32_t(id));
    // unknownText serves as the format string with the id as its single argument, so it must hold
    // exactly one %u.
    if (id >= NeedRegistries(ctx, self)->components.Count())
        LuaScript::Error(ctx.state, unknownText, id);
    return id;
}

// A negative id means the name was not found. Returning no value at all keeps that case apart from
// id 0, which is valid.
int ReturnId(lua_State* L, int32_t id)
{
    if (id < 0)
        return 0;
    lua_pushinteger(L, id);
    return 1;
}

int LookupComponentManagerID(lua_State* L)
{
    COMPONENT_MANAGER_METHOD("LookupComponentManagerID");
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    // A null name becomes empty text, so the registry is always handed a real string.
    return ReturnId(L, NeedRegistries(ctx, self)->components.FindIdByName(name ? name : ""));
}

int GetComponentManagerNameFromID(lua_State* L)
{
    COMPONENT_MANAGER_METHOD("GetComponentManagerNameFromID");
    const ComponentRegistry& components = NeedRegistries(ctx, self)->components;
    const int32_t id = int32_t(LuaScript::OptUInt32(ctx, 1, 0));
    if (id < 0)
        LuaScript::Error(L, "%s: Out of range component ID %d", "GetComponentManagerNameFromID", id);
    // An id past the end returns nothing here, whereas GetFeatureNameFromID raises an error for
    // it.
    if (uint32_t(id) >= components.Count())
        return 0;
    // Lua makes its own copy of the text, so the script's string does not depend on the registry's
    // storage.
    lua_pushstring(L, components.NameOf(uint32_t(id)).CStr());
    return 1;
}

int LookupFeatureID(lua_State* L)
{
    COMPONENT_MANAGER_METHOD("LookupFeatureID");
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    return ReturnId(L, NeedRegistries(ctx, self)->features.FindIdByName(name ? name : ""));
}

int GetFeatureNameFromID(lua_State* L)
{
    COMPONENT_MANAGER_METHOD("GetFeatureNameFromID");
    const ComponentRegistry& features = NeedRegistries(ctx, self)->features;
    const int32_t id = int32_t(LuaScript::OptUInt32(ctx, 1, 0));
    if (id < 0 || uint32_t(id) >= features.Count())
        LuaScript::Error(L, "%s: Out of range feature ID %d", "GetFeatureNameFromID", id);
    lua_pushstring(L, features.NameOf(uint32_t(id)).CStr());
    return 1;
}

int ActivateFeatureForEntity(lua_State* L)
{
    COMPONENT_MANAGER_METHOD("ActivateFeatureForEntity");
    const uint32_t managerId = ReadManagerId(ctx, self, "ActivateFeatureForEntity(): unknown component manager ID %u");
    const EntityID entity = LuaScript::RequireEntityID(ctx, 2);
    const int32_t feature = int32_t(LuaScript::OptUInt32(ctx, 3, 0));
    // ReadManagerId has already been through NeedRegistries, so Registries() is not null here.
    // With 3 features registered, ids 0 to 2 pass and 3 raises.
    if (feature < 0 || uint32_t(feature) >= self->Registries()->features.Count())
        LuaScript::Error(L, "%s: Out of range feature ID %d", "ActivateFeaturesForEntity", feature);
    // An id within the registry's count may still have no manager in the set; the call then does
    // nothing and returns normally.
    if (ComponentManagerBase* manager = self->Managers()->Manager(managerId))
        manager->ActivateFeatureForEntity(entity, uint32_t(feature));
    return 0;
}

// The options a Configure_ method reads: each name and where its value goes.
struct FeatureOption
{
    const char* name;
    // Must point to a bool that already holds its default, because an absent key writes nothing.
    bool* value;
};

// Absent keys (or no table) read false; a present value that is not a boolean fails with
// "<name> is not a boolean".
bool ReadFeatureOptions(const ArgumentContext& ctx, const FeatureOption* options, int count, fStringA& error)
{
    // With no third argument the flags keep the values the caller gave them, and this counts as
    // success.
    if (ctx.count < 3)
        return true;
    lua_State* L = ctx.state;
    const LuaRef table = LuaScript::OptTable(ctx, 3);
    for (int i = 0; i < count; ++i)
    {
        table.Push(L);
        lua_getfield(L, -1, options[i].name);
        const int type = lua_type(L, -1);
        if (type == LUA_TBOOLEAN)
            *options[i].value = lua_toboolean(L, -1);
        // Drops the value and the table together, so each pass starts at the same stack height and
        // the failure return leaves nothing behind. The type was saved above because the value is
        // gone after this.
        lua_pop(L, 2);
        if (type != LUA_TNIL && type != LUA_TBOOLEAN)
        {
            // 17 is the length of the literal beside it and has to change with it.
            error = fStringA::Concat(options[i].name, std::strlen(options[i].name), " is not a boolean", 17);
            return false;
        }
    }
    return true;
}

// Chooses in Configure both the option keys that are read and the manager call that records the
// feature, so a new value needs a case in both switches.
enum class Declaration
{
    Provided,
    Required,
    RequiredOnAnotherEntity,
};

// unknownManager is a format taking the manager id; failure takes the manager id, the feature name
// and the reason, in that order. outsideConfigure is printed as plain text and takes no arguments.
struct ConfigureTexts
{
    const char* method;
    const char* unknownManager;
    const char* outsideConfigure;
    const char* failure;
};

// The manager id, the configuring state and the options are all checked before FindOrRegister, so
// a call that fails on any of them adds no feature name to the registry.
int Configure(lua_State* L, const ConfigureTexts& texts, Declaration declaration)
{
    COMPONENT_MANAGER_METHOD(texts.method);
    const uint32_t managerId = ReadManagerId(ctx, self, texts.unknownManager);
    const char* nameText = LuaScript::OptString(ctx, 2, nullptr);
    const fStringA name(nameText ? nameText : "");
    ComponentManagerBase* manager = self->Managers()->Manager(managerId);
    if (!manager || !manager->IsConfiguring())
        LuaScript::Error(L, "%s", texts.outsideConfigure);

    // Both start false because an absent key leaves them untouched. What each one means depends on
    // the declaration chosen below.
    bool first = false, second = false;
    FeatureOption options[2];
    // Only Provided fills the second entry; for the others the count keeps the reader away from
    // its unset name and pointer.
    int optionCount = 1;
    switch (declaration)
    {
    case Declaration::Provided:
        options[0] = {"MultipleImplementations", &first};
        options[1] = {"ActivatedManuallyAfterComponentAdded", &second};
        optionCount = 2;
        break;
    case Declaration::Required:
        options[0] = {"MustFeatureBeActivatedPriorToComponentBeingAdded", &first};
        break;
    case Declaration::RequiredOnAnotherEntity:
        options[0] = {"CheckOtherEntityProvidesFeature", &first};
        break;
    }
    fStringA error;
    if (!ReadFeatureOptions(ctx, options, optionCount, error))
        LuaScript::Error(L, texts.failure, managerId, name.CStr(), error.CStr());

    // A registry that refuses a new name (every id of the masks in use) changes no mask.
    ComponentRegistry& features = self->Registries()->features;
    const uint32_t feature = features.FindOrRegister(name);
    if (feature == ComponentRegistry::kInvalidId)
        LuaScript::Error(L, texts.failure, managerId, name.CStr(), "no feature id left for a new feature");
    switch (declaration)
    {
    case Declaration::Provided:
        manager->AddProvidedFeature(feature, first, second ? 1 : 0);
        break;
    case Declaration::Required:
        manager->AddRequiredFeature(feature, first);
        break;
    case Declaration::RequiredOnAnotherEntity:
        manager->AddRequiredFeatureOnAnotherEntity(feature, first);
        break;
    }
    // The script gets the feature's id whether the name was already known or has just been
    // registered.
    lua_pushinteger(L, lua_Integer(feature));
    return 1;
}

int Configure_AddFeatureProvided(lua_State* L)
{
    static const ConfigureTexts texts{
        "Configure_AddFeatureProvided", "Configure_AddFeatureProvided(): unknown component manager ID %u",
        "Configure_AddFeatureProvided(): should only be called in component manager's Configure() method",
        "Configure_AddFeatureProvided(%u, %s, ...): %s"};
    return Configure(L, texts, Declaration::Provided);
}

int Configure_AddFeatureRequired(lua_State* L)
{
    static const ConfigureTexts texts{
        "Configure_AddFeatureRequired", "Configure_AddFeatureRequired(): unknown component manager ID %u",
        "Configure_AddFeatureRequired(): should only be called in component manager's Configure() method",
        "Configure_AddFeatureRequired(%u, %s, ...): %s"};
    return Configure(L, texts, Declaration::Required);
}

// Takes the same path as Configure_AddFeatureRequired, with the same option key and the same
// manager call; only the message texts differ.
int Configure_AddFeatureRequiredOptional(lua_State* L)
{
    static const ConfigureTexts texts{
        "Configure_AddFeatureRequiredOptional",
        "Configure_AddFeatureRequiredOptional(): unknown component manager ID %u",
        "Configure_AddFeatureRequiredOptional(): should only be called in component manager's Configure() method",
        "Configure_AddFeatureRequiredOptional(%u, %s, ...): %s"};
    return Configure(L, texts, Declaration::Required);
}

int Configure_AddFeatureRequiredOnAnotherEntity(lua_State* L)
{
    static const ConfigureTexts texts{
        "Configure_AddFeatureRequiredOnAnotherEntity",
        "Configure_AddFeatureRequiredOnAnotherEntity(): unknown component manager ID %u",
        "Configure_AddFeatureRequiredOnAnotherEntity(): should only be called in component manager's Configure() "
        "method",
        "Configure_AddFeatureRequiredOnAnotherEntity(%u, %s, ...): %s"};
    return Configure(L, texts, Declaration::RequiredOnAnotherEntity);
}

// The names are the ones scripts call. There is no end marker, so SetMethods has to learn the
// length from the array type, and the table must reach it as an array rather than a pointer.
const LuaScript::MethodEntry kComponentManagerMethods[] = {
    {"LookupComponentManagerID", &LookupComponentManagerID},
    {"GetComponentManagerNameFromID", &GetComponentManagerNameFromID},
    {"LookupFeatureID", &LookupFeatureID},
    {"GetFeatureNameFromID", &GetFeatureNameFromID},
    {"ActivateFeatureForEntity", &ActivateFeatureForEntity},
    {"Configure_AddFeatureProvided", &Configure_AddFeatureProvided},
    {"Configure_AddFeatureRequired", &Configure_AddFeatureRequired},
    {"Configure_AddFeatureRequiredOptional", &Configure_AddFeatureRequiredOptional},
    {"Configure_AddFeatureRequiredOnAnotherEntity", &Configure_AddFeatureRequiredOnAnotherEntity},
};
} // namespace

namespace Kestro::LuaScript::API
{
void ComponentManager::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<ComponentManager>(stateHandle->State());
}

void ComponentManager::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<ComponentManager>(L, table, name);
}

void ComponentManager::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // The service is a wrapper around the registries and may be absent, so it is tested before
    // being opened. A missing service raises nothing here; the script sees the error at its first
    // method call, from NeedRegistries.
    WorldComponentRegistries* registries = EngineScript::FindService<WorldComponentRegistries>(context);
    m_registries = registries ? registries->registries : nullptr;
    m_managers = EngineScript::FindService<ComponentManagerSet>(context);
}
} // namespace Kestro::LuaScript::API

// The class table has to be created first, since SetMethods receives only the state and the
// entries to add.
void LuaScript::ClassInfo<Kestro::LuaScript::API::ComponentManager>::Register(lua_State* L)
{
    CreateClassTable<Kestro::LuaScript::API::ComponentManager>(L);
    SetMethods(L, kComponentManagerMethods);
}
