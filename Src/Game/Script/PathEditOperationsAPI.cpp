// The path edit operations script class. The given change list never changes: each operation
// designs its edit in a copy and returns it as "outputChangelist" (the given list when it refused).
// The change list and the part an operation works on are required and raise when missing.
#include "Src/Game/Script/PathEditOperationsAPI.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathJoins.h"
#include "Src/Game/Paths/PathLeadingSegment.h"
#include "Src/Game/Paths/PathPlatformJoins.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Script/PathEditContextTable.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "scripting/game/GameComponentLookups.h"

#include <memory>

using namespace Kestro::Lua;
using Game::LuaScript::API::PathEditContextTable;
using Game::PathsLib::IPathPart;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathEditContext;
using Game::PathsLib::PathEditResult;
using Game::PathsLib::PathJoinInfo;
using Game::PathsLib::PathPartRef;
using Game::PathsLib::PathSystem;
using LuaScript::ArgumentContext;
using PathEditOperationsAPI = Game::LuaScript::API::PathEditOperations;
namespace EditBinding = Game::LuaScript::API::PathsScript;

namespace
{
// Carries script calls over to the path editor. A typical operation holds the required list and
// parts in refs, builds a PathEditContext, calls one PathEdit function and turns its
// PathEditResult into a Lua table. EditPushResult leaves that table on top of the stack and the
// extra fields are set into it afterwards, so it must run before them. Only the methods that take
// an entity need the path system; they reach it through PathSystems, which keeps the manager it
// found until Initialise clears it.
const char kPathEditOperationsLabel[] = "PathEditOperationsAPI";

// Brings self and ctx into the calling function. Methods that have no use for self cast it to void
// to keep the compiler from warning.
#define EDIT_METHOD(method) KESTRO_SCRIPT_METHOD(PathEditOperationsAPI, kPathEditOperationsLabel, method)

uint64_t EditEndArgument(const ArgumentContext& ctx, int i)
{
    // Script integers are signed and ends are not, so a script's -1 arrives as
    // 18446744073709551615.
    return uint64_t(EditBinding::IntegerArgument(ctx, i));
}

// The context for the list with the defaults; with a table index, filled from that table.
PathEditContext EditContextFor(const ArgumentContext& ctx, const PathChangeListRef& list, int tableArgument)
{
    // The list is set here and Read never assigns it, so the context keeps this list whatever the
    // table holds. Argument numbers start at 1, which leaves 0 free to mean no table.
    PathEditContext context(list);
    if (tableArgument)
        PathEditContextTable::ReadArgument(ctx, tableArgument, context);
    return context;
}

PathSystem& EditRequireSystem(PathEditOperationsAPI* self, const ArgumentContext& ctx, EntityID entity)
{
    // Two things can be missing, the manager itself or a path system for this entity, and both end
    // in the same script error.
    Game::PathsLib::PathSystemComponentManager* systems = self->PathSystems();
    PathSystem* system = systems ? systems->GetPathSystem(entity) : nullptr;
    if (!system)
    {
        luaL_error(ctx.state, "%s: Not provided a path system entity", ctx.methodName);
        // luaL_error does not return, but its declared type does not say so. This tells the
        // compiler that the null pointer never reaches the return below.
        __builtin_unreachable();
    }
    return *system;
}

void EditSetVector(lua_State* L, const char* key, const fVector3& v)
{
    // The vector goes on top of the stack, which puts the result table at -2. The table must
    // therefore be the top value when this is called, and it is again on return.
    lua_pushvector3(L, v.X(), v.Y(), v.Z());
    lua_setfield(L, -2, key);
}

void EditSetInteger(lua_State* L, const char* key, int64_t v)
{
    // Works on the table at the top of the stack, just as EditSetVector does.
    lua_pushinteger(L, lua_Integer(v));
    lua_setfield(L, -2, key);
}

// The edit result table: success, the output list (the argument's when the edit made none), the
// selection and highlight fields, the reset-slope flag.
void EditPushResult(lua_State* L, bool success, const PathEditResult& r, PathChangeList* argument)
{
    // The 8 only reserves room and is no limit: when both the selection and the highlight are
    // given by position, nine fields are set here.
    lua_createtable(L, 0, 8);
    lua_pushboolean(L, success);
    lua_setfield(L, -2, "bSuccess");
    EditBinding::SetListField(L, "outputChangelist", r.outputChangeList ? r.outputChangeList.Get() : argument);
    // The form by end wins if both flags are set. With neither, no selection key is written and
    // the script reads nil for each, so scripts can tell the forms apart by which keys exist.
    if (r.selectedByEnd)
    {
        EditBinding::SetPartField(L, "selectedPart", r.selectedPart.Get());
        EditSetInteger(L, "selectedEnd", r.selectedEnd);
    }
    else if (r.selectedByPosition)
    {
        EditBinding::SetPartField(L, "selectedPart", r.selectedPart.Get());
        EditSetVector(L, "selectedPos", r.selectedPosition);
        EditSetVector(L, "selectedCurrentDir", r.selectedCurrentDirection);
    }
    // Chosen independently of the selection: a result may select by end and highlight by position,
    // or carry just one of the two.
    if (r.highlightByEnd)
    {
        EditBinding::SetPartField(L, "highlightPart", r.highlightPart.Get());
        EditSetInteger(L, "highlightEnd", r.highlightEnd);
    }
    else if (r.highlightByPosition)
    {
        EditBinding::SetPartField(L, "highlightPart", r.highlightPart.Get());
        EditSetVector(L, "highlightPos", r.highlightPosition);
        EditSetVector(L, "highlightDir", r.highlightDirection);
    }
    lua_pushboolean(L, r.bResetSlope);
    lua_setfield(L, -2, "bResetSlope");
}

void EditSetJoinInfo(lua_State* L, const PathJoinInfo& info)
{
    // Expects the result table on top of the stack. The ends are written whatever the parts are,
    // so an end of 0 does not by itself show that a join exists.
    EditBinding::SetPartField(L, "joinIntoPart", info.joinIntoPart.Get());
    EditBinding::SetPartField(L, "joinFromPart", info.joinFromPart.Get());
    EditSetInteger(L, "joinIntoEnd", int64_t(info.joinIntoEnd));
    EditSetInteger(L, "joinFromEnd", int64_t(info.joinFromEnd));
}

bool EditIsJoinPart(const PathPartRef& part)
{
    // Dereferences the part unchecked, so it may be called only with one that came from
    // RequirePart.
    return part->PartType() == Game::PathsLib::PathPartType_JoinPart;
}

// ---- the context, connection queries and marks ----------------------------------------------

int EditFillLuaEditorContextFromPathSytem(lua_State* L)
{
    EDIT_METHOD("FillLuaEditorContextFromPathSytem");
    const EntityID entity = EditBinding::RequireEntity(ctx, 1);
    const PathSystem& system = EditRequireSystem(self, ctx, entity);
    const bool queue = EditBinding::FlagArgument(ctx, 3);
    const LuaRef table = LuaScript::OptTable(ctx, 2);
    // Lua tables are shared by reference, so the fields written through this stack slot land in
    // the script's own table. That is why the method returns no value.
    table.Push(L);
    PathEditContextTable::Write(L, lua_gettop(L), system, queue);
    lua_pop(L, 1);
    return 0;
}

int EditCanConnectWithPart(lua_State* L)
{
    EDIT_METHOD("CanConnectWithPart");
    const EntityID entity = EditBinding::RequireEntity(ctx, 1);
    const PathPartRef part(EditBinding::RequirePart(ctx, 2));
    PathSystem& system = EditRequireSystem(self, ctx, entity);
    // A context cannot be built without a list, so a new one is taken from the system; only the
    // path type is used from the result. The whole table in argument 3 is read all the same, and
    // one that lacks a value object raises.
    const PathEditContext context = EditContextFor(ctx, system.CreateChangeList(), 3);
    uint64_t end = 0;
    // The number of arguments decides, not their value. With three, the editor gets a null pointer
    // for the end; with four, it gets the address of the end that was read.
    const bool withEnd = ctx.count >= 4;
    if (withEnd)
        end = EditEndArgument(ctx, 4);
    lua_pushboolean(L, Game::PathsLib::PathEdit::CanConnectWithPart(part, context.pathType, withEnd ? &end : nullptr,
                                                                     PathPartRef(), nullptr));
    return 1;
}

int EditAngleSnapDirection(lua_State* L)
{
    EDIT_METHOD("AngleSnapDirection");
    (void)self;
    // Needs neither a list nor a path system; the answer comes from the four arguments alone. A
    // missing second argument counts as 0.
    const fVector3 v = Game::PathsLib::PathEdit::AngleSnapDirection(
        EditBinding::PositionArgument(ctx, 1), LuaScript::OptNumber(ctx, 2, 0.0f), EditBinding::FlagArgument(ctx, 3),
        EditBinding::PositionArgument(ctx, 4));
    lua_pushvector3(L, v.X(), v.Y(), v.Z());
    return 1;
}

int EditSetFromDeleteOperation(lua_State* L)
{
    EDIT_METHOD("SetFromDeleteOperation");
    (void)self;
    // Acts on the given list itself, not on a copy, and returns nothing to the script.
    EditBinding::RequireList(ctx, 1)->SetFromDeleteOperation(EditBinding::FlagArgument(ctx, 2));
    return 0;
}

// ---- deleting parts and ride platform joins ------------------------------------------------

// Join parts are refused before the editor is called.
int EditDeletePart(lua_State* L)
{
    EDIT_METHOD("DeletePart");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 1));
    const PathPartRef part(EditBinding::RequirePart(ctx, 2));
    PathEditResult r;
    std::vector<PathPartRef> affected;
    // For a join part the && skips the editor, so r and affected stay as constructed. The script
    // still gets a full table: bSuccess false, its own list as output and an empty
    // tAffectedNewEndParts.
    const bool ok = !EditIsJoinPart(part) &&
                    Game::PathsLib::PathEdit::DeletePart(PathEditContext(list), r, part, &affected);
    EditPushResult(L, ok, r, list.Get());
    // The array is pushed above the result table, which is why the next line finds that table at
    // -2.
    EditBinding::PushPartArray(L, affected);
    lua_setfield(L, -2, "tAffectedNewEndParts");
    return 1;
}

