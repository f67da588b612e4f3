// The undo script class: its methods over the world's undo manager and history, and the three
// box classes it hands out.
#include "scripting/engine/UndoAPI.h"

#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"
#include "undo/UndoHistory.h"
#include "undo/UndoManager.h"

using namespace Kestro::Lua;
using Kestro::Undo::CompletionOwner;
using Kestro::Undo::OperationComplete;
using Kestro::Undo::UndoChangeList;
using Kestro::Undo::UndoTag;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using UndoAPI = Kestro::LuaScript::API::Undo;

namespace
{
// Exposes the undo manager and its history to Lua as plain C functions. Each undo binding enters
// through UNDO_METHOD to get its self object, then forwards to the manager for change lists,
// previews and tags, or to the history for checkpoints, undo and redo. Either pointer may be null,
// so a binding tests it before calling through it. Operations that take time answer with a
// completion token, which a script polls with IsOperationComplete. Objects cross into Lua as
// boxes, and the collect handlers below give the boxes' references back.
const char kUndoClass[] = "Kestro::LuaScript::API::Undo";

__attribute__((always_inline)) inline UndoAPI* EnterUndo(lua_State* L, CallFrame& frame, ArgumentContext& ctx,
                                                          const char* method)
{
    return LuaScript::EnterMethodOf<UndoAPI>(L, frame, ctx, kUndoClass, method);
}

// Declares frame, ctx and self in the caller's scope and expects a lua_State named L there. It
// therefore goes first in a binding, once, and never as the body of an unbraced if.
#define UNDO_METHOD(method) \
    CallFrame frame;        \
    ArgumentContext ctx;    \
    UndoAPI* self = EnterUndo(L, frame, ctx, method)

int ReturnBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// Gives one result in every case: a token without state becomes nil, which IsOperationComplete
// reads as finished.
int ReturnToken(lua_State* L, const CompletionOwner& token)
{
    UndoScript::PushCompletion(L, token);
    return 1;
}

// Pushes exactly one value, nil for a null object, so a binding can return this result directly as
// its count.
template <class T>
int ReturnObject(lua_State* L, T* object)
{
    if (object)
        LuaScript::PushObject(L, object);
    else
        lua_pushnil(L);
    return 1;
}

// True when `list` is `target` or holds it at any depth: adding such a child would make the list
// run itself for ever.
bool Reaches(Kestro::Undo::Operation* list, Kestro::Undo::Operation* target)
{
    // Testing identity before looking at children makes a list reach itself, so adding a list to
    // itself is refused too. If A holds B and B holds C, Reaches(A, C) goes A, B, C and is true,
    // so A cannot be added to C. The walk keeps no record of visited lists and relies on the lists
    // being free of cycles.
    if (list == target)
        return true;
    // An operation that is not a change list has no children to search, so the branch ends here.
    auto* changes = dynamic_cast<UndoChangeList*>(list);
    if (!changes)
        return false;
    for (uint64_t i = 0; i < changes->ChildCount(); ++i)
        if (Reaches(changes->Child(i), target))
            return true;
    return false;
}

int CreateList(lua_State* L, const char* method, bool sequential)
{
    UNDO_METHOD(method);
    // The handle keeps the new list alive until the box has its own reference. When the handle
    // goes out of scope, the script's box still holds the list.
    fRefHandle<UndoChangeList> list = UndoChangeList::Create(self->Manager(), sequential);
    return ReturnObject(L, list.Get());
}

int CreateChangeList(lua_State* L)
{
    return CreateList(L, "CreateChangeList", false);
}

int CreateSequentialChangeList(lua_State* L)
{
    return CreateList(L, "CreateSequentialChangeList", true);
}

// Argument 1 is the receiving list and every later argument a child. With four arguments the
// children are 2, 3 and 4. Arguments that yield no change list are skipped without an error.
int AddChildrenToChangeList(lua_State* L)
{
    UNDO_METHOD("AddChildrenToChangeList");
    (void)self;
    UndoChangeList* list = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    if (!list)
        return 0;
    for (int i = 2; i <= ctx.count; ++i)
    {
        UndoChangeList* child = LuaScript::OptObject<UndoChangeList>(ctx, i);
        // The argument order matters: the question is whether the child already contains the
        // receiving list, not the reverse.
        if (child && !Reaches(child, list))
            list->AddOperation(child);
    }
    return 0;
}

int PreviewChangeList(lua_State* L)
{
    UNDO_METHOD("PreviewChangeList");
    UndoChangeList* list = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    if (!self->Manager() || !list)
    {
        lua_pushnil(L);
        return 1;
    }
    return ReturnToken(L, self->Manager()->PreviewChangeList(list));
}

// Has three answers: true, false, and nil when nothing is being previewed or the manager has no
// definite answer. Both false and nil fail a Lua condition, so a script that must tell them apart
// has to compare with nil.
int CanCommitPreview(lua_State* L)
{
    UNDO_METHOD("CanCommitPreview");
    if (!self->Manager() || !self->Manager()->IsPreviewing())
    {
        lua_pushnil(L);
        return 1;
    }
    switch (self->Manager()->CanCommitPreview())
    {
    case Kestro::Undo::CommitCheck::Yes:
        return ReturnBool(L, true);
    case Kestro::Undo::CommitCheck::No:
        return ReturnBool(L, false);
    // Any check result other than Yes or No lands here, so an undecided preview is not reported as
    // a refusal.
    default:
        lua_pushnil(L);
        return 1;
    }
}

int CommitPreview(lua_State* L)
{
    UNDO_METHOD("CommitPreview");
    if (!self->Manager())
    {
        lua_pushnil(L);
        return 1;
    }
    // Whether a preview is running is not tested here; that case is left to the manager.
    return ReturnToken(L, self->Manager()->CommitPreview());
}

int CancelPreview(lua_State* L)
{
    UNDO_METHOD("CancelPreview");
    if (!self->Manager())
    {
        lua_pushnil(L);
        return 1;
    }
    return ReturnToken(L, self->Manager()->CancelPreview());
}

int RestoreState(lua_State* L)
{
    UNDO_METHOD("RestoreState");
    UndoTag* tag = LuaScript::OptObject<UndoTag>(ctx, 1);
    if (!self->Manager() || !tag)
    {
        lua_pushnil(L);
        return 1;
    }
    return ReturnToken(L, self->Manager()->RestoreState(tag));
}

int IsOperationComplete(lua_State* L)
{
    UNDO_METHOD("IsOperationComplete");
    (void)self;
    const OperationComplete* token = LuaScript::OptObject<OperationComplete>(ctx, 1);
    // No token counts as complete. Undo without a history returns nil, for example, and a script
    // polling that result stops at once instead of waiting for ever.
    return ReturnBool(L, !token || token->ViewCount() == 0);
}

int IsBusy(lua_State* L)
{
    UNDO_METHOD("IsBusy");
    return ReturnBool(L, self->Manager() && self->Manager()->IsBusy());
}

int GetCommitedTag(lua_State* L)
{
    UNDO_METHOD("GetCommitedTag");
    // The manager's pointer is only borrowed. The box's own reference keeps the tag usable for a
    // later RestoreState.
    return ReturnObject(L, self->Manager() ? self->Manager()->GetCommitedTag() : nullptr);
}

int IsPreviewingChangeList(lua_State* L)
{
    UNDO_METHOD("IsPreviewingChangeList");
    return ReturnBool(L, self->Manager() && self->Manager()->IsPreviewing());
}

int Checkpoint(lua_State* L)
{
    UNDO_METHOD("Checkpoint");
    if (self->History())
        self->History()->Checkpoint(LuaScript::OptTable(ctx, 1));
    return 0;
}

int GetCheckpointData(lua_State* L)
{
    UNDO_METHOD("GetCheckpointData");
    // Taking the address avoids copying the reference. A reference with no Impl has nothing to
    // push, so it is answered with nil like a missing history.
    const LuaRef* data = self->History() ? &self->History()->GetCheckpointData() : nullptr;
    if (data && data->Impl())
        data->Push(L);
    else
        lua_pushnil(L);
    return 1;
}

int ClearHistory(lua_State* L)
{
    UNDO_METHOD("ClearHistory");
    if (self->History())
        self->History()->ClearHistory(LuaScript::OptTable(ctx, 1));
    return 0;
}

// In this namespace the plain name Undo means this function, which is why the class goes by the
// alias UndoAPI.
int Undo(lua_State* L)
{
    UNDO_METHOD("Undo");
    return ReturnToken(L, self->History() ? self->History()->Undo() : CompletionOwner());
}

int Redo(lua_State* L)
{
    UNDO_METHOD("Redo");
    return ReturnToken(L, self->History() ? self->History()->Redo() : CompletionOwner());
}

int CanUndo(lua_State* L)
{
    UNDO_METHOD("CanUndo");
    return ReturnBool(L, self->History() && self->History()->CanUndo());
}

int CanRedo(lua_State* L)
{
    UNDO_METHOD("CanRedo");
    return ReturnBool(L, self->History() && self->History()->CanRedo());
}

// Enters no method and reads no argument, so it answers 0 whatever it is called with.
int ReturnZero(lua_State* L)
{
    lua_pushinteger(L, 0);
    return 1;
}

// Needs the class table on top of the stack. Pushing the function moves the table to -2, and
// lua_setfield pops the function, leaving the table on top for the next call.
void SetUndoMethod(lua_State* L, const char* name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}
} // namespace

