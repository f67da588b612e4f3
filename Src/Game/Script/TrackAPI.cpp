// The track script class. Holder, selection and section arguments are required: a missing one
// raises "<method>: Not provided a <type> (<i>)" before anything changes; join points, names,
// numbers and placements read as their defaults. Nothing made here is in the world until the
// hierarchy's operations are done.
#include "Src/Game/Script/TrackAPI.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Script/EditorScriptBinding.h"
#include "Src/Game/Script/JoinPointScriptType.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Script/TrackScriptObjects.h"
#include "Src/Game/Track/ElementCurve.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackSelection.h"
#include "Src/Game/Track/TrackSplineExport.h"
#include "Src/Game/Track/TrackUndoOperations.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/LuaBinding.h"
#include "scripting/engine/EngineScriptServices.h"
#include "scripting/game/LocalGrid.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <memory>
#include <new>

using namespace Kestro::Lua;
using Game::TrackLib::JoinPointData;
using Game::TrackLib::TrackHolderImpl;
using Game::TrackLib::TrackSectionBase;
using Game::TrackLib::TrackSelection;
using TrackAPI = Game::LuaScript::API::Track;
namespace TrackPB = Game::LuaScript::API::PathsScript;
namespace TrackTS = Game::LuaScript::API::TrackScript;

// Lets scripts build, inspect and edit ride tracks. Create methods make sections and wrap them as
// selections, which pair a track holder with sections and the end each is entered at; modifier
// methods derive new selections from old ones. AddSelection, RemoveSelection, the holder methods
// and MoveTrack then queue their work on an undo hierarchy that the script passes in. Queries such
// as RayCast and GetTrackHolder read the track manager, which Initialise looks up once per
// context. Methods that work purely on their arguments discard self.
#define TRACK_API_METHOD(method) KESTRO_SCRIPT_METHOD(TrackAPI, "Game::LuaScript::API::Track", method)

namespace
{
// The four Require helpers share one contract: callers use the result without a null test, so the
// raise must leave the method and not return here.
Game::Editors::UndoOperationsHierarchy* RequireTrackHierarchy(const ::LuaScript::ArgumentContext& ctx, int i)
{
    auto* hierarchy = ::LuaScript::OptObject<Game::Editors::UndoOperationsHierarchy>(ctx, i);
    if (!hierarchy)
        TrackPB::RaiseMissing(ctx, "an UndoOperationsHierarchy", i);
    return hierarchy;
}

// Used where a method needs the concrete holder class, whose track and entity are read directly.
TrackHolderImpl* RequireTrackHolder(const ::LuaScript::ArgumentContext& ctx, int i)
{
    auto* holder = ::LuaScript::OptObject<TrackHolderImpl>(ctx, i);
    if (!holder)
        TrackPB::RaiseMissing(ctx, "a TrackHolder", i);
    return holder;
}

// The selection stays owned by the script; the pointer is used within the call that asked for it.
TrackSelection* RequireTrackSelection(const ::LuaScript::ArgumentContext& ctx, int i)
{
    auto* selection = ::LuaScript::OptObject<TrackSelection>(ctx, i);
    if (!selection)
        TrackPB::RaiseMissing(ctx, "a TrackSelection", i);
    return selection;
}

// Accepts the common section base, so station, spline and special sections all pass.
TrackSectionBase* RequireTrackSection(const ::LuaScript::ArgumentContext& ctx, int i)
{
    auto* section = ::LuaScript::OptObject<TrackSectionBase>(ctx, i);
    if (!section)
        TrackPB::RaiseMissing(ctx, "a TrackSection", i);
    return section;
}

// An absent join point is the origin with every angle and the twist 0.
JoinPointData TrackJoinPointArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    // The script's join point is copied, so later work on the value does not touch the script's
    // object.
    const JoinPointData* given = TrackTS::OptJoinPoint(ctx, i);
    return given ? *given : JoinPointData{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
}

// No rotation and no offset. It stands in for an absent placement and is the frame in which an
// element's own start is measured.
fTransformQ TrackIdentityTransform()
{
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    return t;
}

fTransformQ TrackTransformArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const fTransformQ* given = ::LuaScript::OptObject<fTransformQ>(ctx, i);
    return given ? *given : TrackIdentityTransform();
}

// An absent name becomes the empty string, so the constructors below receive a string in every
// case.
fStringA TrackNameArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    return fStringA(::LuaScript::OptString(ctx, i, ""));
}