int EditRemoveEndFromJunction(lua_State* L)
{
    EDIT_METHOD("RemoveEndFromJunction");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 1));
    const PathPartRef part(EditBinding::RequirePart(ctx, 2));
    PathEditResult r;
    // The join part test comes first here too, and then the end in argument 3 is not read: the
    // call reports bSuccess false whatever was passed there.
    const bool ok = !EditIsJoinPart(part) && Game::PathsLib::PathEdit::RemoveEndFromJunction(
                                                 PathEditContext(list), r, part, EditEndArgument(ctx, 3), nullptr);
    EditPushResult(L, ok, r, list.Get());
    return 1;
}

int EditTryToCreateRidePlatformJoin(lua_State* L)
{
    EDIT_METHOD("TryToCreateRidePlatformJoin");
    (void)self;
    // The context table is argument 1, which moves the list and the platform to 2 and 3.
    // TryToRemoveRidePlatformJoin takes no context and starts with the list at 1.
    const PathChangeListRef list(EditBinding::RequireList(ctx, 2));
    const PathPartRef platform(EditBinding::RequirePart(ctx, 3));
    // Reading the table calls script methods, so it waits until the required list and part have
    // been checked.
    const PathEditContext context = EditContextFor(ctx, list, 1);
    PathEditResult r;
    PathPartRef made;
    uint64_t end = 0;
    const bool ok = Game::PathsLib::PathEdit::TryToCreateRidePlatformJoin(
        context, r, platform, EditBinding::PositionArgument(ctx, 4), made, end);
    EditPushResult(L, ok, r, list.Get());
    // The two platform fields exist only after a success; otherwise a script reads nil for both.
    if (ok)
    {
        EditBinding::SetPartField(L, "newPlatformPart", made.Get());
        EditSetInteger(L, "newPlatformEnd", int64_t(end));
    }
    return 1;
}