namespace UndoScript
{
// The stored pointer is untyped and the cast unchecked, so this handler may serve only
// UndoChangeList boxes, as the class registration in the header arranges. The same holds for the
// two handlers below and their types.
int CollectChangeList(lua_State* L)
{
    if (auto* list = static_cast<UndoChangeList*>(LuaScript::ToObjectPointer(L, 1)))
        list->Release();
    return 0;
}

int CollectTag(lua_State* L)
{
    if (auto* tag = static_cast<UndoTag*>(LuaScript::ToObjectPointer(L, 1)))
        tag->Release();
    return 0;
}

int CollectCompletion(lua_State* L)
{
    if (auto* token = static_cast<OperationComplete*>(LuaScript::ToObjectPointer(L, 1)))
        token->Release();
    return 0;
}

void PushCompletion(lua_State* L, const CompletionOwner& token)
{
    ReturnObject(L, token.State());
}
} // namespace UndoScript

namespace Kestro::LuaScript::API
{
// Preloads the box classes along with the main one, because its methods hand out objects of all
// three.
void Undo::RegisterModule(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Undo>(L);
    ::LuaScript::PreloadModule<UndoChangeList>(L);
    ::LuaScript::PreloadModule<UndoTag>(L);
    ::LuaScript::PreloadModule<OperationComplete>(L);
}

void Undo::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Undo>(L, table, name);
}

