// The placement script class. Ids read by the exact integer rule (integers as they are, integral
// floats and numeric strings converted, anything else 0); placement part ids are cut to 32 bits.
// An id or entity that matches nothing gives no value, never -1.
#include "Src/Game/Script/PlacementAPI.h"

#include "Src/Game/Placement/PlacementGuides.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Script/PlacementGuideScriptTypes.h"
#include "Src/Game/World/GameEditorServices.h"
#include "Src/Game/World/GameWorld.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <new>

using namespace Kestro::Lua;
using Game::PlacementLib::PlacementPartManager;
using Game::PlacementLib::PreviewableMoveOperation;
using PlacementAPI = Game::LuaScript::API::Placement;
namespace PB = Game::LuaScript::API::PathsScript;
namespace ES = Game::LuaScript::API::EditorsScript;

namespace
{
// Every api.placement method below passes this label to its entry macro along with its own method
// name; it is the same text KESTRO_LUA_CLASS gives the class, so the two have to change together.
const char kPlacementModule[] = "Game::LuaScript::API::Placement";

// The preview methods only use their token; self is still checked.
#define PLACEMENT_METHOD(method)                                 \
    KESTRO_SCRIPT_METHOD(PlacementAPI, kPlacementModule, method); \
    (void)self

// Argument 1 as a placement part id. The cut keeps the low 32 bits, so 4294967301 (2^32 + 5) names
// part 5, and a value that is no integer names part 0. Entity ids skip this helper and keep the
// width of EntityID.
int32_t PlacementPartArgument(const ::LuaScript::ArgumentContext& ctx) { return int32_t(PB::IntegerArgument(ctx, 1)); }

// A new guide on the world's grid channel, not drawing; nil when it cannot be allocated.
template <class Guide>
void PushNewGuide(lua_State* L, PlacementAPI* self)
{
    // The handle keeps the guide alive until the box has taken its own reference; when the handle
    // goes at the end of this function, the script's box is what owns the guide. With nothrow a
    // failed allocation gives a null handle and so nil, not a C++ exception passing through the
    // Lua call.
    fRefHandle<Guide> guide(new (std::nothrow) Guide(self->GridMessages()));
    if (guide)
        ::LuaScript::PushObject(L, guide.Get());
    else
        lua_pushnil(L);
}

// The guide returned here does nothing until the script gives it a grid and a region and starts it
// through the methods in PlacementGuideScriptTypes.cpp.
int PlacementMakeGridDrawScope(lua_State* L)
{
    PLACEMENT_METHOD("MakeGridDrawScope");
    PushNewGuide<Game::PlacementLib::LocalGridDrawScope>(L, self);
    return 1;
}

int PlacementMakeVerticalLineDrawer(lua_State* L)
{
    PLACEMENT_METHOD("MakeVerticalLineDrawer");
    PushNewGuide<Game::PlacementLib::VerticalLineDrawer>(L, self);
    return 1;
}

int PlacementEntityIDToPlacementID(lua_State* L)
{
    PLACEMENT_METHOD("EntityIDToPlacementID");
    PlacementPartManager* parts = self->Parts();
    // A world without a manager takes the same -1 path as an unknown entity, so the one test below
    // covers both. The script then gets no result at all, which an assignment sees as nil.
    const int32_t id = parts ? parts->EntityIDToPlacementID(EntityID(PB::IntegerArgument(ctx, 1))) : -1;
    if (id == -1)
        return 0;
    lua_pushinteger(L, id);
    return 1;
}

int PlacementPlacementIDToEntityID(lua_State* L)
{
    PLACEMENT_METHOD("PlacementIDToEntityID");
    PlacementPartManager* parts = self->Parts();
    // Entity 0 stands for "no entity" here, where the opposite lookup uses -1: 0 is a usable
    // placement id but never a result of this method.
    const EntityID entity = parts ? parts->PlacementIDToEntityID(PlacementPartArgument(ctx)) : EntityID(0);
    if (entity == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(entity));
    return 1;
}

int PlacementPlacementPartExists(lua_State* L)
{
    PLACEMENT_METHOD("PlacementPartExists");
    PlacementPartManager* parts = self->Parts();
    // Pushes a boolean in every case: without a manager the answer is false, not an absent value
    // as in the id lookups.
    lua_pushboolean(L, parts && parts->PlacementPartExists(PlacementPartArgument(ctx)));
    return 1;
}

int PlacementHasPartsRequiringUpdate(lua_State* L)
{
    PLACEMENT_METHOD("HasPartsRequiringUpdate");
    PlacementPartManager* parts = self->Parts();
    lua_pushboolean(L, parts && parts->HasPartsRequiringUpdate());
    return 1;
}

// Runs one processing step, then reports whether parts are still waiting. A script can call it
// repeatedly until it returns false; without a manager it returns false at once, so such a loop
// ends. HasPartsRequiringUpdate asks the same question without doing any work.
int PlacementProcessPartsFromLoad(lua_State* L)
{
    PLACEMENT_METHOD("ProcessPartsFromLoad");
    PlacementPartManager* parts = self->Parts();
    if (parts)
        parts->ProcessPartsRequiringUpdate();
    lua_pushboolean(L, parts && parts->HasPartsRequiringUpdate());
    return 1;
}

int PlacementGetPartResourceName(lua_State* L)
{
    PLACEMENT_METHOD("GetPartResourceName");
    PlacementPartManager* parts = self->Parts();
    // The conditional needs one type on both sides, hence the empty reference when there is no
    // manager; the test below then treats it like an unknown part id.
    Game::PlacementLib::PlacementPartRef part = parts ? parts->GetPart(PlacementPartArgument(ctx)) : Game::PlacementLib::PlacementPartRef();
    if (!part)
        return 0;
    // Committed data comes first, so a part that has both answers with its committed name. The
    // current data serves a part that has nothing committed yet.
    Game::PlacementLib::PlacementPartDataRef data = part->GetCommittedData();
    if (!data)
        data = part->GetCurrentData();
    // The type test has to come before the static_cast below, which checks nothing itself. A part
    // whose data is of another kind gives no value, while a scenery part with an unset name gives
    // an empty string, so a script can tell the two apart.
    if (!data || !data->IsA(Game::PlacementLib::ModularSceneryPartData::kTypeId))
        return 0;
    const fStringA& name = static_cast<Game::PlacementLib::ModularSceneryPartData*>(data.Get())->resourceName;
    lua_pushstring(L, name.CStr() ? name.CStr() : "");
    return 1;
}

// Reads the token from argument 1 for the four preview methods. They use the result without a null
// test, so they depend on RaiseMissing not returning.
PreviewableMoveOperation* RequireToken(const ::LuaScript::ArgumentContext& ctx)
{
    PreviewableMoveOperation* operation = ::LuaScript::OptObject<PreviewableMoveOperation>(ctx, 1);
    if (!operation)
        PB::RaiseMissing(ctx, "a PreviewableMoveOperationToken", 1);
    return operation;
}

int PlacementUpdatePreviewTransform(lua_State* L)
{
    PLACEMENT_METHOD("UpdatePreviewTransform");
    // Taken in a statement of its own, so a call lacking both arguments reports the missing token
    // before the missing transform.
    PreviewableMoveOperation* operation = RequireToken(ctx);
    operation->UpdatePreviewTransform(*ES::RequireTransform(ctx, 2));
    return 0;
}

int PlacementUpdatePreviewPosition(lua_State* L)
{
    PLACEMENT_METHOD("UpdatePreviewPosition");
    // Unlike the transform above, the position is not required: an absent one reads as zero and
    // the operation is still updated with it.
    RequireToken(ctx)->UpdatePreviewPosition(PB::PositionArgument(ctx, 2));
    return 0;
}

int PlacementRotatePreviewAroundY(lua_State* L)
{
    PLACEMENT_METHOD("RotatePreviewAroundY");
    RequireToken(ctx)->RotatePreviewAroundY(PB::NumberArgument(ctx, 2));
    return 0;
}

int PlacementUpdateIsGrounded(lua_State* L)
{
    PLACEMENT_METHOD("UpdateIsGrounded");
    RequireToken(ctx)->UpdateIsGrounded(PB::FlagArgument(ctx, 2));
    return 0;
}

// The text is the name scripts call, and Register below installs the whole table. A new method
// needs its function and a row here, with the same name in its PLACEMENT_METHOD line.
const ::LuaScript::MethodEntry kPlacementMethods[] = {
    {"MakeGridDrawScope", &PlacementMakeGridDrawScope},
    {"MakeVerticalLineDrawer", &PlacementMakeVerticalLineDrawer},
    {"EntityIDToPlacementID", &PlacementEntityIDToPlacementID},
    {"PlacementIDToEntityID", &PlacementPlacementIDToEntityID},
    {"PlacementPartExists", &PlacementPlacementPartExists},
    {"HasPartsRequiringUpdate", &PlacementHasPartsRequiringUpdate},
    {"ProcessPartsFromLoad", &PlacementProcessPartsFromLoad},
    {"GetPartResourceName", &PlacementGetPartResourceName},
    {"UpdatePreviewTransform", &PlacementUpdatePreviewTransform},
    {"UpdatePreviewPosition", &PlacementUpdatePreviewPosition},
    {"RotatePreviewAroundY", &PlacementRotatePreviewAroundY},
    {"UpdateIsGrounded", &PlacementUpdateIsGrounded},
};
} // namespace