int EditTryToRemoveRidePlatformJoin(lua_State* L)
{
    EDIT_METHOD("TryToRemoveRidePlatformJoin");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 1));
    const PathPartRef platform(EditBinding::RequirePart(ctx, 2));
    PathEditResult r;
    PathPartRef after;
    const bool ok = Game::PathsLib::PathEdit::TryToRemoveRidePlatformJoin(PathEditContext(list), r, platform,
                                                                          EditEndArgument(ctx, 3), after);
    EditPushResult(L, ok, r, list.Get());
    // The remaining platform part is reported on success only, and without an end, unlike the
    // create operation.
    if (ok)
        EditBinding::SetPartField(L, "newPlatformPart", after.Get());
    return 1;
}

// ---- leading segments and junction joins ----------------------------------------------------

int EditAddLeadingSegment(lua_State* L)
{
    EDIT_METHOD("AddLeadingSegment");
    (void)self;
    // The junction the dragged path came from: what a failed direct join retries from.
    std::unique_ptr<Game::PathsLib::JunctionHint> hint;
    // A sixth argument switches the whole hint on, and then all of 6 to 11 are read. With five or
    // fewer the editor gets a null hint.
    if (ctx.count >= 6)
    {
        hint = std::make_unique<Game::PathsLib::JunctionHint>();
        // The hint's junction is optional and may be null, whereas the dragged part in argument 3
        // must exist.
        hint->junction = PathPartRef(LuaScript::OptObject<IPathPart>(ctx, 6));
        hint->end = EditEndArgument(ctx, 7);
        hint->position = EditBinding::PositionArgument(ctx, 8);
        hint->secondPoint = EditBinding::PositionArgument(ctx, 9);
        // Both lists have the same type, so the compiler would not notice a swap: 10 holds the
        // removed parts, 11 the added ones.
        hint->removed = EditBinding::PartsOfTable(ctx, 10);
        hint->added = EditBinding::PartsOfTable(ctx, 11);
    }
    const PathChangeListRef list(EditBinding::RequireList(ctx, 2));
    const PathPartRef part(EditBinding::RequirePart(ctx, 3));
    const uint64_t end = EditEndArgument(ctx, 4);
    const bool noJoin = EditBinding::FlagArgument(ctx, 5);
    const PathEditContext context = EditContextFor(ctx, list, 1);
    PathEditResult r;
    PathJoinInfo info;
    // The editor is lent a raw pointer to the hint, which this function owns and frees when it
    // returns.
    const bool ok =
        Game::PathsLib::PathEdit::AddLeadingSegment(context, r, part, end, info, noJoin, hint.get());
    EditPushResult(L, ok, r, list.Get());
    // Written whether or not the edit succeeded, so a script has to look at bSuccess before it
    // uses the join fields.
    EditSetJoinInfo(L, info);
    return 1;
}