void Undo::Initialise(ScriptContext* context)
{
    // The lookup returns an untyped pointer, so the id and the cast must name the same class.
    // Neither service is owned here: both must stay alive until another Initialise replaces the
    // pointers.
    m_undoManager = context ? static_cast<UndoManager*>(context->FindService(UndoManager::ServiceTypeId())) : nullptr;
    m_history = context ? static_cast<UndoHistory*>(context->FindService(UndoHistory::ServiceTypeId())) : nullptr;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<UndoAPI>::Register(lua_State* L)
{
    // Leaves the class table on top of the stack, where each SetUndoMethod call below expects it.
    CreateClassTable<UndoAPI>(L);
    SetUndoMethod(L, "CreateChangeList", &CreateChangeList);
    SetUndoMethod(L, "CreateSequentialChangeList", &CreateSequentialChangeList);
    SetUndoMethod(L, "AddChildrenToChangeList", &AddChildrenToChangeList);
    SetUndoMethod(L, "PreviewChangeList", &PreviewChangeList);
    SetUndoMethod(L, "CanCommitPreview", &CanCommitPreview);
    SetUndoMethod(L, "CommitPreview", &CommitPreview);
    SetUndoMethod(L, "CancelPreview", &CancelPreview);
    SetUndoMethod(L, "RestoreState", &RestoreState);
    SetUndoMethod(L, "IsOperationComplete", &IsOperationComplete);
    SetUndoMethod(L, "IsBusy", &IsBusy);
    SetUndoMethod(L, "GetCommitedTag", &GetCommitedTag);
    SetUndoMethod(L, "IsPreviewingChangeList", &IsPreviewingChangeList);
    SetUndoMethod(L, "Checkpoint", &Checkpoint);
    SetUndoMethod(L, "GetCheckpointData", &GetCheckpointData);
    SetUndoMethod(L, "ClearHistory", &ClearHistory);
    SetUndoMethod(L, "Undo", &Undo);
    SetUndoMethod(L, "Redo", &Redo);
    SetUndoMethod(L, "CanUndo", &CanUndo);
    SetUndoMethod(L, "CanRedo", &CanRedo);
    SetUndoMethod(L, "MagicTestOperationAdd", &LuaScript::NoOpMethod);
    SetUndoMethod(L, "MagicTestOperationMultiply", &LuaScript::NoOpMethod);
    // Both getters answer 0 regardless of earlier calls to the two MagicTestOperation methods.
    SetUndoMethod(L, "GetMagicTestNumber", &ReturnZero);
    SetUndoMethod(L, "GetMagicTestPreviewNumber", &ReturnZero);
}

// The boxes have no methods of their own.
void LuaScript::ClassInfo<UndoChangeList>::Register(lua_State* L) { CreateClassTable<UndoChangeList>(L); }
void LuaScript::ClassInfo<UndoTag>::Register(lua_State* L) { CreateClassTable<UndoTag>(L); }
void LuaScript::ClassInfo<OperationComplete>::Register(lua_State* L) { CreateClassTable<OperationComplete>(L); }
