// The terrain script class: change lists of brush operations on an entity's terrain editor, the
// auto-painting settings, the ground queries and unembedding, and their result constants. Brushes
// and EndChangeList without a begun list do nothing.
#include "Src/Game/Script/TerrainAPI.h"
#include "scripting/game/GameComponentLookups.h"

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

#include <cstdio>
#include <new>

using namespace Kestro::Lua;
using namespace Game::Terrain;
using LuaScript::ArgumentContext;
using TerrainAPI = Game::LuaScript::API::Terrain;

namespace
{
// Binds script calls to a world's terrain editor and to its voxel ground queries. A stroke call
// resolves its entity to an editor, builds one brush operation from its arguments and appends it
// to the list begun by BeginChangeList; EndChangeList then hands that list on with the script's
// undo list. The auto-paint setters write into one settings object held by the script class, which
// the auto-paint stroke reads, so they have to come before the stroke. Ground queries go to the
// voxel manager and need no open list. Both managers are looked up on demand and cached until
// Initialise runs again.
const char kTerrainClass[] = "Terrain";
// pi / 180 as a 32-bit float.
constexpr float kTerrainDegreesToRadians = 0.017453292f;

// Argument 1 of every method: an integer as it is, an exact integral float or numeric string
// converted; absent, anything else or 0 raises the method's null-entity error.
EntityID TerrainEntityArgument(const ArgumentContext& ctx)
{
    // The default 0 makes an absent argument and an explicit 0 take the same error path.
    const int64_t id = LuaScript::OptInt64(ctx, 1, 0);
    if (id == 0)
    {
        // A message longer than the buffer is cut short by snprintf, not written past its end.
        char text[160];
        std::snprintf(text, sizeof(text), "%s: Null entityID (0) specified", ctx.methodName);
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        // luaL_error does not return, so callers can rely on a nonzero entity.
        luaL_error(ctx.state, "%s", text);
    }
    return EntityID(id);
}

// Reads a script vector with W forced to 0; an absent one is the origin.
fVector4 TerrainPosition(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector4(v.x, v.y, v.z, 0.0f);
}

// The same argument as an fVector3, the type the brush operations and shapes take.
fVector3 TerrainPoint(const ArgumentContext& ctx, int i)
{
    const fVector4 p = TerrainPosition(ctx, i);
    return fVector3(p.X(), p.Y(), p.Z(), 0.0f);
}

// Present and not nil (trailing nils are already gone from the count).
bool TerrainArgumentGiven(const ArgumentContext& ctx, int i)
{
    // Index 0 means there is no such argument, and it has to be tested before lua_isnil, which
    // needs a real stack index.
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && !lua_isnil(ctx.state, index);
}

// The entity's terrain editor (argument 1), or null: the method then does nothing.
TerrainEditor* TerrainEditorArgument(TerrainAPI* self, const ArgumentContext& ctx)
{
    // The entity is checked before the manager, so a null entity raises its error even in a world
    // that has no terrain editors.
    const EntityID entity = TerrainEntityArgument(ctx);
    TerrainEditorComponentManager* editors = self->TerrainEditors();
    return editors ? editors->GetTerrainEditor(entity) : nullptr;
}

// Appends to the editor's current list (the editor destroys it when there is none).
void TerrainAppend(TerrainEditor* editor, TerrainBrushOperation* operation)
{
    // Operations are made with the nothrow new, so a failed allocation arrives here as null and
    // the stroke is skipped without a script error. Otherwise the editor takes the operation over.
    if (operation)
        editor->AddOperation(operation);
}

// Opens a method body by providing self, the script object, and ctx, the argument reader that
// carries the method name for error texts.
#define TERRAIN_METHOD(method) KESTRO_SCRIPT_METHOD(TerrainAPI, kTerrainClass, method)

// Starts the list that the Add methods fill. Argument 1 picks the editor, so strokes for different
// entities go to the editors of those entities.
int TerrainBeginChangeList(lua_State* L)
{
    TERRAIN_METHOD("BeginChangeList");
    if (TerrainEditor* editor = TerrainEditorArgument(self, ctx))
        editor->BeginChangeList();
    return 0;
}

// Arguments after the entity are the point (2) and two numbers (3 and 4). Several other strokes
// share this layout. The arguments are read by index, so the order in which the compiler evaluates
// them makes no difference.
int TerrainAddDrawWithTestBrushToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddDrawWithTestBrushToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) DrawWithTestBrushOperation(
                              TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f), LuaScript::OptNumber(ctx, 4, 0.0f)));
    return 0;
}

int TerrainAddFlattenToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddFlattenToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    // The position is read before the operation is built because its Y is the default height. A
    // stroke at (10, 4, 7) without argument 5 flattens to height 4, while an explicit 0 flattens
    // to height 0.
    const fVector3 position = TerrainPoint(ctx, 2);
    // Without a height the plane runs through the stroke's centre.
    const float height = TerrainArgumentGiven(ctx, 5) ? LuaScript::OptNumber(ctx, 5, 0.0f) : position.Y();
    // The height reaches the operation already decided, so the operation need not know whether the
    // script gave one.
    TerrainAppend(editor, new (std::nothrow) FlattenOperation(position, LuaScript::OptNumber(ctx, 3, 0.0f),
                                                              LuaScript::OptNumber(ctx, 4, 0.0f), height));
    return 0;
}

// Takes its strength from the script as a plain number; the sign is passed on unchanged.
int TerrainAddPushPullToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddPushPullToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) PushPullOperation(TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f),
                                                               LuaScript::OptNumber(ctx, 4, 0.0f)));
    return 0;
}

// Same argument layout as the push-pull stroke, with no extra settings.
int TerrainAddSmoothToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddSmoothToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) SmoothOperation(TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f),
                                                             LuaScript::OptNumber(ctx, 4, 0.0f)));
    return 0;
}

int TerrainAddPaintVoxelColoursToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddPaintVoxelColoursToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    // Channels come from arguments 5 to 8, and the mask records which were given, so that a
    // channel set to 0 can be told from one left out. With 0.5 as argument 5, nil as 6 and 1 as 7,
    // the values are {0.5, 0, 1, 0} and the mask is 1 + 4 = 5.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mask = 0;
    for (int channel = 0; channel < 4; ++channel)
        if (TerrainArgumentGiven(ctx, 5 + channel))
        {
            values[channel] = LuaScript::OptNumber(ctx, 5 + channel, 0.0f);
            mask |= 1u << channel;
        }
    // A stroke with no channel is a script error, raised before the operation is allocated so that
    // nothing is left behind. It is reached only when the entity has an editor; without one the
    // method has already returned.
    if (!mask)
        luaL_error(L, "%s", "AddPaintVoxelColoursToChangeList: No colours provided");
    TerrainAppend(editor, new (std::nothrow) PaintVoxelColoursOperation(TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f),
                                                                        LuaScript::OptNumber(ctx, 4, 0.0f), values, mask));
    return 0;
}

// The script gives just the point and two numbers. Colours, angles and scales come from the
// settings shared by the whole script object, so a change made for one entity's stroke also
// applies to later strokes on other entities.
int TerrainAddAutoPaintVoxelColoursToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddAutoPaintVoxelColoursToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) AutoPaintVoxelColoursOperation(
                              TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f), LuaScript::OptNumber(ctx, 4, 0.0f),
                              self->autoPaint));
    return 0;
}

// A sphere needs one number, argument 3, and has no fourth argument like the brush strokes.
int TerrainAddRemoveSphereToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddRemoveSphereToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) RemoveSphereOperation(TerrainPoint(ctx, 2), LuaScript::OptNumber(ctx, 3, 0.0f)));
    return 0;
}

// The second point takes argument 3, which moves the capsule's number to argument 4.
int TerrainAddRemoveCapsuleToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddRemoveCapsuleToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) RemoveCapsuleOperation(TerrainPoint(ctx, 2), TerrainPoint(ctx, 3),
                                                                    LuaScript::OptNumber(ctx, 4, 0.0f)));
    return 0;
}