int EditJoinCloseNewJunctionsTogether(lua_State* L)
{
    EDIT_METHOD("JoinCloseNewJunctionsTogether");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 1));
    // Parts and ends alternate in the script call: list, first part, its end, second part, its
    // end. That is why the parts are at 2 and 4 and the ends at 3 and 5.
    const PathPartRef a(EditBinding::RequirePart(ctx, 2));
    const PathPartRef b(EditBinding::RequirePart(ctx, 4));
    PathEditResult r;
    PathJoinInfo info;
    const bool ok = Game::PathsLib::PathEdit::JoinCloseNewJunctionsTogether(
        PathEditContext(list), r, a, EditEndArgument(ctx, 3), b, EditEndArgument(ctx, 5), info);
    EditPushResult(L, ok, r, list.Get());
    EditSetJoinInfo(L, info);
    return 1;
}

int EditImproveConnectionBetweenJunctions(lua_State* L)
{
    EDIT_METHOD("ImproveConnectionBetweenJunctions");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 2));
    // A second required list, passed to the editor beside the context. It is never the fallback
    // output: when the edit makes no list, outputChangelist is the one from argument 2.
    const PathChangeListRef base(EditBinding::RequireList(ctx, 3));
    const PathPartRef part(EditBinding::RequirePart(ctx, 4));
    // Argument 7 is not read, but a script still has to pass something there for this part to
    // arrive as the eighth.
    const PathPartRef other(EditBinding::RequirePart(ctx, 8));
    const PathEditContext context = EditContextFor(ctx, list, 1);
    PathEditResult r;
    PathJoinInfo info;
    const bool ok = Game::PathsLib::PathEdit::ImproveConnectionBetweenJunctions(
        context, r, base, part, EditEndArgument(ctx, 5), EditBinding::PositionArgument(ctx, 6), other, info);
    EditPushResult(L, ok, r, list.Get());
    EditSetJoinInfo(L, info);
    return 1;
}

int EditTryToCreateAJunctionJoin(lua_State* L)
{
    EDIT_METHOD("TryToCreateAJunctionJoin");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 2));
    const PathPartRef part(EditBinding::RequirePart(ctx, 3));
    const PathPartRef into(EditBinding::RequirePart(ctx, 5));
    const PathEditContext context = EditContextFor(ctx, list, 1);
    PathEditResult r;
    PathJoinInfo info;
    PathPartRef mergeFailure;
    const bool ok = Game::PathsLib::PathEdit::TryToCreateAJunctionJoin(
        context, r, part, EditEndArgument(ctx, 4), into, EditBinding::NumberArgument(ctx, 6), mergeFailure, info,
        nullptr);
    EditPushResult(L, ok, r, list.Get());
    // Set on success and failure alike, outside any test of ok, so a script can ask for the part
    // after a refused join.
    EditBinding::SetPartField(L, "mergeFailurePart", mergeFailure.Get());
    EditSetJoinInfo(L, info);
    return 1;
}