// Wraps the new section as the one-element selection {section, 1} of the holder.
int PushOneSectionSelection(lua_State* L, TrackHolderImpl* holder, TrackSectionBase* section)
{
    // The local reference keeps the selection alive until it has been pushed. The third argument
    // is the end the section is entered at, the same slot RayCast fills with the nearest end.
    const Game::TrackLib::TrackSelectionRef selection = TrackSelection::Create(holder, section, 1, 1);
    TrackTS::PushSelection(L, selection.Get());
    return 1;
}

int TrackCreateJoinPoint(lua_State* L)
{
    TRACK_API_METHOD("CreateJoinPoint");
    (void)self;
    // Both arguments are plain vectors: the first is the position, the second carries three angles
    // in its X, Y and Z. The twist cannot be given here and starts at 0.
    const fVector3 pos = TrackPB::PositionArgument(ctx, 1);
    const fVector3 angles = TrackPB::PositionArgument(ctx, 2);
    TrackTS::PushJoinPoint(L, JoinPointData{{pos.X(), pos.Y(), pos.Z()}, angles.X(), angles.Y(), angles.Z(), 0.0f});
    return 1;
}

int TrackNewSelection(lua_State* L)
{
    TRACK_API_METHOD("NewSelection");
    (void)self;
    const TrackSelection* selection = RequireTrackSelection(ctx, 1);
    // Both integers are cut to 32 signed bits before being widened again, so 4294967295 from a
    // script arrives as -1 and 4294967297 as 1. The result is a new selection; the source is
    // passed as const.
    const Game::TrackLib::TrackSelectionRef result =
        TrackSelection::SubSelection(*selection, int64_t(int32_t(TrackPB::IntegerArgument(ctx, 2))),
                                     int64_t(int32_t(TrackPB::IntegerArgument(ctx, 3))));
    TrackTS::PushSelection(L, result.Get());
    return 1;
}

int TrackFindStation(lua_State* L)
{
    TRACK_API_METHOD("FindStation");
    (void)self;
    // The holder is required, so a missing one raises an error and is not treated as a track
    // without a station.
    TrackHolderImpl* holder = RequireTrackHolder(ctx, 1);
    return PushOneSectionSelection(L, holder, static_cast<TrackSectionBase*>(holder->FindStation()));
}

// The plain and station sections: two join points and the behaviour flags.
template <class Section>
int TrackCreateTwoPointSection(lua_State* L, const ::LuaScript::ArgumentContext& ctx)
{
    // The holder is checked before the section is allocated, so a raise leaves nothing behind. The
    // section is tied to the holder only through the selection; adding it to the track is left to
    // AddSelection.
    TrackHolderImpl* holder = RequireTrackHolder(ctx, 1);
    const Game::TrackLib::TrackSectionBaseRef section(new (std::nothrow) Section(
        TrackJoinPointArgument(ctx, 2), TrackJoinPointArgument(ctx, 3), uint32_t(int32_t(TrackPB::IntegerArgument(ctx, 4)))));
    // The local section reference lasts until this call has returned, by which time the selection
    // has been made and pushed.
    return PushOneSectionSelection(L, holder, section.Get());
}

int TrackCreateStation(lua_State* L)
{
    TRACK_API_METHOD("CreateStation");
    (void)self;
    // Differs from CreateSelection in the section class alone; arguments and result are the same.
    return TrackCreateTwoPointSection<Game::TrackLib::StationTrackSection>(L, ctx);
}

int TrackCreateSelection(lua_State* L)
{
    TRACK_API_METHOD("CreateSelection");
    (void)self;
    // Despite its general name this makes a new spline section and selects it. To select part of
    // an existing selection, scripts use NewSelection.
    return TrackCreateTwoPointSection<Game::TrackLib::SplineTrackSection>(L, ctx);
}

int TrackCreateSpecial(lua_State* L)
{
    TRACK_API_METHOD("CreateSpecial");
    (void)self;
    TrackHolderImpl* holder = RequireTrackHolder(ctx, 1);
    // Takes a name, a placement and a number where the two-point sections take behaviour flags.
    // The placement must agree with the join points given; GetElementTransformForStartPoint and
    // the two end point methods compute matching values.
    const Game::TrackLib::TrackSectionBaseRef section(new (std::nothrow) Game::TrackLib::SpecialTrackSection(
        TrackJoinPointArgument(ctx, 2), TrackJoinPointArgument(ctx, 3), TrackNameArgument(ctx, 4),
        TrackTransformArgument(ctx, 5), TrackPB::NumberArgument(ctx, 6)));
    return PushOneSectionSelection(L, holder, section.Get());
}