// The point is its sole argument after the entity.
int TerrainAddRemoveTestHullToChangeList(lua_State* L)
{
    TERRAIN_METHOD("AddRemoveTestHullToChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    TerrainAppend(editor, new (std::nothrow) RemoveTestHullOperation(TerrainPoint(ctx, 2)));
    return 0;
}

// Closes the list with the undo change list from argument 2. OptObject gives null when that object
// is absent, and the editor still gets the call, so the open list is ended either way.
int TerrainEndChangeList(lua_State* L)
{
    TERRAIN_METHOD("EndChangeList");
    TerrainEditor* editor = TerrainEditorArgument(self, ctx);
    if (!editor)
        return 0;
    // Without an undo change list the stroke is dropped: nothing could ever preview or undo it.
    editor->EndChangeList(LuaScript::OptObject<Kestro::Undo::UndoChangeList>(ctx, 2));
    return 0;
}

// Works on the editor directly and queues no operation, so it needs no begun list.
int TerrainClearPreviewRenderGeometry(lua_State* L)
{
    TERRAIN_METHOD("ClearPreviewRenderGeometry");
    if (TerrainEditor* editor = TerrainEditorArgument(self, ctx))
        editor->ClearPreviewRenderGeometry();
    return 0;
}

int TerrainResetAutoPainting(lua_State* L)
{
    TERRAIN_METHOD("ResetAutoPainting");
    // Assigning a fresh object restores the colours, the transition and both scale and offset
    // pairs together, so no earlier setter call survives.
    self->autoPaint = AutoPaintSettings{};
    return 0;
}

// The four channels of a colour setter, 0 for each one not given.
int TerrainSetColour(lua_State* L, const char* method, float (AutoPaintSettings::*colour)[4])
{
    // The method name is a parameter here, so argument errors name the setter the script called
    // and not this shared helper.
    KESTRO_SCRIPT_METHOD(TerrainAPI, kTerrainClass, method);
    // The member pointer selects one of the four colour arrays, and c points straight into the
    // live settings, so the loop below changes them in place. These setters take no entity, hence
    // channel k is argument 1 + k. A call with 0.2 and 0.4 leaves {0.2, 0.4, 0, 0}: channels left
    // out are cleared and do not keep their old value.
    float* c = self->autoPaint.*colour;
    for (int k = 0; k < 4; ++k)
        c[k] = LuaScript::OptNumber(ctx, 1 + k, 0.0f);
    return 0;
}

int TerrainSetAutoPaintingTopColour(lua_State* L)
{
    return TerrainSetColour(L, "SetAutoPaintingTopColour", &AutoPaintSettings::top);
}

int TerrainSetAutoPaintingSideColour(lua_State* L)
{
    return TerrainSetColour(L, "SetAutoPaintingSideColour", &AutoPaintSettings::side);
}

int TerrainSetAutoPaintingExposedColour(lua_State* L)
{
    return TerrainSetColour(L, "SetAutoPaintingExposedColour", &AutoPaintSettings::exposed);
}

int TerrainSetAutoPaintingEnclosedColour(lua_State* L)
{
    return TerrainSetColour(L, "SetAutoPaintingEnclosedColour", &AutoPaintSettings::enclosed);
}

int TerrainSetAutoPaintingTopToSideTransition(lua_State* L)
{
    TERRAIN_METHOD("SetAutoPaintingTopToSideTransition");
    // Scripts give both angles in degrees and the settings hold radians, so 45 is stored as about
    // 0.785. A missing argument stores 0 and does not keep the earlier value.
    self->autoPaint.transitionAngle = LuaScript::OptNumber(ctx, 1, 0.0f) * kTerrainDegreesToRadians;
    self->autoPaint.transitionWidth = LuaScript::OptNumber(ctx, 2, 0.0f) * kTerrainDegreesToRadians;
    return 0;
}

int TerrainSetAutoPaintingExposureScaleOffset(lua_State* L)
{
    TERRAIN_METHOD("SetAutoPaintingExposureScaleOffset");
    // Both values are overwritten on each call; a script that wants to change the offset alone
    // must pass the scale again.
    self->autoPaint.exposureScale = LuaScript::OptNumber(ctx, 1, 0.0f);
    self->autoPaint.exposureOffset = LuaScript::OptNumber(ctx, 2, 0.0f);
    return 0;
}

int TerrainSetAutoPaintingEnclosedScaleOffset(lua_State* L)
{
    TERRAIN_METHOD("SetAutoPaintingEnclosedScaleOffset");
    // Kept apart from the exposure pair, with the same rule that a missing number becomes 0.
    self->autoPaint.enclosedScale = LuaScript::OptNumber(ctx, 1, 0.0f);
    self->autoPaint.enclosedOffset = LuaScript::OptNumber(ctx, 2, 0.0f);
    return 0;
}

// FindGroundInVerticalLocality(entity, point [, range]): with a range (a non-number counts 0) the
// search reaches that far above and below; without one it looks in the point's cell and the cells
// directly below and above. The height, or nothing.
int TerrainFindGroundInVerticalLocality(lua_State* L)
{
    TERRAIN_METHOD("FindGroundInVerticalLocality");
    // The entity is validated first, so a null entity raises an error, whereas a world without
    // voxel terrain returns no value.
    const EntityID entity = TerrainEntityArgument(ctx);
    const fVector4 point = TerrainPosition(ctx, 2);
    VoxelTerrainComponentManager* terrains = self->VoxelTerrains();
    if (!terrains)
        return 0;
    // Read only after a successful search, since the queries report failure through their return
    // value.
    fVector4 ground;
    const bool found =
        ctx.count < 3 ? TerrainGroundQueries::FindGroundInCellColumn(*terrains, entity, point, ground)
                      : TerrainGroundQueries::FindGroundInVerticalLocality(
                            *terrains, entity, point, fVector4(LuaScript::OptNumber(ctx, 3, 0.0f), 0.0f, 0.0f, 0.0f),
                            ground);
    if (!found)
        return 0;
    // The height comes back in the X lane, although it is a Y coordinate in the world.
    lua_pushnumber(L, lua_Number(ground.X()));
    return 1;
}

// Spreads one number over four lanes, the form in which the ground queries take heights,
// tolerances and radii: 2.5 becomes (2.5, 2.5, 2.5, 2.5).
fVector4 TerrainLane(float x) { return fVector4(x, x, x, x); }

int TerrainFindFlatGroundNearPoint(lua_State* L)
{
    TERRAIN_METHOD("FindFlatGroundNearPoint");
    const EntityID entity = TerrainEntityArgument(ctx);
    const fVector4 point = TerrainPosition(ctx, 2);
    const float tolerance = LuaScript::OptNumber(ctx, 3, 0.0f);
    VoxelTerrainComponentManager* terrains = self->VoxelTerrains();
    // Filled by the query and read from the X lane. The manager test comes first in the condition
    // below, so the query is not entered with a null manager.
    fVector4 ground;
    if (!terrains || !TerrainGroundQueries::FindFlatGroundNearPoint(*terrains, entity, point, TerrainLane(tolerance), ground))
        return 0;
    lua_pushnumber(L, lua_Number(ground.X()));
    return 1;
}

// The flat-ground tests: Failed_NoGround without a voxel terrain manager, as for an entity
// without a terrain.
template <typename Shape>
int TerrainPushGroundTest(lua_State* L, TerrainAPI* self, EntityID entity, const Shape& shape, float height, float tolerance,
                          GroundTestResult (*test)(const VoxelTerrainComponentManager&, EntityID, const Shape&,
                                                   const fVector4&, const fVector4&))
{
    // The three shape tests share this step. The shape type ties the function pointer to its
    // shape, so a box cannot be passed to the sphere test, and height and tolerance are spread
    // over the lanes here for all three.
    VoxelTerrainComponentManager* terrains = self->VoxelTerrains();
    const GroundTestResult result = terrains ? test(*terrains, entity, shape, TerrainLane(height), TerrainLane(tolerance))
                                             : Failed_NoGround;
    // The number pushed is one of the class's integer constants, so a script compares it with
    // GroundOk and the two failure names.
    lua_pushinteger(L, result);
    return 1;
}

int TerrainTestAABBForFlatGround(lua_State* L)
{
    TERRAIN_METHOD("TestAABBForFlatGround");
    const EntityID entity = TerrainEntityArgument(ctx);
    // Argument 2 becomes the minimum corner and argument 3 the maximum exactly as given; the
    // corners are not sorted here, so the script has to pass them in that order.
    fAABB box;
    box.min = TerrainPoint(ctx, 2);
    box.max = TerrainPoint(ctx, 3);
    return TerrainPushGroundTest(L, self, entity, box, LuaScript::OptNumber(ctx, 4, 0.0f), LuaScript::OptNumber(ctx, 5, 0.0f),
                                 &TerrainGroundQueries::TestAABBForFlatGround);
}

int TerrainTestSphereForFlatGround(lua_State* L)
{
    TERRAIN_METHOD("TestSphereForFlatGround");
    const EntityID entity = TerrainEntityArgument(ctx);
    // Centre and radius take arguments 2 and 3, leaving height and tolerance at 4 and 5 as in the
    // box test.
    fSphere sphere;
    sphere.centre = TerrainPoint(ctx, 2);
    sphere.radius = LuaScript::OptNumber(ctx, 3, 0.0f);
    return TerrainPushGroundTest(L, self, entity, sphere, LuaScript::OptNumber(ctx, 4, 0.0f), LuaScript::OptNumber(ctx, 5, 0.0f),
                                 &TerrainGroundQueries::TestSphereForFlatGround);
}

int TerrainTestCapsuleForFlatGround(lua_State* L)
{
    TERRAIN_METHOD("TestCapsuleForFlatGround");
    const EntityID entity = TerrainEntityArgument(ctx);
    // Two end points and a radius fill arguments 2 to 4, so height and tolerance move to 5 and 6,
    // one later than for the box and the sphere.
    fCapsule capsule;
    capsule.start = TerrainPoint(ctx, 2);
    capsule.end = TerrainPoint(ctx, 3);
    capsule.radius = LuaScript::OptNumber(ctx, 4, 0.0f);
    return TerrainPushGroundTest(L, self, entity, capsule, LuaScript::OptNumber(ctx, 5, 0.0f), LuaScript::OptNumber(ctx, 6, 0.0f),
                                 &TerrainGroundQueries::TestCapsuleForFlatGround);
}

// NotEmbedded or Failed_NoUnembed alone; FoundUnembed with the unit direction and the distance.
int TerrainTryUnembed(lua_State* L)
{
    TERRAIN_METHOD("TryUnembed");
    const EntityID entity = TerrainEntityArgument(ctx);
    const fVector4 centre = TerrainPosition(ctx, 2);
    const float radius = LuaScript::OptNumber(ctx, 3, 0.0f);
    const float maxDistance = LuaScript::OptNumber(ctx, 4, 0.0f);
    VoxelTerrainComponentManager* terrains = self->VoxelTerrains();
    // Receives the direction in X, Y, Z and the distance in W.
    fVector4 out(0.0f, 0.0f, 0.0f, 0.0f);
    // Without a voxel terrain manager the answer is NotEmbedded, unlike the ground tests, which
    // report a failure: with no terrain there is nothing to be stuck in.
    const UnembedResult result = terrains ? TerrainGroundQueries::TryUnembed(*terrains, entity, centre, TerrainLane(radius),
                                                                              TerrainLane(maxDistance), out)
                                          : NotEmbedded;
    lua_pushinteger(L, result);
    // The number of results depends on the outcome, so a script must check the first before it
    // uses the other two.
    if (result != FoundUnembed)
        return 1;
    // An output of (0, 1, 0, 0.5) reaches the script as FoundUnembed, the vector (0, 1, 0) and the
    // distance 0.5.
    lua_pushvector3(L, out.X(), out.Y(), out.Z());
    lua_pushnumber(L, lua_Number(out.W()));
    return 3;
}

// The strings are the names scripts call, and each matches the name its function passes for error
// messages; change both together.
const ::LuaScript::MethodEntry kTerrainChangeListMethods[] = {
    {"BeginChangeList", &TerrainBeginChangeList},
    {"AddDrawWithTestBrushToChangeList", &TerrainAddDrawWithTestBrushToChangeList},
    {"AddFlattenToChangeList", &TerrainAddFlattenToChangeList},
    {"AddPushPullToChangeList", &TerrainAddPushPullToChangeList},
    {"AddSmoothToChangeList", &TerrainAddSmoothToChangeList},
    {"AddPaintVoxelColoursToChangeList", &TerrainAddPaintVoxelColoursToChangeList},
    {"AddAutoPaintVoxelColoursToChangeList", &TerrainAddAutoPaintVoxelColoursToChangeList},
    {"AddRemoveSphereToChangeList", &TerrainAddRemoveSphereToChangeList},
    {"AddRemoveCapsuleToChangeList", &TerrainAddRemoveCapsuleToChangeList},
    {"EndChangeList", &TerrainEndChangeList},
    {"ClearPreviewRenderGeometry", &TerrainClearPreviewRenderGeometry},
    {"ResetAutoPainting", &TerrainResetAutoPainting},
    {"SetAutoPaintingTopColour", &TerrainSetAutoPaintingTopColour},
    {"SetAutoPaintingSideColour", &TerrainSetAutoPaintingSideColour},
    {"SetAutoPaintingTopToSideTransition", &TerrainSetAutoPaintingTopToSideTransition},
    {"SetAutoPaintingExposedColour", &TerrainSetAutoPaintingExposedColour},
    {"SetAutoPaintingEnclosedColour", &TerrainSetAutoPaintingEnclosedColour},
    {"SetAutoPaintingExposureScaleOffset", &TerrainSetAutoPaintingExposureScaleOffset},
    {"SetAutoPaintingEnclosedScaleOffset", &TerrainSetAutoPaintingEnclosedScaleOffset},
    {"AddRemoveTestHullToChangeList", &TerrainAddRemoveTestHullToChangeList},
};

// The ground queries, registered after the constants.
const ::LuaScript::MethodEntry kTerrainGroundMethods[] = {
    {"FindGroundInVerticalLocality", &TerrainFindGroundInVerticalLocality},
    {"FindFlatGroundNearPoint", &TerrainFindFlatGroundNearPoint},
    {"TestAABBForFlatGround", &TerrainTestAABBForFlatGround},
    {"TestSphereForFlatGround", &TerrainTestSphereForFlatGround},
    {"TestCapsuleForFlatGround", &TerrainTestCapsuleForFlatGround},
    {"TryUnembed", &TerrainTryUnembed},
};

// The values come from the enumerators themselves, so they stay equal to what the tests and
// TryUnembed push even if the enumerators are renumbered.
const ::LuaScript::IntegerConstant kTerrainConstants[] = {
    {"GroundOk", GroundOk},       {"Failed_GroundNotOk", Failed_GroundNotOk}, {"Failed_NoGround", Failed_NoGround},
    {"NotEmbedded", NotEmbedded}, {"FoundUnembed", FoundUnembed},             {"Failed_NoUnembed", Failed_NoUnembed},
};
} // namespace

