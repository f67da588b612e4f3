// The content script class: pack queries over the application's content manager, and the
// resources of an asset package's context grouped by type.
#include "scripting/engine/ContentAPI.h"

#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "render/models/frModelResources.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/EngineScriptServices.h"
#include "script/vm/LuaAux.h"

#include <cstring>
#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using ContentAPI = Kestro::LuaScript::API::Content;
using Resource::ContentFolderManager;

// Named, so the method names stay apart from the other classes' in one unity batch.
namespace ContentMethods
{
namespace
{
const char kContentLabel[] = "Content";
const char kNullEntity[] = "Enum: Null nEntityID (0) specified, specify nil if no entity is required";

// Opens the script methods below and declares the self and ctx their bodies use: the bound Content
// object and the arguments of the call. It has to be the first statement, before an argument is
// read.
#define CONTENT_METHOD(method) KESTRO_SCRIPT_METHOD(ContentAPI, kContentLabel, method)

// Returns 1, the number of results Lua is told to take from the stack, so a method can end in
// return PushBool(...).
int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// The optional entity of EnumResources and GetModelStats: absent or nil is 0; otherwise an exact
// integer other than 0.
uint64_t EntityArgument(const ArgumentContext& ctx)
{
    // ArgumentIndex gives 0 for an argument that was not passed, which is tested before the stack
    // is asked for a type.
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    if (!index || lua_isnil(ctx.state, index))
        return 0;
    int exact = 0;
    // The flag tells a real 0 from a failed conversion. 2.5 or a table clears it and raises, as an
    // explicit 0 does, so a returned 0 can only mean that no entity was given. A negative integer
    // passes with its bits unchanged: an id with the top bit set reaches scripts as a negative
    // number.
    const lua_Integer id = lua_tointegerx(ctx.state, index, &exact);
    if (!exact || id == 0)
        LuaScript::RaiseAt(ctx.state, kNullEntity);
    return uint64_t(id);
}

// The entity's package with a reference held for the scope; none without a world.
class HeldPackage
{
public:
    // The reference is taken right after the lookup and given back by the destructor. Without a
    // provider or a package the object is empty, and both Context() and the destructor allow for
    // that.
    HeldPackage(Resource::AssetPackageProvider* provider, uint64_t entity)
        : m_package(provider ? provider->FindForEntity(EntityID(entity)) : nullptr)
    {
        if (m_package)
            m_package->AddRef();
    }
    ~HeldPackage()
    {
        if (m_package)
            m_package->Release();
    }
    // A copy would release the one reference a second time.
    HeldPackage(const HeldPackage&) = delete;
    HeldPackage& operator=(const HeldPackage&) = delete;
    // The context belongs to the held package, so use it only while this object is in scope.
    ResourceContext* Context() const { return m_package ? m_package->Context() : nullptr; }

private:
    Resource::AssetPackage* m_package;
};

int CountAvailablePacks(lua_State* L)
{
    CONTENT_METHOD("CountAvailablePacks");
    lua_pushinteger(L, self->ContentManager() ? self->ContentManager()->CountAvailablePacks() : 0);
    return 1;
}

// Returns a Lua array of pack ids; without a content manager it is an empty table, not nil. The
// pack at C++ index 0 lands at Lua index 1.
int GetAvailablePacks(lua_State* L)
{
    CONTENT_METHOD("GetAvailablePacks");
    fArray<uint32_t> ids;
    if (self->ContentManager())
        self->ContentManager()->GetAvailablePacks(ids);
    lua_createtable(L, int(ids.Count()), 0);
    for (uint64_t i = 0; i < ids.Count(); ++i)
    {
        lua_pushinteger(L, ids[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// The id is read as unsigned and handed on as a signed value with the same bits, so 4294967295 is
// looked up as -1. A call without an argument asks for id 0.
int FindIsAvailable(lua_State* L)
{
    CONTENT_METHOD("FindIsAvailable");
    const uint32_t id = LuaScript::OptUInt32(ctx, 1, 0);
    return PushBool(L, self->ContentManager() && self->ContentManager()->FindIsAvailable(int32_t(id)));
}

int HasContentLoaded(lua_State* L)
{
    CONTENT_METHOD("HasContentLoaded");
    return PushBool(L, self->ContentManager() && self->ContentManager()->HasContentLoaded());
}

// Goes through the application view, not the content manager as its neighbours do. Without an
// owner or a view the call does nothing, and the script gets no result either way.
int RequestContentLoad(lua_State* L)
{
    CONTENT_METHOD("RequestContentLoad");
    ScriptAPIOwner* owner = self->Owner() ? self->Owner()->GetOwner() : nullptr;
    if (ScriptApplicationView* application = owner ? owner->GetApplicationView() : nullptr)
        application->RequestContentLoad();
    return 0;
}

int IsAnyDlcCorrupt(lua_State* L)
{
    CONTENT_METHOD("IsAnyDlcCorrupt");
    return PushBool(L, self->ContentManager() && self->ContentManager()->IsAnyDlcCorrupt());
}

// Argument 1 picks the enumeration user and counts only as a Lua number from 0 to 3. With 2 the
// mode is 2; with 7, with the string "2" or with nothing it stays kNoEnumerationUser, and the
// enumeration starts all the same.
int StartEnumerateDLC(lua_State* L)
{
    CONTENT_METHOD("StartEnumerateDLC");
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    uint32_t mode = ContentFolderManager::kNoEnumerationUser;
    if (index && lua_type(L, index) == LUA_TNUMBER)
    {
        const uint32_t value = LuaScript::OptUInt32(ctx, 1, mode);
        if (value <= 3)
            mode = value;
    }
    if (self->ContentManager())
        self->ContentManager()->StartEnumerateDLC(mode);
    return 0;
}

int IsDLCEnumerateThreadRunning(lua_State* L)
{
    CONTENT_METHOD("IsDLCEnumerateThreadRunning");
    return PushBool(L, self->ContentManager() && self->ContentManager()->IsDLCEnumerateThreadRunning());
}

int IsPendingDLC(lua_State* L)
{
    CONTENT_METHOD("IsPendingDLC");
    return PushBool(L, self->ContentManager() && self->ContentManager()->IsPendingDLC());
}

int LoadPendingDLC(lua_State* L)
{
    CONTENT_METHOD("LoadPendingDLC");
    if (self->ContentManager())
        self->ContentManager()->LoadPendingDLC();
    return 0;
}

// False is also the answer when there is no content manager, so it does not prove that a pack is
// missing.
int AreAllDLCPacksAvailable(lua_State* L)
{
    CONTENT_METHOD("AreAllDLCPacksAvailable");
    return PushBool(L, self->ContentManager() && self->ContentManager()->AreAllDLCPacksAvailable());
}

// A missing manager or a null name gives a string, not nil, so scripts can use the result as text
// without a check.
int GetLanguageName(lua_State* L)
{
    CONTENT_METHOD("GetLanguageName");
    const char* name = self->ContentManager() ? self->ContentManager()->GetLanguageName() : nullptr;
    lua_pushstring(L, name ? name : "");
    return 1;
}

int GetRegionName(lua_State* L)
{
    CONTENT_METHOD("GetRegionName");
    const char* name = self->ContentManager() ? self->ContentManager()->GetRegionName() : nullptr;
    lua_pushstring(L, name ? name : "");
    return 1;
}

// Arguments are the entity, a type list separated by semicolons and a name filter.
// "model2;texture" keeps resources of either type. The result maps a type name to an array of
// resource names, and a type with no accepted resource has no key.
int EnumResources(lua_State* L)
{
    CONTENT_METHOD("EnumResources");
    const uint64_t entity = EntityArgument(ctx);
    fArray<fStringA> types;
    const int typesIndex = LuaScript::ArgumentIndex(ctx, 2);
    if (typesIndex && !lua_isnil(L, typesIndex))
        types = fStringA(LuaScript::OptString(ctx, 2, "")).Split(';');
    const int filterIndex = LuaScript::ArgumentIndex(ctx, 3);
    fStringA filter;
    if (filterIndex && !lua_isnil(L, filterIndex))
        filter = fStringA(LuaScript::OptString(ctx, 3, ""));
    Kestro::LuaScript::API::ResourceFilter visitor(static_cast<fArray<fStringA>&&>(types), filter);
    {
        // The inner scope drops the package reference as soon as the visit ends. The tables below
        // are built from the visitor's own strings, so the package is not held while Lua
        // allocates.
        HeldPackage package(self->PackageProvider(), entity);
        if (ResourceContext* context = package.Context())
            context->EnumerateResources(visitor, fStringA());
    }
    // Both sizes are only hints for Lua's allocation. The outer table is keyed by type name, hence
    // the second size; the inner ones are arrays, hence the first.
    lua_createtable(L, 0, int(visitor.Result().Size()));
    for (const auto& type : visitor.Result())
    {
        lua_pushstring(L, type.key.CStr() ? type.key.CStr() : "");
        lua_createtable(L, int(type.value.Size()), 0);
        lua_Integer n = 0;
        for (const auto& name : type.value)
        {
            lua_pushstring(L, name.key.CStr() ? name.key.CStr() : "");
            lua_rawseti(L, -2, ++n);
        }
        // Takes the type name and its finished array off the stack and leaves the outer table on
        // top for the next type.
        lua_rawset(L, -3);
    }
    return 1;
}

// The named "model2" resource of the entity's package; {} when it does not resolve.
int GetModelStats(lua_State* L)
{
    CONTENT_METHOD("GetModelStats");
    const uint64_t entity = EntityArgument(ctx);
    // The null default marks a name that was not passed, which ends in the empty table below.
    const char* name = LuaScript::OptString(ctx, 2, nullptr);
    const frModelResourceType* type = ModelResourceType();
    // Declared before the model reference, so it is destroyed after it: the model is let go while
    // its package is still held.
    HeldPackage package(self->PackageProvider(), entity);
    ResourceContext* context = package.Context();
    if (!type || !name || !context)
    {
        lua_newtable(L);
        return 1;
    }
    // The reference keeps the model loaded while its summary is read.
    const ResourceReference model(type->MakeSymbolKey(name), context);
    // A reference that did not resolve to data passes null here, which PushModelStats turns into
    // an empty table.
    Kestro::LuaScript::API::PushModelStats(L, model.Data());
    return 1;
}

// Scripts reach these functions by the strings in this table. A new method needs an entry here,
// and changing a string breaks the scripts that call it.
const LuaScript::MethodEntry kContentMethods[] = {
    {"CountAvailablePacks", &CountAvailablePacks},
    {"GetAvailablePacks", &GetAvailablePacks},
    {"FindIsAvailable", &FindIsAvailable},
    {"HasContentLoaded", &HasContentLoaded},
    {"RequestContentLoad", &RequestContentLoad},
    {"IsAnyDlcCorrupt", &IsAnyDlcCorrupt},
    {"StartEnumerateDLC", &StartEnumerateDLC},
    {"IsDLCEnumerateThreadRunning", &IsDLCEnumerateThreadRunning},
    {"IsPendingDLC", &IsPendingDLC},
    {"LoadPendingDLC", &LoadPendingDLC},
    {"AreAllDLCPacksAvailable", &AreAllDLCPacksAvailable},
    {"GetLanguageName", &GetLanguageName},
    {"GetRegionName", &GetRegionName},
    {"EnumResources", &EnumResources},
    {"GetModelStats", &GetModelStats},
};
} // namespace
} // namespace ContentMethods

namespace Kestro::LuaScript::API
{
// Leaves exactly one table on the stack on every path. The early return for a null model comes
// after the push, so the caller can return 1 without looking.
void PushModelStats(lua_State* L, const void* model)
{
    using namespace frModelLayout;
    lua_newtable(L);
    if (!model)
        return;
    // The set's loader checked every level's ranges against the model's counts.
    const uint16_t count = Read<uint16_t>(model, kModelLodCount);
    // A null level pointer stops the loop at once, which leaves lods present but empty.
    const uint8_t* levels = Pointer(model, kModelLods);
    lua_createtable(L, count, 0);
    for (uint16_t i = 0; levels && i < count; ++i)
    {
        // Levels are records of kLevelBytes each; the index is widened before the multiplication.
        const uint8_t* e = levels + uint64_t(i) * kLevelBytes;
        // Each range runs from a first index up to, but not including, its end. Mesh references 4
        // to 10 and secondary references 2 to 3 give 6 + 1 = 7 batches.
        const uint16_t batches = uint16_t(Read<uint16_t>(e, kLevelEndMeshRef) - Read<uint16_t>(e, kLevelFirstMeshRef) +
                                          Read<uint16_t>(e, kLevelEndSecondary) - Read<uint16_t>(e, kLevelFirstSecondary));
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, batches);
        lua_setfield(L, -2, "numBatches");
        lua_pushinteger(L, GetModelLevelTriangleCount(model, i));
        lua_setfield(L, -2, "numTris");
        lua_rawseti(L, -2, lua_Integer(i) + 1);
    }
    lua_setfield(L, -2, "lods");
}

// Both arguments are taken by value and moved into the members, so the caller's list is not copied
// again.
ResourceFilter::ResourceFilter(fArray<fStringA> types, fStringA nameFilter)
    : m_types(static_cast<fArray<fStringA>&&>(types)), m_nameFilter(static_cast<fStringA&&>(nameFilter))
{
}

// Called by the context for a resource it enumerates. The type test comes first, then the name
// test, and the result is touched only when both pass. The extension is ignored, so two resources
// of one type that differ only there count once.
void ResourceFilter::VisitResource(const char* name, const char*, void*, ResourceTypeDesc* type)
{
    const char* typeName = type && type->Name().CStr() ? type->Name().CStr() : "";
    if (m_types.Count() != 0)
    {
        bool accepted = false;
        // One match in the list is enough: with "model2" listed, a type named "MODEL2" is
        // accepted.
        for (const fStringA& t : m_types)
            if (strcasecmp(t.CStr() ? t.CStr() : "", typeName) == 0)
                accepted = true;
        if (!accepted)
            return;
    }
    const char* text = name ? name : "";
    // A negative position means not found. The filter "tree" keeps "OakTree01" and drops "Rock02".
    if (m_nameFilter.Length() != 0 &&
        fStringFindNoCase(text, 0, std::strlen(text), m_nameFilter.CStr(), m_nameFilter.Length()) < 0)
        return;
    // Indexing creates the type's set on first use, and the set drops a name it already has.
    m_result[fStringA(typeName)].Insert(fStringA(text));
}

// Walks from the script APIs to the application view, where any link may be null. The cached
// manager is replaced only when the walk ends at one.
void Content::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    if (Resource::ContentFolderManager* manager = view ? view->GetContentManager() : nullptr)
        m_contentManager = manager;
}

void Content::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Content>(stateHandle->State());
}

void Content::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Content>(L, table, name);
}

// The provider is cleared before the lookups, so an early return leaves null and not the provider
// of the previous world.
void Content::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_packageProvider = nullptr;
    WorldComponentRegistries* registries = EngineScript::FindService<WorldComponentRegistries>(context);
    ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    if (!registries || !registries->registries || !managers)
        return;
    // The provider is found by the name its component is registered under. If that name changes,
    // nothing fails here: the provider stays null, and EnumResources and GetModelStats return
    // empty tables.
    const int32_t id = registries->registries->components.FindIdByName("AssetPackageProvider");
    // The manager comes back as a base pointer; the cast gives null if the one under this id is of
    // another type.
    if (id >= 0)
        m_packageProvider = dynamic_cast<Resource::AssetPackageProvider*>(managers->Manager(uint32_t(id)));
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<ContentAPI>::Register(lua_State* L)
{
    CreateClassTable<ContentAPI>(L);
    SetMethods(L, ContentMethods::kContentMethods);
}
