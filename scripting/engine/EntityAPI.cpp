// The entity script class: its methods over the world's entity, prefab and entity-name managers,
// and the compiled-prefab box type.
#include "scripting/engine/EntityAPI.h"

#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PrefabTableReference.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "scripting/engine/EngineScriptServices.h"
#include "script/vm/LuaAux.h"

#include <limits>

using namespace Kestro::Lua;
using Kestro::PrefabRes::Prefab;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using EntityAPI = Kestro::LuaScript::API::Entity;

namespace
{
// Prefixes the methods' error texts. The entity methods here share one pattern: fetch the managers
// cached by Initialise, read the Lua arguments, call the manager, then return the number of
// results pushed.
const char kEntityLabel[] = "EntityAPI";
const char kInvalidPrefabArgument[] =
    "Invalid argument #1: expects a prefab string name, a compiled prefab token, or an uncompiled Lua table.";

// Brings `self` and `ctx` into the enclosing function; the bodies below use both without declaring
// them, so this must stand first in a method.
#define ENTITY_METHOD(method) KESTRO_SCRIPT_METHOD(EntityAPI, kEntityLabel, method)

// The world's managers are needed by every method that queues work or reads names: without a
// world the call raises rather than reading through null.
template <class T>
T* NeedWorld(const ArgumentContext& ctx, T* service)
{
    // Callers dereference the result at once, so this depends on Error raising and never coming
    // back to the return below.
    if (!service)
        LuaScript::Error(ctx.state, "%s: no world is current", ctx.methodName);
    return service;
}

// Present and not nil.
bool Given(const ArgumentContext& ctx, int i)
{
    // Index 0 means the argument was not passed. It has to be ruled out before lua_type, because 0
    // is not a valid stack position.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) != LUA_TNIL;
}

// Hands the script a token that it can pass to the creating and component-adding methods and later
// poll through HaveRequestsCompleted.
int CreateRequestCompletionToken(lua_State* L)
{
    ENTITY_METHOD("CreateRequestCompletionToken");
    lua_pushinteger(L, lua_Integer(NeedWorld(ctx, self->EntityManager())->TakeRequestToken()));
    return 1;
}

int HaveRequestsCompleted(lua_State* L)
{
    ENTITY_METHOD("HaveRequestsCompleted");
    // The token left as a signed Lua integer; the cast back to unsigned restores the same 64 bits,
    // so large values survive the round trip.
    const int64_t token = LuaScript::OptInt64(ctx, 1, 0);
    lua_pushboolean(L, NeedWorld(ctx, self->EntityManager())->HaveRequestsCompleted(uint64_t(token)));
    return 1;
}

// The id exists as soon as the locked section ends, and the components are added to it afterwards,
// outside the lock. Called without arguments, the method returns an entity to which it has added
// nothing.
int CreateEntity(lua_State* L)
{
    ENTITY_METHOD("CreateEntity");
    Entity::EntityManagerImpl* entities = NeedWorld(ctx, self->EntityManager());
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    entities->Lock();
    const EntityID id = entities->CreateEntity();
    entities->Unlock();
    if (ctx.count >= 1)
    {
        const LuaRef table = LuaScript::OptTable(ctx, 1);
        // The choice goes by argument count, not by nil: leaving the token out gives
        // kNoRequestToken, while anything passed in second place goes through OptInt64, whose
        // fallback is 0.
        const int64_t token = ctx.count >= 2 ? LuaScript::OptInt64(ctx, 2, 0) : Prefabs::kNoRequestToken;
        fStringA error;
        if (!prefabs->AddComponentsFromLuaTable(id, table, token, &error))
            LuaScript::Error(L, "%s: %s", "CreateEntity", error.CStr());
    }
    lua_pushinteger(L, lua_Integer(id));
    return 1;
}

int DestroyEntity(lua_State* L)
{
    ENTITY_METHOD("DestroyEntity");
    const EntityID id = LuaScript::RequireEntityID(ctx, 1);
    NeedWorld(ctx, self->EntityManager())->DestroyEntity(id);
    return 0;
}

int AddComponentsToEntity(lua_State* L)
{
    ENTITY_METHOD("AddComponentsToEntity");
    const EntityID id = LuaScript::RequireEntityID(ctx, 1);
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    const LuaRef table = LuaScript::OptTable(ctx, 2);
    const int64_t token = ctx.count >= 3 ? LuaScript::OptInt64(ctx, 3, 0) : Prefabs::kNoRequestToken;
    fStringA error;
    if (!prefabs->AddComponentsFromLuaTable(id, table, token, &error))
        LuaScript::Error(L, "%s: %s", "AddComponentsToEntity", error.CStr());
    return 0;
}

// Collects the whole list into one mask before touching the entity manager, so a bad entry raises
// with nothing queued. A component listed twice sets the same bit, and an empty list still queues
// a request with an untouched mask.
int RemoveComponentsFromEntity(lua_State* L)
{
    ENTITY_METHOD("RemoveComponentsFromEntity");
    const EntityID id = LuaScript::RequireEntityID(ctx, 1);
    Entity::EntityManagerImpl* entities = NeedWorld(ctx, self->EntityManager());
    const ComponentRegistry& components = NeedWorld(ctx, self->Registries())->components;
    const LuaRef list = LuaScript::OptTable(ctx, 2);
    ComponentMask mask;
    const uint64_t length = list.Length();
    for (uint64_t i = 1; i <= length; ++i)
    {
        const LuaRef value = LuaRef::GetIndex(list, int64_t(i));
        // Tests the actual Lua type, so a numeric string such as "12" is refused rather than
        // converted.
        if (value.Type() != LUA_TNUMBER)
            LuaScript::Error(L,
                             "%s: tComponentsSpec keys should be integer component manager ID (from "
                             "LookupComponentManagerID())",
                             "RemoveComponentsFromEntity");
        const int64_t componentId = value.ToInteger();
        // The range check is done in 64 bits, before narrowing: 4294967296 would turn into
        // component 0 as a uint32_t and remove the wrong one. The message prints the narrowed
        // value, so -1 shows up as 4294967295.
        if (componentId < 0 || componentId >= int64_t(components.Count()))
            LuaScript::Error(L, "%s: unknown nComponentManagerID %u", "RemoveComponentsFromEntity",
                             uint32_t(componentId));
        mask.Set(uint32_t(componentId));
    }
    entities->Lock();
    entities->AddRemoveComponentsRequest(id, mask);
    entities->Unlock();
    return 0;
}

// Searches between a minimum and a maximum distance, which default to 1 and the largest uint32_t.
// A search that finds nothing returns no value at all, not a null id.
int FindAncestorEntityProvidingFeature(lua_State* L)
{
    ENTITY_METHOD("FindAncestorEntityProvidingFeature");
    const EntityID id = LuaScript::RequireEntityID(ctx, 1);
    Entity::EntityManagerImpl* entities = NeedWorld(ctx, self->EntityManager());
    const ComponentRegistry& features = NeedWorld(ctx, self->Registries())->features;
    // Read as unsigned and then viewed as signed: 4294967295 becomes -1, fails the test below and
    // is printed as -1.
    const int32_t feature = int32_t(LuaScript::OptUInt32(ctx, 2, 0));
    if (feature < 0 || uint32_t(feature) >= features.Count())
        LuaScript::Error(L, "%s: Out of range feature ID %d", ctx.methodName, feature);
    // Only a missing third argument gives 1. If one is passed and the reader falls back to 0, the
    // next check refuses it.
    const uint32_t minimum = ctx.count >= 3 ? LuaScript::OptUInt32(ctx, 3, 0) : 1;
    if (minimum < 1)
        LuaScript::RaiseAt(L, "FindAncestorEntityProvidingFeature: nMaxDistance out of range. Should be 1..");
    const uint32_t maximum =
        ctx.count >= 4 ? LuaScript::OptUInt32(ctx, 4, 0) : std::numeric_limits<uint32_t>::max();
    if (maximum < 1)
        LuaScript::RaiseAt(L, "FindAncestorEntityProvidingFeature: nMaxDistance out of range. Should be 1..");
    // Equal bounds pass, so 2 and 2 is accepted, while 3 and 2 raises.
    if (minimum > maximum)
        LuaScript::RaiseAt(L, "FindAncestorEntityProvidingFeature: nMinDistance should be <= nMaxDistance");
    const EntityID found = entities->FindAncestorEntityProvidingFeature(id, uint32_t(feature), minimum, maximum);
    if (!found)
        return 0;
    lua_pushinteger(L, lua_Integer(found));
    return 1;
}

// Debug names are not kept: the three methods only check their entity id.
int GetEntityDebugName(lua_State* L)
{
    ENTITY_METHOD("GetEntityDebugName");
    (void)self;
    LuaScript::RequireEntityID(ctx, 1);
    lua_pushstring(L, "");
    return 1;
}

int SetEntityDebugName(lua_State* L)
{
    ENTITY_METHOD("SetEntityDebugName");
    (void)self;
    LuaScript::RequireEntityID(ctx, 1);
    LuaScript::OptString(ctx, 2, nullptr);
    return 0;
}

int ClearEntityDebugName(lua_State* L)
{
    ENTITY_METHOD("ClearEntityDebugName");
    (void)self;
    LuaScript::RequireEntityID(ctx, 1);
    return 0;
}

// Compiles a definition and returns a box around the raw prefab pointer, or no value if
// compilation fails. The box then serves as argument 1 of InstantiatePrefab, InstantiateDesc and
// DestroyPrefab.
int CompilePrefab(lua_State* L)
{
    ENTITY_METHOD("CompilePrefab");
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    LuaRef definition;
    if (ctx.count >= 1)
        definition = LuaRef(LuaRef::FromStack(L, LuaScript::ArgumentIndex(ctx, 1)));
    else
    {
        // A missing definition is turned into a reference to a real nil, so the manager receives a
        // LuaRef bound to this state rather than a default-constructed one.
        lua_pushnil(L);
        LuaRef::Pop(definition, L);
    }
    const char* text = LuaScript::OptString(ctx, 2, nullptr);
    const fStringA name(text ? text : "");
    const Prefab* prefab = prefabs->CompileAnonymousPrefab(definition, name);
    if (!prefab)
        return 0;
    if (!name.IsEmpty())
        prefabs->AddCompiledPrefab(name, prefab);
    // The box holds no reference: DestroyPrefab, not the collector, gives the prefab back.
    LuaScript::PushBoxOf<Prefab>(L, const_cast<Prefab*>(prefab));
    // Needs the new box on top of the stack and leaves it there, which is what makes it the return
    // value.
    self->KeepPrefabBox(L);
    return 1;
}

int DestroyPrefab(lua_State* L)
{
    ENTITY_METHOD("DestroyPrefab");
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    const Prefab* prefab = LuaScript::OptObject<Prefab>(ctx);
    // Also taken for a box that OnWorldDestroyed has emptied, so destroying a prefab after its
    // world has gone does nothing.
    if (!prefab)
        return 0;
    prefabs->DestroyCompiledPrefab(prefab);
    // The box no longer stands for the prefab: a second destroy releases nothing and an instance
    // request with it is refused, instead of reaching a freed prefab.
    if (void** slot = LuaScript::ObjectSlot(L, LuaScript::ArgumentIndex(ctx, 1)))
        *slot = nullptr;
    return 0;
}

int EnumerateRootPrefabs(lua_State* L)
{
    ENTITY_METHOD("EnumerateRootPrefabs");
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    const fStringA filter(LuaScript::OptString(ctx, 1, ""));
    fArray<fStringA> names;
    prefabs->EnumerateRootPrefabs(filter, names);
    lua_createtable(L, int(names.Count()), 0);
    for (uint64_t i = 0; i < names.Count(); ++i)
    {
        // Lua arrays start at 1, so names[0] is stored at key 1. The rawset pops the string and
        // leaves the table on top for the next round.
        lua_pushstring(L, names[i].CStr());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// Argument 1 of the two instance methods: a compiled prefab, a prefab name or a definition table.
void ReadPrefabArgument(const ArgumentContext& ctx, Prefabs::EntityCreateParams& request)
{
    // Fills exactly one of the request's three prefab fields or raises. An emptied box yields no
    // prefab and is neither string nor table, so it ends in the error. Names must be real strings;
    // a number is not converted.
    lua_State* L = ctx.state;
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    if (!index)
        LuaScript::RaiseAt(L, kInvalidPrefabArgument);
    if (const Prefab* prefab = LuaScript::OptObject<Prefab>(ctx))
        request.prefab = prefab;
    else if (lua_type(L, index) == LUA_TSTRING)
        request.prefabName = fStringA(lua_tostring(L, index));
    else if (lua_type(L, index) == LUA_TTABLE)
        request.prefabTable = Prefabs::PrefabTableReference::Create(LuaRef(LuaRef::FromStack(L, index)));
    else
        LuaScript::RaiseAt(L, kInvalidPrefabArgument);
}

// Property values from a table argument; null for anything else. The queue owns them once queued.
Prefabs::PropertyValueSource* ReadPropertyValues(const ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    if (!index || lua_type(ctx.state, index) != LUA_TTABLE)
        return nullptr;
    // Allocated with plain new, so the caller should have no raising step between this call and
    // Queue.
    return new Prefabs::LuaPropertyValues(LuaScript::OptTable(ctx, i));
}

// Last step of both instance methods. The request is released here once queued, so callers must
// not use it afterwards.
EntityID Queue(Prefabs::PrefabManager* prefabs, Prefabs::EntityCreateParams& request)
{
    const EntityID id = prefabs->QueueCreateEntity(request);
    request.Release();
    return id;
}

// Arguments are prefab, entity name, token, transform, parent, local-space flag, property values
// and preassigned id. The optional ones are read first and the prefab after them.
int InstantiatePrefab(lua_State* L)
{
    ENTITY_METHOD("InstantiatePrefab");
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    Prefabs::EntityCreateParams request;
    if (ctx.count == 0)
        LuaScript::RaiseAt(L, kInvalidPrefabArgument);
    const int nameIndex = LuaScript::ArgumentIndex(ctx, 2);
    if (nameIndex && lua_type(L, nameIndex) == LUA_TSTRING)
        request.entityName = fStringA(lua_tostring(L, nameIndex));
    if (Given(ctx, 3))
        request.token = LuaScript::OptInt64(ctx, 3, 0);
    // Either a transform or a parent is enough to mark the request as placed. With nil fourth and
    // a parent fifth, the entity gets the default placement under that parent; with only a
    // transform, the parent is kNoEntity. The sixth argument is ignored when both are absent.
    if (Given(ctx, 4) || Given(ctx, 5))
    {
        // A fourth argument that is no TransformQ leaves the default placement.
        if (const fTransformQ* transform = LuaScript::OptObject<fTransformQ>(ctx, 4))
        {
            request.orientation = transform->orientation;
            request.position = transform->position;
        }
        request.transformParent = Given(ctx, 5) ? EntityID(LuaScript::OptInt64(ctx, 5, 0)) : kNoEntity;
        const int flagIndex = LuaScript::ArgumentIndex(ctx, 6);
        // Omitted or nil means local space. A given value must be the boolean true: passing 1
        // selects false, although Lua itself treats 1 as true.
        request.localSpace = !Given(ctx, 6) || (lua_type(L, flagIndex) == LUA_TBOOLEAN && lua_toboolean(L, flagIndex));
        request.hasTransform = 1;
    }
    if (Given(ctx, 8))
        request.preassignedId = EntityID(LuaScript::OptInt64(ctx, 8, 0));
    // This can still raise, so it runs before the property values are allocated; in the other
    // order an invalid prefab would leak them.
    ReadPrefabArgument(ctx, request);
    request.propertyValues = ReadPropertyValues(ctx, 7);
    lua_pushinteger(L, lua_Integer(Queue(prefabs, request)));
    return 1;
}

// Takes prefab, token, parent and property values, a shorter order than InstantiatePrefab's. A
// parent always implies local space with the default placement, and the id that Queue returns is
// dropped, so the script gets no result.
int InstantiateDesc(lua_State* L)
{
    ENTITY_METHOD("InstantiateDesc");
    Prefabs::PrefabManager* prefabs = NeedWorld(ctx, self->PrefabManager());
    Prefabs::EntityCreateParams request;
    if (Given(ctx, 2))
        request.token = LuaScript::OptInt64(ctx, 2, 0);
    if (Given(ctx, 3))
    {
        request.transformParent = EntityID(LuaScript::OptInt64(ctx, 3, 0));
        request.localSpace = 1;
        request.hasTransform = 1;
    }
    request.descendantsOnly = 1;
    ReadPrefabArgument(ctx, request);
    request.propertyValues = ReadPropertyValues(ctx, 4);
    Queue(prefabs, request);
    return 0;
}

int FindEntityByName(lua_State* L)
{
    ENTITY_METHOD("FindEntityByName");
    EntityNameComponentManager* names = NeedWorld(ctx, self->EntityNames());
    const char* path = LuaScript::OptString(ctx, 1, nullptr);
    if (!path)
        return 0;
    // The text is copied: the reader may have converted a number in place.
    const fStringA text(path);
    // The optional second argument is an entity id handed to the search along with the path; left
    // out, it is 0, the value scripts see as NullEntityID.
    const EntityID found = names->FindEntityByPath(EntityID(LuaScript::OptInt64(ctx, 2, 0)), text.CStr());
    if (!found)
        return 0;
    lua_pushinteger(L, lua_Integer(found));
    return 1;
}

int GetEntityName(lua_State* L)
{
    ENTITY_METHOD("GetEntityName");
    EntityNameComponentManager* names = NeedWorld(ctx, self->EntityNames());
    lua_pushstring(L, names->GetEntityName(EntityID(LuaScript::OptInt64(ctx, 1, 0))));
    return 1;
}

int GetEntityPath(lua_State* L)
{
    ENTITY_METHOD("GetEntityPath");
    EntityNameComponentManager* names = NeedWorld(ctx, self->EntityNames());
    // Held in a local so that the characters stay valid until lua_pushstring has copied them.
    const fStringA path = names->GetEntityPath(EntityID(LuaScript::OptInt64(ctx, 1, 0)));
    lua_pushstring(L, path.CStr());
    return 1;
}

// The names scripts call, installed by Register below. A new method stays out of scripts' reach
// until it has an entry here.
const LuaScript::MethodEntry kEntityMethods[] = {
    {"CreateRequestCompletionToken", &CreateRequestCompletionToken},
    {"HaveRequestsCompleted", &HaveRequestsCompleted},
    {"CreateEntity", &CreateEntity},
    {"DestroyEntity", &DestroyEntity},
    {"AddComponentsToEntity", &AddComponentsToEntity},
    {"RemoveComponentsFromEntity", &RemoveComponentsFromEntity},
    {"FindAncestorEntityProvidingFeature", &FindAncestorEntityProvidingFeature},
    {"GetEntityDebugName", &GetEntityDebugName},
    {"SetEntityDebugName", &SetEntityDebugName},
    {"ClearEntityDebugName", &ClearEntityDebugName},
    {"CompilePrefab", &CompilePrefab},
    {"DestroyPrefab", &DestroyPrefab},
    {"EnumerateRootPrefabs", &EnumerateRootPrefabs},
    {"InstantiatePrefab", &InstantiatePrefab},
    {"InstantiateDesc", &InstantiateDesc},
    {"FindEntityByName", &FindEntityByName},
    {"GetEntityName", &GetEntityName},
    {"GetEntityPath", &GetEntityPath},
};
} // namespace

namespace Kestro::LuaScript::API
{
// Preloads the prefab box type along with the entity class, since CompilePrefab hands out boxes of
// that type.
void Entity::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Entity>(stateHandle->State());
    ::LuaScript::PreloadModule<Prefab>(stateHandle->State());
}

void Entity::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Entity>(L, table, name);
}

Entity::~Entity()
{
    m_prefabBoxes.Release();
}

// Records a box under the current world so that OnWorldDestroyed can empty it. m_prefabBoxes maps
// a world's address to a set whose keys are boxes. The stack ends as it began, with the box on
// top.
void Entity::KeepPrefabBox(lua_State* L)
{
    void* world = Context() ? Context()->FindService(::World::kServiceTypeId) : nullptr;
    if (!world || lua_type(L, -1) != LUA_TUSERDATA)
        return;
    if (!m_prefabBoxes.Impl())
    {
        lua_newtable(L);
        LuaRef::Pop(m_prefabBoxes, L);
    }
    m_prefabBoxes.Push(L);
    lua_pushlightuserdata(L, world);
    // The lookup replaces the key with its value, so the stack is box, outer table, result. A new
    // world gives nil, which is swapped for a fresh set in the same position.
    if (lua_rawget(L, -2) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        // Weak keys: the set must not keep boxes alive, so a box the script has dropped can be
        // collected and vanishes from the set.
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, world);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    // With box, outer table and set on the stack, -3 is the box. It becomes a key with the value
    // true, so recording it twice changes nothing.
    lua_pushvalue(L, -3);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// Empties the boxes still recorded for a world, because scripts may hold them longer than its
// prefabs live. Afterwards DestroyPrefab ignores such a box and the instance methods refuse it.
// The world pointer serves only as a key and is never dereferenced.
void Entity::OnWorldDestroyed(const void* world)
{
    if (!m_prefabBoxes.Impl())
        return;
    lua_State* L = m_prefabBoxes.State();
    m_prefabBoxes.Push(L);
    lua_pushlightuserdata(L, const_cast<void*>(world));
    if (lua_rawget(L, -2) == LUA_TTABLE)
    {
        lua_pushnil(L);
        while (lua_next(L, -2))
        {
            // Drops the value and leaves the key on top, where both the next line and the
            // following lua_next expect it. Writing into the box leaves the set itself unchanged,
            // so the traversal stays valid.
            lua_pop(L, 1);
            if (void** slot = static_cast<void**>(lua_touserdata(L, -1)))
                *slot = nullptr;
        }
    }
    lua_pop(L, 1);
    // Removes the world's entry, so a later world allocated at the same address starts with a set
    // of its own. Assigning nil to an absent key is harmless.
    lua_pushlightuserdata(L, const_cast<void*>(world));
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Caches the world's managers for the methods above. Any of them may end up null, for instance
// without a context; that is tolerated here and raised by NeedWorld when a method is called.
void Entity::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    WorldComponentRegistries* registries = EngineScript::FindService<WorldComponentRegistries>(context);
    m_registries = registries ? registries->registries : nullptr;
    auto* entities = EngineScript::FindService<::Entity::EntityManagerService>(context);
    // The manager is a member of its service, so its address may be formed only once the service
    // has been found.
    m_entityManager = entities ? &entities->impl : nullptr;
    m_prefabManager = EngineScript::FindService<Prefabs::PrefabManager>(context);
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    const int32_t nameId = m_registries ? m_registries->components.FindEntityNameID() : -1;
    // The sign is tested before the cast, since -1 would become index 4294967295. The dynamic_cast
    // also leaves null if the manager under that id is of another type.
    m_entityNames = managers && nameId >= 0 ? dynamic_cast<EntityNameComponentManager*>(managers->Manager(uint32_t(nameId)))
                                            : nullptr;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<Kestro::LuaScript::API::Entity>::Register(lua_State* L)
{
    CreateClassTable<Kestro::LuaScript::API::Entity>(L);
    SetMethods(L, kEntityMethods);
    // Stored on the class table beside the methods, giving scripts a named 0 to use as an entity
    // id.
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "NullEntityID");
}

// The box type gets a class table but no methods: to scripts a compiled prefab is an opaque token
// to pass back to the entity methods.
void LuaScript::ClassInfo<Prefab>::Register(lua_State* L)
{
    CreateClassTable<Prefab>(L);
}
