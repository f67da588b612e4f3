// The twenty methods of the path change list script type. Self must be a change list box and the
// single-part and undo methods need their object: both raise before the list changes.
#include "Src/Game/Script/PathChangeListScriptType.h"

#include "Src/Game/Paths/PathSystem.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

using namespace Kestro::Lua;
using Game::PathsLib::PathChangeList;
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathPartRef;
using Game::PathsLib::PathSystem;
using Kestro::Undo::UndoChangeList;
namespace ListBinding = Game::LuaScript::API::PathsScript;

namespace
{
// Every script method below runs the same course: PATH_LIST_METHOD opens the call and yields the
// list behind self, the script arguments are converted, and the work goes to the list, its path
// system or an undo change list. The int a method returns is the number of values it left on the
// Lua stack for the script, so the pushes and the return must change together. Argument helpers
// raise instead of returning null, which is why their results are used unchecked. Register ties
// the functions to their script names through the table at the end.
const char kPathChangeListLabel[] = "PathChangeList";

// Declares frame, ctx and list as locals of the calling function, so it can stand only once in a
// scope and needs a lua_State* called L there. The static_cast from an untyped pointer holds only
// because EnterMethodOfType is given this class's kName to check self against; changing one type
// without the other would break it.
#define PATH_LIST_METHOD(method)                                                                           \
    ::LuaScript::CallFrame frame;                                                                          \
    ::LuaScript::ArgumentContext ctx;                                                                      \
    PathChangeList* list = static_cast<PathChangeList*>(::LuaScript::EnterMethodOfType(                   \
        L, frame, ctx, kPathChangeListLabel, method, &::LuaScript::ClassInfo<PathChangeList>::kName))

PathPartRef ListPartArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    // The ref holds the part for the whole call made on the list, so callers need not keep the raw
    // pointer themselves.
    return PathPartRef(ListBinding::RequirePart(ctx, i));
}

UndoChangeList* ListUndoArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    // OptObject gives null for a missing object, and the callers dereference the result at once.
    // The null is therefore turned into a script error here, naming what was expected and at which
    // argument.
    UndoChangeList* undo = ::LuaScript::OptObject<UndoChangeList>(ctx, i);
    if (!undo)
        ListBinding::RaiseMissing(ctx, "an undo change list", i);
    return undo;
}

int ListCreateCopy(lua_State* L)
{
    PATH_LIST_METHOD("CreateCopy");
    // The ref has to stay in scope until PushList has boxed the new list, since only the raw
    // pointer is passed on.
    PathChangeListRef copy = list->CreateCopy(false);
    ListBinding::PushList(L, copy.Get());
    return 1;
}

int ListAddPathPart(lua_State* L)
{
    PATH_LIST_METHOD("AddPathPart");
    list->AddPathPart(ListPartArgument(ctx, 1), true);
    return 0;
}

int ListAddPathParts(lua_State* L)
{
    PATH_LIST_METHOD("AddPathParts");
    // The table is converted to parts in full before AddPathParts is entered, so an error raised
    // while reading it comes before the list is touched.
    list->AddPathParts(ListBinding::PartsOfTable(ctx, 1));
    return 0;
}

int ListRemovePathPart(lua_State* L)
{
    PATH_LIST_METHOD("RemovePathPart");
    list->RemovePathPart(ListPartArgument(ctx, 1));
    return 0;
}

int ListRemovePathParts(lua_State* L)
{
    PATH_LIST_METHOD("RemovePathParts");
    list->RemovePathParts(ListBinding::PartsOfTable(ctx, 1));
    return 0;
}

// The set is copied under the list's shared lock, so that the pushes (which may collect and so
// run other boxes' __gc) never walk a set while it is read.
int ListPushSet(lua_State* L, const PathChangeList& list, bool added)
{
    std::vector<PathPartRef> parts;
    // The lock is taken and released by hand, with no guard object. Nothing that can return early
    // or raise a script error may be put between the two calls, or the shared lock would stay
    // held.
    list.Lock().AcquireShared();
    const Game::PathsLib::PathPartSet& set = added ? list.AddedParts() : list.RemovedParts();
    // The copied refs keep the parts usable after the release, when another thread may already be
    // changing the set.
    parts.assign(set.Parts().begin(), set.Parts().end());
    list.Lock().ReleaseShared();
    ListBinding::PushPartArray(L, parts);
    return 1;
}