int TrackPushModified(lua_State* L, const TrackSelection& selection, Game::TrackLib::TrackSelectionModifier& modifier)
{
    // Produces a new selection and leaves the given one as it was, so a script can keep the
    // original to go back to. The modifier is a local of the calling method and is valid only for
    // the duration of this call.
    const Game::TrackLib::TrackSelectionRef result = TrackSelection::CreateModified(selection, modifier);
    TrackTS::PushSelection(L, result.Get());
    return 1;
}

int TrackCreateModifiedNodeSelection(lua_State* L)
{
    TRACK_API_METHOD("CreateModifiedNodeSelection");
    (void)self;
    const TrackSelection* selection = RequireTrackSelection(ctx, 1);
    // Argument 2 is a number and argument 3 a vector; absent ones read as zero.
    Game::TrackLib::NodeModifier modifier(TrackPB::NumberArgument(ctx, 2), TrackPB::PositionArgument(ctx, 3));
    return TrackPushModified(L, *selection, modifier);
}

int TrackCreateModifiedFlagsSelection(lua_State* L)
{
    TRACK_API_METHOD("CreateModifiedFlagsSelection");
    (void)self;
    const TrackSelection* selection = RequireTrackSelection(ctx, 1);
    // The integer is cut to 32 bits and reinterpreted as a bit mask, so -1 from a script sets all
    // 32 bits.
    Game::TrackLib::FlagsModifier modifier(uint32_t(int32_t(TrackPB::IntegerArgument(ctx, 2))));
    return TrackPushModified(L, *selection, modifier);
}

int TrackCreateSmoothedSelection(lua_State* L)
{
    TRACK_API_METHOD("CreateSmoothedSelection");
    (void)self;
    const TrackSelection* selection = RequireTrackSelection(ctx, 1);
    // Smoothing takes no settings from the script, so the selection is the one argument.
    Game::TrackLib::SmoothModifier modifier;
    return TrackPushModified(L, *selection, modifier);
}

// The named element of the holder's track resources, placed and scaled; null without the
// track's services.
std::unique_ptr<Game::TrackLib::ElementCurve> TrackElementCurve(const TrackHolderImpl& holder, const fStringA& name,
                                                                const fTransformQ& placement, float scale)
{
    // Callers must test the returned curve: when it is null they fall back to the identity
    // transform or the zero join point and raise no error.
    Game::TrackLib::TrackWorldServices* services = holder.Track().Services();
    if (!services)
        return nullptr;
    // A new curve is built for each query and freed by the caller's unique_ptr, so repeated
    // queries share no state.
    return std::make_unique<Game::TrackLib::ElementCurve>(services->Resources(), holder.Entity(), name, placement, scale);
}