int EditUpdateConnectedPartRenderInfo(lua_State* L)
{
    EDIT_METHOD("UpdateConnectedPartRenderInfo");
    (void)self;
    const PathChangeListRef list(EditBinding::RequireList(ctx, 2));
    const PathPartRef part(EditBinding::RequirePart(ctx, 3));
    // The other part and its end are optional one by one. Five arguments give the part with end 0,
    // six give both, and four or fewer leave the part null.
    const PathPartRef other(ctx.count >= 5 ? LuaScript::OptObject<IPathPart>(ctx, 5) : nullptr);
    const uint64_t otherEnd = ctx.count >= 6 ? EditEndArgument(ctx, 6) : 0;
    const PathEditContext context = EditContextFor(ctx, list, 1);
    PathEditResult r;
    PathJoinInfo info;
    const bool ok = Game::PathsLib::PathEdit::UpdateConnectedPartRenderInfo(context, r, part, EditEndArgument(ctx, 4),
                                                                            other, otherEnd, info);
    EditPushResult(L, ok, r, list.Get());
    // Unlike the junction operations above, this one leaves the join fields out when it fails, so
    // a script reads nil for them.
    if (ok)
        EditSetJoinInfo(L, info);
    return 1;
}

// Scripts find the methods by these exact strings. Changing one breaks its callers at run time
// while the C++ still compiles.
const ::LuaScript::MethodEntry kPathEditOperationsMethods[] = {
    {"FillLuaEditorContextFromPathSytem", &EditFillLuaEditorContextFromPathSytem},
    {"CanConnectWithPart", &EditCanConnectWithPart},
    {"AngleSnapDirection", &EditAngleSnapDirection},
    {"DeletePart", &EditDeletePart},
    {"RemoveEndFromJunction", &EditRemoveEndFromJunction},
    {"AddLeadingSegment", &EditAddLeadingSegment},
    {"JoinCloseNewJunctionsTogether", &EditJoinCloseNewJunctionsTogether},
    {"ImproveConnectionBetweenJunctions", &EditImproveConnectionBetweenJunctions},
    {"TryToCreateAJunctionJoin", &EditTryToCreateAJunctionJoin},
    {"TryToCreateRidePlatformJoin", &EditTryToCreateRidePlatformJoin},
    {"TryToRemoveRidePlatformJoin", &EditTryToRemoveRidePlatformJoin},
    {"UpdateConnectedPartRenderInfo", &EditUpdateConnectedPartRenderInfo},
    {"SetFromDeleteOperation", &EditSetFromDeleteOperation},
};
} // namespace

namespace Game::LuaScript::API
{
void PathEditOperations::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<PathEditOperations>(stateHandle->State());
}

void PathEditOperations::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<PathEditOperations>(L, table, name);
}

void PathEditOperations::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // The cached manager came from the earlier context. Clearing both fields makes the next
    // PathSystems call look it up in the new one.
    m_resolved = false;
    m_systems = nullptr;
}

PathsLib::PathSystemComponentManager* PathEditOperations::PathSystems()
{
    // Without a context no lookup is tried and the result is null, so callers have to check it, as
    // EditRequireSystem does.
    if (!m_resolved && m_context)
        if (auto* managers =
                static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId)))
        {
            // The dynamic_cast gives null both when no manager was found and when the one found is
            // of another type.
            m_systems = dynamic_cast<PathsLib::PathSystemComponentManager*>(FindGameManager_PathSystem(*managers));
            // Only a success is remembered. If the manager does not exist yet, the flag stays
            // false and the next call searches again, so calling too early does no lasting harm.
            m_resolved = m_systems != nullptr;
        }
    return m_systems;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<PathEditOperationsAPI>::Register(lua_State* L)
{
    CreateClassTable<PathEditOperationsAPI>(L);
    // A new Edit function can be called from script only once it has a row in this method table.
    SetMethods(L, kPathEditOperationsMethods);
}