namespace Game::LuaScript::API
{
// Besides the class itself, the types of the objects its scripts handle are preloaded: the move
// operation token and the two guides that the Make methods push.
void Placement::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Placement>(L);
    ::LuaScript::PreloadModule<PreviewableMoveOperation>(L);
    ::LuaScript::PreloadModule<Game::PlacementLib::LocalGridDrawScope>(L);
    ::LuaScript::PreloadModule<Game::PlacementLib::VerticalLineDrawer>(L);
}

void Placement::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Placement>(L, table, name); }

// Looks up nothing yet. Parts and GridMessages go through the context when a method runs, so a
// world's manager may come into being after this call.
void Placement::Initialise(ScriptContext* context) { LuaAPI::Initialise(context); }

PlacementPartManager* Placement::Parts()
{
    // Asked afresh on each call and not cached, so the callers see a manager that appeared since
    // the last call. Each caller must handle null.
    return m_context ? static_cast<PlacementPartManager*>(m_context->FindService(PlacementPartManager::kServiceTypeId)) : nullptr;
}

// Null when the context has no editor services or these have no world; PushNewGuide hands the
// result on to the guide as it is.
GridMessageChannel* Placement::GridMessages()
{
    GameEditorServices* services = GameEditorServices::Of(m_context);
    return services && services->World() ? services->World()->GetGridMessages() : nullptr;
}

namespace EditorsScript
{
// The collect function KESTRO_LUA_CLASS names for the token type. It gives back the one reference
// the box held, so an operation also held elsewhere outlives the script's token. An empty box is
// skipped.
int CollectPreviewableMoveOperation(lua_State* L)
{
    if (auto* operation = static_cast<PreviewableMoveOperation*>(::LuaScript::ToObjectPointer(L, 1)))
        operation->Release();
    return 0;
}
} // namespace EditorsScript
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<PlacementAPI>::Register(lua_State* L)
{
    CreateClassTable<PlacementAPI>(L);
    SetMethods(L, kPlacementMethods);
}

// The token type has no methods: scripts hand tokens to the class's preview methods.
void LuaScript::ClassInfo<PreviewableMoveOperation>::Register(lua_State* L) { CreateClassTable<PreviewableMoveOperation>(L); }