// The placement at which the element starts at the join point: with S, s the element's start
// frame at the identity placement and J, p the join point's rotation and position, the
// orientation is J S^T and the position p - J S^T s. The twist takes no part.
int TrackGetElementTransformForStartPoint(lua_State* L)
{
    TRACK_API_METHOD("GetElementTransformForStartPoint");
    (void)self;
    const TrackHolderImpl* holder = RequireTrackHolder(ctx, 1);
    const fStringA name = TrackNameArgument(ctx, 2);
    const JoinPointData point = TrackJoinPointArgument(ctx, 3);
    const float scale = TrackPB::NumberArgument(ctx, 4);
    // The curve is built at the identity placement so that its start frame is the element's own.
    // It uses the script's scale, so the answer belongs to that scale; the transform returned
    // carries rotation and position but no scale.
    const auto curve = TrackElementCurve(*holder, name, TrackIdentityTransform(), scale);
    // This identity is what the script gets when there is no curve.
    fTransformQ result = TrackIdentityTransform();
    if (curve)
    {
        // Parameter 0 is the start of the element and 1 its end.
        const fTransform s = curve->GetTransform(0.0f);
        const fRotation j = JoinPointData::GetRotation(point);
        // Pointers to the three axis rows let the loops below index rows by number.
        const fVector3* sRows[3] = {&s.R, &s.U, &s.F};
        const fVector3* jRows[3] = {&j.R, &j.U, &j.F};
        // Row a of J S^T (the image of axis a) is sum over k of S_k[a] J_k.
        fRotation q;
        // S has unit, perpendicular rows, so its transpose is its inverse: the product first
        // undoes the element's own start rotation, then applies the join point's. If S is the
        // identity, q equals J; if S equals J, q is the identity, as the element already faces the
        // right way.
        fVector3* qRows[3] = {&q.R, &q.U, &q.F};
        for (int a = 0; a < 3; ++a)
        {
            float row[3] = {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    row[c] += sRows[k]->f[a] * jRows[k]->f[c];
            *qRows[a] = fVector3(row[0], row[1], row[2], 0.0f);
        }
        // The conversion comes after all three rows are filled, since it needs the complete
        // rotation.
        fQuaternion::FromRotation(result.orientation, q);
        float position[3];
        // The start offset is turned by q and taken off the join point. With no rotation, a start
        // at (1, 0, 2) and a join point at (10, 0, 5) give the position (9, 0, 3), and adding the
        // offset back lands on (10, 0, 5). This needs the final q, so it has to follow the loops
        // above.
        for (int c = 0; c < 3; ++c)
            position[c] = point.pos[c] - (s.P.f[0] * q.R.f[c] + s.P.f[1] * q.U.f[c] + s.P.f[2] * q.F.f[c]);
        result.position = fVector3(position[0], position[1], position[2], 0.0f);
    }
    ::LuaScript::PushTransformQ(L, result);
    return 1;
}

// The plain cross product of the first three lanes, with W set to 0. Swapping a and b flips the
// sign, which the twist below depends on.
fVector3 TrackCross(const fVector3& a, const fVector3& b)
{
    return fVector3(a.f[1] * b.f[2] - a.f[2] * b.f[1], a.f[2] * b.f[0] - a.f[0] * b.f[2], a.f[0] * b.f[1] - a.f[1] * b.f[0], 0.0f);
}

// The join point of the placed element at its start (end false) or end: the frame's position and
// Euler angles, and the twist from the roll over the last or first thousandth of the element.
int TrackElementEndPoint(lua_State* L, const ::LuaScript::ArgumentContext& ctx, bool end)
{
    const TrackHolderImpl* holder = RequireTrackHolder(ctx, 1);
    const float scale = TrackPB::NumberArgument(ctx, 4);
    // Unlike the start point query, this builds the curve at the script's placement, so the frames
    // read from it are already in the placed position.
    const auto curve = TrackElementCurve(*holder, TrackNameArgument(ctx, 2), TrackTransformArgument(ctx, 3), scale);
    // Returned unchanged when the track has no services.
    JoinPointData point{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
    if (curve)
    {
        const float at = end ? 1.0f : 0.0f;
        const fTransform frame = curve->GetTransform(at);
        // The rotation rows are copied out of the frame because the Euler conversion takes a
        // rotation without a position.
        fRotation rows;
        rows.R = frame.R;
        rows.U = frame.U;
        rows.F = frame.F;
        fVector3 euler;
        fRotation::ToEulerAngles(rows, euler);
        // The twist is 0 at first and keeps that value if the element has no usable length.
        point = JoinPointData{{frame.P.X(), frame.P.Y(), frame.P.Z()}, euler.X(), euler.Y(), euler.Z(), 0.0f};
        // Both ends are sampled in the direction of increasing parameter, so a roll of the same
        // sense gives the same sign at the start and at the end.
        const float a = end ? 0.999f : 0.0f, b = end ? 1.0f : 0.001f;
        // The length covered by that thousandth. With scale 2 and a piece length sum of 50 it is
        // 0.001 * 2 * 50 = 0.1.
        const float span = 0.001f * scale * curve->PieceLengthSum();
        // Compares the right axes at the two samples. For unit vectors the cross product is as
        // long as the sine of the angle between them.
        const fVector3 turn = TrackCross(curve->GetTransform(a).R, curve->GetTransform(b).R);
        // Projecting onto the forward axis keeps the roll and drops turning about the other axes.
        // The sine is then clamped to -1..1, because rounding could push it past 1 and asin would
        // give NaN. A sine of 0.02 over a span of 0.1 gives a twist of about 0.2 radians per unit
        // length.
        const float sine = turn.f[0] * frame.F.f[0] + turn.f[1] * frame.F.f[1] + turn.f[2] * frame.F.f[2];
        // An element without length has no roll rate.
        if (span != 0.0f && std::isfinite(span))
            point.twist = std::asin(std::fmax(-1.0f, std::fmin(1.0f, sine))) / span;
    }
    TrackTS::PushJoinPoint(L, point);
    return 1;
}

int TrackGetElementStartPointForTransform(lua_State* L)
{
    TRACK_API_METHOD("GetElementStartPointForTransform");
    (void)self;
    // The start and end queries take the same arguments: holder, name, placement and scale.
    return TrackElementEndPoint(L, ctx, false);
}

int TrackGetElementEndPointForTransform(lua_State* L)
{
    TRACK_API_METHOD("GetElementEndPointForTransform");
    (void)self;
    return TrackElementEndPoint(L, ctx, true);
}

// Each element's add goes in the hierarchy's first list; only the boolean true clears terrain
// along the sections (into the hierarchy's terrain stroke) and lets their commit test ignore it.
int TrackAddSelection(lua_State* L)
{
    TRACK_API_METHOD("AddSelection");
    (void)self;
    // Hierarchy and selection are both checked before the first section is queued, so an error
    // cannot leave half a selection in the hierarchy.
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireTrackHierarchy(ctx, 1);
    const TrackSelection* selection = RequireTrackSelection(ctx, 2);
    // A mask of the Preview constants, passed on as it is; PreviewAdd with PreviewLooksReal is 4 +
    // 16 = 20.
    const uint32_t preview = uint32_t(int32_t(TrackPB::IntegerArgument(ctx, 3)));
    const bool clearTerrain = TrackPB::FlagArgument(ctx, 4);
    // A selection can be made without a holder, as RayCast does for a track that is not
    // registered. There is then no track to add to, and the method ends without an error.
    TrackHolderImpl* holder = selection->GetTrack();
    if (!holder)
        return 0;
    // Sections are queued one at a time in selection order, and an empty selection queues nothing.
    for (uint64_t i = 0; i < selection->GetLength(); ++i)
        Game::TrackLib::TrackEdits::QueueAddSection(*holder, *selection->GetItem(i).section, *hierarchy, preview, clearTerrain);
    return 0;
}

int TrackRemoveSelection(lua_State* L)
{
    TRACK_API_METHOD("RemoveSelection");
    (void)self;
    // Mirrors AddSelection without the preview and terrain arguments; a selection without a holder
    // is likewise ignored.
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireTrackHierarchy(ctx, 1);
    const TrackSelection* selection = RequireTrackSelection(ctx, 2);
    TrackHolderImpl* holder = selection->GetTrack();
    if (!holder)
        return 0;
    for (uint64_t i = 0; i < selection->GetLength(); ++i)
        Game::TrackLib::TrackEdits::QueueRemoveSection(*holder, *selection->GetItem(i).section, *hierarchy);
    return 0;
}

// The holder is named after the ride type its track runs; the track type is the prefab its add
// makes the Track entity from.
int TrackCreateHolder(lua_State* L)
{
    TRACK_API_METHOD("CreateHolder");
    // This method needs the world itself, so unlike most create methods it uses self.
    Game::TrackLib::TrackComponentManager* track = self->TrackManager();
    Game::TrackLib::TrackHolderWorld* world = track ? track->HolderWorld() : nullptr;
    // A missing track manager and a manager without a holder world raise the same error. The raise
    // must not return, since both pointers are dereferenced below.
    if (!world)
        TrackPB::Raise(L, "Game::LuaScript::API::Track: the world has no track");
    // The script passes the name first and the type second, while the constructor takes them the
    // other way round; keep that in mind when changing either.
    const fStringA name(::LuaScript::OptString(ctx, 1, ""));
    const fStringA type(::LuaScript::OptString(ctx, 2, ""));
    // The new holder starts at the identity placement and joins the track through AddHolder, not
    // here.
    const Game::TrackLib::TrackHolderImplRef holder(
        new (std::nothrow) TrackHolderImpl(*track, *world, type, name, TrackIdentityTransform()));
    TrackTS::PushHolder(L, holder.Get());
    return 1;
}

int TrackAddHolder(lua_State* L)
{
    TRACK_API_METHOD("AddHolder");
    (void)self;
    // The hierarchy is fetched in its own statement, so when both arguments are missing the error
    // names argument 1.
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireTrackHierarchy(ctx, 1);
    Game::TrackLib::TrackEdits::AddHolder(*RequireTrackHolder(ctx, 2), *hierarchy);
    return 0;
}

int TrackRemoveHolder(lua_State* L)
{
    TRACK_API_METHOD("RemoveHolder");
    (void)self;
    // Checks its arguments in the same order as AddHolder and queues the removal on the hierarchy.
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireTrackHierarchy(ctx, 1);
    Game::TrackLib::TrackEdits::RemoveHolder(*RequireTrackHolder(ctx, 2), *hierarchy);
    return 0;
}

// A composite of the track's move and its stations' joins, centred on them; the hierarchy owns it.
int TrackMoveTrack(lua_State* L)
{
    TRACK_API_METHOD("MoveTrack");
    (void)self;
    Game::Editors::UndoOperationsHierarchy* hierarchy = RequireTrackHierarchy(ctx, 1);
    TrackHolderImpl* holder = RequireTrackHolder(ctx, 2);
    // Creation can fail, in which case the script gets an explicit nil as its one result.
    Game::Editors::CompositeMoveObject* composite = hierarchy->CreateCompositeMoveObject();
    if (!composite)
    {
        lua_pushnil(L);
        return 1;
    }
    // Fills the composite with its children. Centring has to follow, because it works from the
    // children present at that moment.
    Game::TrackLib::TrackEdits::MoveTrack(*holder, *hierarchy, *composite);
    composite->CentreOnChildren();
    // The script receives a handle to an object the hierarchy owns, so the handle is useful only
    // as long as that hierarchy keeps the object.
    Game::LuaScript::API::EditorsScript::PushMoveObject(L, composite);
    return 1;
}

int TrackGetTrackEntity(lua_State* L)
{
    TRACK_API_METHOD("GetTrackEntity");
    (void)self;
    // Entities cross to scripts as plain integers, which GetTrackHolder and the station queries
    // accept again.
    lua_pushinteger(L, lua_Integer(RequireTrackHolder(ctx, 1)->Entity()));
    return 1;
}

// Turns the interface reference into the concrete class scripts hold. A null reference, or a
// holder of another class, gives null.
TrackHolderImpl* TrackHolderOf(const Game::TrackLib::TrackHolderRef& holder)
{
    return dynamic_cast<TrackHolderImpl*>(holder.Get());
}

int TrackGetTrackHolder(lua_State* L)
{
    TRACK_API_METHOD("GetTrackHolder");
    const EntityID entity = EntityID(TrackPB::IntegerArgument(ctx, 1));
    Game::TrackLib::TrackComponentManager* track = self->TrackManager();
    // An entity of 0 is not looked up. The method still returns one value in every case, nil when
    // there is no holder.
    const Game::TrackLib::TrackHolderRef holder =
        track && entity != kNoEntity ? track->FindHolder(entity) : Game::TrackLib::TrackHolderRef();
    TrackTS::PushHolder(L, TrackHolderOf(holder));
    return 1;
}

int TrackGetTrackType(lua_State* L)
{
    TRACK_API_METHOD("GetTrackType");
    (void)self;
    // The type is the prefab name given as CreateHolder's second argument. An empty fStringA may
    // have a null pointer, so the push replaces it with an empty string.
    const fStringA& type = RequireTrackHolder(ctx, 1)->TrackPrefab();
    lua_pushstring(L, type.CStr() ? type.CStr() : "");
    return 1;
}

// The holder (nil when its track is not registered) and the one-element selection of the hit
// section entered at its end nearest the hit; no value for a miss.
int TrackRayCast(lua_State* L)
{
    TRACK_API_METHOD("RayCast");
    Game::TrackLib::TrackComponentManager* track = self->TrackManager();
    if (!track)
        return 0;
    // Written by the ray cast and read further down only after a section has been found.
    fVector3 hit;
    const Game::TrackLib::TrackSectionRef found =
        Game::TrackLib::TrackManagers::RayCast(*track, EntityID(TrackPB::IntegerArgument(ctx, 1)),
                                               TrackPB::PositionArgument(ctx, 2), TrackPB::PositionArgument(ctx, 3), &hit);
    // A miss and a section that is not of the base class both end as null, and the script then
    // gets no values at all.
    auto* section = dynamic_cast<TrackSectionBase*>(found.Get());
    if (!section)
        return 0;
    // This reference has to stay in scope to the end of the method, because holder is a raw
    // pointer taken from it and is used twice more.
    const Game::TrackLib::TrackHolderRef holderRef = track->FindHolder(section->GetTrackEntity());
    TrackHolderImpl* holder = TrackHolderOf(holderRef);
    TrackTS::PushHolder(L, holder);
    // The ends are compared by distance to the hit, so a ray that strikes near one end gives a
    // selection entered there.
    const Game::TrackLib::TrackSelectionRef selection =
        TrackSelection::Create(holder, section, section->FindNearestJoinPoint(hit), 1);
    // Pushed after the holder, which makes the holder the first result and the selection the
    // second.
    TrackTS::PushSelection(L, selection.Get());
    return 2;
}

int TrackGetOtherEnd(lua_State* L)
{
    TRACK_API_METHOD("GetOtherEnd");
    (void)self;
    const TrackSectionBase* section = RequireTrackSection(ctx, 1);
    const JoinPointData point = TrackJoinPointArgument(ctx, 2);
    // Only the position takes part in the match; angles and twist are ignored. The point need not
    // lie exactly on an end, as the nearer one is chosen.
    const int32_t near = section->FindNearestJoinPoint(fVector3(point.pos[0], point.pos[1], point.pos[2], 0.0f));
    // Gives the join point opposite the matched end, so a script can step through a section from
    // the end it came in at.
    TrackTS::PushJoinPoint(L, section->GetJoinPoint(TrackSectionBase::OtherEnd(near), true));
    return 1;
}

int TrackGetElementName(lua_State* L)
{
    TRACK_API_METHOD("GetElementName");
    (void)self;
    // The name is held in a local so that its characters stay valid until lua_pushstring has
    // copied them.
    const fStringA name = RequireTrackSection(ctx, 1)->GetElementName();
    lua_pushstring(L, name.CStr() ? name.CStr() : "");
    return 1;
}

// Stations report 0 whatever they were made with, as special elements do.
int TrackGetTrackBehaviourFlags(lua_State* L)
{
    TRACK_API_METHOD("GetTrackBehaviourFlags");
    (void)self;
    // The result is a mask of the TBF constants, to be tested bit by bit.
    lua_pushinteger(L, lua_Integer(RequireTrackSection(ctx, 1)->GetTrackBehaviourFlags()));
    return 1;
}

// The track code keeps no debug line drawing: the holder is checked and nothing is drawn.
int TrackDebugRender(lua_State* L)
{
    TRACK_API_METHOD("DebugRender");
    (void)self;
    // Called for its check alone; a missing holder still raises the usual error.
    RequireTrackHolder(ctx, 1);
    return 0;
}

int TrackDebugExportSelection(lua_State* L)
{
    TRACK_API_METHOD("DebugExportSelection");
    (void)self;
    const TrackSelection* selection = RequireTrackSelection(ctx, 1);
    // Argument 2 is optional and reads as an empty string. The export is returned as text and
    // leaves the selection unchanged.
    const fStringA text = Game::TrackLib::ExportSelectionSpline(*selection, fStringA(::LuaScript::OptString(ctx, 2, "")));
    lua_pushstring(L, text.CStr() ? text.CStr() : "");
    return 1;
}

int TrackSetVoxelTerrainForTrackEditor(lua_State* L)
{
    TRACK_API_METHOD("SetVoxelTerrainForTrackEditor");
    // Without a track manager the call does nothing. The entity is passed on unchecked, 0
    // included.
    if (Game::TrackLib::TrackComponentManager* track = self->TrackManager())
        track->SetVoxelTerrainForTrackEditor(EntityID(TrackPB::IntegerArgument(ctx, 1)));
    return 0;
}

// The last load's token, once: a second call gives no value until the next load.
int TrackCompleteWorldSerialisationLoad(lua_State* L)
{
    TRACK_API_METHOD("CompleteWorldSerialisationLoad");
    Game::TrackLib::TrackComponentManager* track = self->TrackManager();
    // The value -1 means no load is waiting, and a missing manager is folded into the same case.
    // Other numbers, 0 included, are returned to the script.
    const int64_t number = track ? track->TakeLoadNumber() : -1;
    if (number == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(number));
    return 1;
}

// The station of a section entity, or of the holder registered under a track entity.
const Game::TrackLib::StationTrackSection* TrackStationOf(TrackAPI* self, const ::LuaScript::ArgumentContext& ctx)
{
    Game::TrackLib::TrackComponentManager* track = self->TrackManager();
    const EntityID entity = EntityID(TrackPB::IntegerArgument(ctx, 1));
    // A missing manager and a null entity are treated alike, and the callers see just one kind of
    // failure, null.
    if (!track || entity == kNoEntity)
        return nullptr;
    // A section of another kind fails the cast, so entities of plain or special sections give null
    // as well.
    return dynamic_cast<const Game::TrackLib::StationTrackSection*>(track->FindSection(entity));
}

int TrackGetEntityForEntranceExitPlacement(lua_State* L)
{
    TRACK_API_METHOD("GetEntityForEntranceExitPlacement");
    const Game::TrackLib::StationTrackSection* station = TrackStationOf(self, ctx);
    // No station and a station without a platform entity both return no value, so a script never
    // gets 0 as an entity.
    if (!station || station->PlatformEntity() == kNoEntity)
        return 0;
    lua_pushinteger(L, lua_Integer(station->PlatformEntity()));
    return 1;
}

int TrackGetStationLocalGrid(lua_State* L)
{
    TRACK_API_METHOD("GetStationLocalGrid");
    // With no station this default grid is pushed as it is, so the script gets one grid in either
    // case and cannot tell a missing station by a nil result.
    Game::PlacementLib::LocalGrid grid;
    if (const Game::TrackLib::StationTrackSection* station = TrackStationOf(self, ctx))
    {
        // The station reports a placement and a size, which are repacked here: the position
        // becomes the grid's origin and the size its cell size, both with W 0.
        fTransformQ placed;
        fVector3 size;
        station->GetStationLocalGrid(placed, size, false);
        grid.orientation = placed.orientation;
        grid.origin = fVector4(placed.position.X(), placed.position.Y(), placed.position.Z(), 0.0f);
        grid.cellSize = fVector4(size.X(), size.Y(), size.Z(), 0.0f);
    }
    Game::LuaScript::API::EditorsScript::PushLocalGrid(L, grid);
    return 1;
}

// Each name is repeated in its function's method macro for error messages, so renaming a method
// means changing both places.
const ::LuaScript::MethodEntry kTrackMethods[] = {
    {"CreateJoinPoint", &TrackCreateJoinPoint},
    {"NewSelection", &TrackNewSelection},
    {"FindStation", &TrackFindStation},
    {"CreateStation", &TrackCreateStation},
    {"CreateSelection", &TrackCreateSelection},
    {"CreateSpecial", &TrackCreateSpecial},
    {"CreateModifiedNodeSelection", &TrackCreateModifiedNodeSelection},
    {"CreateModifiedFlagsSelection", &TrackCreateModifiedFlagsSelection},
    {"CreateSmoothedSelection", &TrackCreateSmoothedSelection},
    {"GetElementTransformForStartPoint", &TrackGetElementTransformForStartPoint},
    {"GetElementStartPointForTransform", &TrackGetElementStartPointForTransform},
    {"GetElementEndPointForTransform", &TrackGetElementEndPointForTransform},
    {"AddSelection", &TrackAddSelection},
    {"RemoveSelection", &TrackRemoveSelection},
    {"CreateHolder", &TrackCreateHolder},
    {"AddHolder", &TrackAddHolder},
    {"RemoveHolder", &TrackRemoveHolder},
    {"MoveTrack", &TrackMoveTrack},
    {"GetTrackEntity", &TrackGetTrackEntity},
    {"GetTrackHolder", &TrackGetTrackHolder},
    {"GetTrackType", &TrackGetTrackType},
    {"RayCast", &TrackRayCast},
    {"GetOtherEnd", &TrackGetOtherEnd},
    {"GetElementName", &TrackGetElementName},
    {"GetTrackBehaviourFlags", &TrackGetTrackBehaviourFlags},
    {"DebugRender", &TrackDebugRender},
    {"DebugExportSelection", &TrackDebugExportSelection},
    {"SetVoxelTerrainForTrackEditor", &TrackSetVoxelTerrainForTrackEditor},
    {"CompleteWorldSerialisationLoad", &TrackCompleteWorldSerialisationLoad},
    {"GetEntityForEntranceExitPlacement", &TrackGetEntityForEntranceExitPlacement},
    {"GetStationLocalGrid", &TrackGetStationLocalGrid},
};

// Two separate sets share this table and their values overlap: TBF_Brakes and PreviewAdd are both
// 4, TBF_BlockSection and PreviewLooksReal both 16. TBF values belong to behaviour flags and
// Preview values to AddSelection's third argument. Values within a set are single bits and can be
// added, so a chain lift with brakes is 2 + 4 = 6.
const ::LuaScript::IntegerConstant kTrackConstants[] = {
    {"TBF_Station", 1},        {"TBF_ChainLift", 2},  {"TBF_Brakes", 4},        {"TBF_BlockSection", 16},
    {"TBF_Booster", 8},        {"TBF_InvisibleStation", 32}, {"PreviewAdd", 4}, {"PreviewReplace", 8},
    {"PreviewLooksReal", 16},
};
} // namespace

namespace Game::LuaScript::API
{
void Track::RegisterModule(LuaStateHandle stateHandle) { ::LuaScript::PreloadModule<Track>(stateHandle->State()); }

void Track::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<Track>(L, table, name); }

void Track::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // Both managers are looked up here and not on first use, so they must already be registered
    // when the context is set. A null context, or one without a manager set, clears both pointers
    // and drops those of an earlier world.
    const ComponentManagerSet* managers = context ? EngineScript::FindService<ComponentManagerSet>(context) : nullptr;
    m_sections = managers ? dynamic_cast<Game::TrackLib::TrackSectionComponentManager*>(
                                FindComponentManagerByName(*managers, Game::TrackLib::TrackSectionComponentManager::kName))
                          : nullptr;
    // A manager of another type under this name also ends as null, and the methods then treat the
    // world as having no track.
    m_track = managers ? dynamic_cast<Game::TrackLib::TrackComponentManager*>(
                             FindComponentManagerByName(*managers, Game::TrackLib::TrackComponentManager::kName))
                       : nullptr;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<TrackAPI>::Register(lua_State* L)
{
    // Creates the table that the next two calls fill, so it has to come first.
    CreateClassTable<TrackAPI>(L);
    SetMethods(L, kTrackMethods);
    SetIntegerConstants(L, kTrackConstants);
}