namespace Game::LuaScript::API
{
void Terrain::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Terrain>(stateHandle->State());
}

void Terrain::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Terrain>(L, table, name);
}

// Forgets the managers of the previous context. Without the reset the getters would go on
// returning pointers cached for an earlier world.
void Terrain::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_terrains = nullptr;
    m_resolved = false;
    m_editors = nullptr;
    m_editorsResolved = false;
}

VoxelTerrainComponentManager* Terrain::VoxelTerrains()
{
    // Without a context there is nowhere to look, and the pointer is still null from construction
    // or Initialise.
    if (m_resolved || !m_context)
        return m_terrains;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    // Null when the world offers no manager set or the set has no manager of this name.
    ComponentManagerBase* found = managers ? managers->FindManager(fStringA("VoxelTerrain")) : nullptr;
    if (found)
    {
        // The lookup counts as done only once a manager is found, so one registered later is still
        // picked up by a later call. After that the result is fixed, even if the cast gave null
        // because the manager is of another type.
        m_terrains = dynamic_cast<VoxelTerrainComponentManager*>(found);
        m_resolved = true;
    }
    return m_terrains;
}

// Caches by the same rule as VoxelTerrains, but with its own flag, so finding one manager does not
// stop the search for the other.
TerrainEditorComponentManager* Terrain::TerrainEditors()
{
    if (m_editorsResolved || !m_context)
        return m_editors;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    ComponentManagerBase* found = managers ? FindGameManager_TerrainEditor(*managers) : nullptr;
    if (found)
    {
        m_editors = dynamic_cast<TerrainEditorComponentManager*>(found);
        m_editorsResolved = true;
    }
    return m_editors;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<TerrainAPI>::Register(lua_State* L)
{
    // The class table has to exist before the methods and constants are put into it.
    CreateClassTable<TerrainAPI>(L);
    SetMethods(L, kTerrainChangeListMethods);
    SetIntegerConstants(L, kTerrainConstants);
    SetMethods(L, kTerrainGroundMethods);
}