int ListGetAddedPathParts(lua_State* L)
{
    PATH_LIST_METHOD("GetAddedPathParts");
    return ListPushSet(L, *list, true);
}

int ListGetRemovedPathParts(lua_State* L)
{
    PATH_LIST_METHOD("GetRemovedPathParts");
    return ListPushSet(L, *list, false);
}

int ListAddPathPartToCollisions(lua_State* L)
{
    PATH_LIST_METHOD("AddPathPartToCollisions");
    list->AddPathPartToCollisions(ListPartArgument(ctx, 1));
    return 0;
}

int ListRemovePathPartFromCollisions(lua_State* L)
{
    PATH_LIST_METHOD("RemovePathPartFromCollisions");
    list->RemovePathPartFromCollisions(ListPartArgument(ctx, 1));
    return 0;
}

int ListAddPathPartsToCollisions(lua_State* L)
{
    PATH_LIST_METHOD("AddPathPartsToCollisions");
    // PartsOfTable is evaluated once, before the first pass, so the collisions are still unchanged
    // if it raises. An empty table makes no call at all.
    for (const PathPartRef& part : ListBinding::PartsOfTable(ctx, 1))
        list->AddPathPartToCollisions(part);
    return 0;
}

int ListRemovePathPartsFromCollisions(lua_State* L)
{
    PATH_LIST_METHOD("RemovePathPartsFromCollisions");
    for (const PathPartRef& part : ListBinding::PartsOfTable(ctx, 1))
        list->RemovePathPartFromCollisions(part);
    return 0;
}

int ListIsColliding(lua_State* L)
{
    PATH_LIST_METHOD("IsColliding");
    lua_pushboolean(L, list->IsColliding());
    return 1;
}

int ListCanCommit(lua_State* L)
{
    PATH_LIST_METHOD("CanCommit");
    lua_pushboolean(L, list->CanCommit());
    return 1;
}

// true, the part (or nil) and its end; or the single value false.
int ListPushFound(lua_State* L, bool found, const PathPartRef& part, uint64_t end)
{
    // The return count must match the pushes: 1 when nothing was found, 3 otherwise. A script that
    // takes three results from a failed search gets false, nil, nil, because Lua fills up the
    // missing ones.
    lua_pushboolean(L, found);
    if (!found)
        return 1;
    ListBinding::PushPart(L, part.Get());
    lua_pushinteger(L, lua_Integer(end));
    return 3;
}

int ListFindPart(lua_State* L)
{
    PATH_LIST_METHOD("FindPart");
    PathSystem* system = list->System();
    PathPartRef part;
    uint64_t end = 0;
    // A list without a path system reports not found. The && stops there, so the position argument
    // is not even read in that case.
    const bool found = system && system->FindPart(ListBinding::PositionArgument(ctx, 1), part, end, list);
    return ListPushFound(L, found, part, end);
}

int ListGetConnectedPart(lua_State* L)
{
    PATH_LIST_METHOD("GetConnectedPart");
    const PathPartRef part = ListPartArgument(ctx, 1);
    PathSystem* system = list->System();
    // The part is required before this test, but the end in argument 2 is read only after it. A
    // part with no ends thus gives false whatever the second argument is.
    if (!system || part->NumEnds() == 0)
        return ListPushFound(L, false, PathPartRef(), 0);
    PathPartRef connected;
    uint64_t end = 0;
    const bool found =
        system->GetConnectedPart(part, uint64_t(ListBinding::IntegerArgument(ctx, 2)), connected, end, list);
    return ListPushFound(L, found, connected, end);
}

int ListGetPartGroup(lua_State* L)
{
    PATH_LIST_METHOD("GetPartGroup");
    ListBinding::PushPartArray(L, list->GetPartGroup(ListPartArgument(ctx, 1)));
    return 1;
}

int ListAddToGeneralChangeList(lua_State* L)
{
    PATH_LIST_METHOD("AddToGeneralChangeList");
    // The list itself is handed over as the undo operation. The undo argument is resolved first,
    // so a missing one raises before anything is added.
    ListUndoArgument(ctx, 1)->AddOperation(list);
    return 0;
}

int ListRemoveFromGeneralChangeList(lua_State* L)
{
    PATH_LIST_METHOD("RemoveFromGeneralChangeList");
    ListUndoArgument(ctx, 1)->RemoveOperation(list);
    return 0;
}

// Out of line: inlined into the callers, GCC's -fcheck-new path makes it warn of a store to null.
[[gnu::noinline]] Kestro::Undo::OperationComplete::Handles ListNewCompletion()
{
    return Kestro::Undo::OperationComplete::Create();
}

int ListAddToPreviewChangeList(lua_State* L)
{
    PATH_LIST_METHOD("AddToPreviewChangeList");
    UndoChangeList* undo = ListUndoArgument(ctx, 1);
    // The completion comes as two handles. The view goes into the undo change list with the
    // operation, and the owner goes to the script as the method's one result. The token is made
    // after the undo argument is checked, so a failed check creates none.
    Kestro::Undo::OperationComplete::Handles token = ListNewCompletion();
    undo->AddOperationWithCompletion(list, token.view);
    UndoScript::PushCompletion(L, token.owner);
    return 1;
}

int ListRemoveFromPreviewChangeList(lua_State* L)
{
    PATH_LIST_METHOD("RemoveFromPreviewChangeList");
    UndoChangeList* undo = ListUndoArgument(ctx, 1);
    // The removal gets a completion of its own; it does not reuse the one returned when the list
    // was added.
    Kestro::Undo::OperationComplete::Handles token = ListNewCompletion();
    undo->RemoveOperationWithCompletion(list, token.view);
    UndoScript::PushCompletion(L, token.owner);
    return 1;
}

// Each name stands twice, here as the key scripts look up and in the function's PATH_LIST_METHOD.
// Rename both together.
const ::LuaScript::MethodEntry kPathChangeListMethods[] = {
    {"CreateCopy", &ListCreateCopy},
    {"AddPathPart", &ListAddPathPart},
    {"AddPathParts", &ListAddPathParts},
    {"GetAddedPathParts", &ListGetAddedPathParts},
    {"RemovePathPart", &ListRemovePathPart},
    {"RemovePathParts", &ListRemovePathParts},
    {"GetRemovedPathParts", &ListGetRemovedPathParts},
    {"AddPathPartToCollisions", &ListAddPathPartToCollisions},
    {"RemovePathPartFromCollisions", &ListRemovePathPartFromCollisions},
    {"AddPathPartsToCollisions", &ListAddPathPartsToCollisions},
    {"RemovePathPartsFromCollisions", &ListRemovePathPartsFromCollisions},
    {"IsColliding", &ListIsColliding},
    {"CanCommit", &ListCanCommit},
    {"FindPart", &ListFindPart},
    {"GetConnectedPart", &ListGetConnectedPart},
    {"GetPartGroup", &ListGetPartGroup},
    {"AddToGeneralChangeList", &ListAddToGeneralChangeList},
    {"RemoveFromGeneralChangeList", &ListRemoveFromGeneralChangeList},
    {"AddToPreviewChangeList", &ListAddToPreviewChangeList},
    {"RemoveFromPreviewChangeList", &ListRemoveFromPreviewChangeList},
};
} // namespace

void LuaScript::ClassInfo<PathChangeList>::Register(lua_State* L)
{
    // This must come first: SetMethods is given only the state and the method list, so it relies
    // on the class table made here.
    CreateClassTable<PathChangeList>(L);
    SetMethods(L, kPathChangeListMethods);
}
