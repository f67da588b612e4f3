// The game audio script class's edit sounds: building and terrain edit sounds added to an edit's
// change list as undo operations, each handed back as a token of its kind with the call's
// completion token, the brush sound driven directly, and the loading gate opened.
#include "Src/Game/Script/GameAudioAPI.h"

#include "Src/Game/World/EditAudioOperations.h"
#include "kestro/src/core/utilities/fSoundId.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/UndoAPI.h"
#include "undo/UndoChangeList.h"

#include <new>
#include <type_traits>

using namespace Kestro::Lua;
using GameAudioEditAPI = Game::LuaScript::API::GameAudio;
using Kestro::Undo::UndoChangeList;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
namespace GAE = Game::Audio;

namespace
{
// __gc of every token type: drops the token's reference (the change list keeps its own).
int CollectEditAudioToken(lua_State* L)
{
    // One collector serves all the token types because it reads each box as the Operation base and
    // releases through that. A new token type has to derive from Operation in the same way. An
    // empty box is skipped.
    if (auto* operation = static_cast<Kestro::Undo::Operation*>(::LuaScript::ToObjectPointer(L, 1)))
        operation->Release();
    return 0;
}
} // namespace

// The seven token types: boxes of the operations, without methods.
KESTRO_LUA_CLASS(GAE::AddBuildingAudioOperation, "AddBuildingAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::RemoveBuildingAudioOperation, "RemoveBuildingAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::MoveBuildingAudioOperation, "MoveBuildingAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::PushLandscapeAudioOperation, "PushLandscapeAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::PullLandscapeAudioOperation, "PullLandscapeAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::FlattenLandscapeAudioOperation, "FlattenLandscapeAudioOperationToken", &CollectEditAudioToken);
KESTRO_LUA_CLASS(GAE::PaintLandscapeAudioOperation, "PaintBuildingAudioOperationToken", &CollectEditAudioToken);

// Defines the Register member for one token type, which makes a class table and adds nothing to
// it. The uses stand at global scope because a member of a LuaScript specialisation cannot be
// defined inside an unrelated namespace such as the unnamed one below.
#define EDIT_AUDIO_TOKEN_CLASS(T) \
    void LuaScript::ClassInfo<T>::Register(lua_State* L) { CreateClassTable<T>(L); }
EDIT_AUDIO_TOKEN_CLASS(GAE::AddBuildingAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::RemoveBuildingAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::MoveBuildingAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::PushLandscapeAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::PullLandscapeAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::FlattenLandscapeAudioOperation)
EDIT_AUDIO_TOKEN_CLASS(GAE::PaintLandscapeAudioOperation)
#undef EDIT_AUDIO_TOKEN_CLASS

namespace
{
const char kGameAudioEditClass[] = "Game::LuaScript::API::GameAudio";

// Opens a method by declaring frame, ctx and self in its scope. The names have to stay as they
// are, since the methods below use ctx and self directly.
#define EDIT_AUDIO_METHOD(method) \
    CallFrame frame;              \
    ArgumentContext ctx;          \
    GameAudioEditAPI* self = LuaScript::EnterMethodOf<GameAudioEditAPI>(L, frame, ctx, kGameAudioEditClass, method)

// A missing vector gives the origin. The fourth component is set to 0 whatever the argument held.
Game::AudioPosition EditAudioPosition(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return Game::AudioPosition{v.x, v.y, v.z, 0.0f};
}

// Scripts give sound events by name while the operations take ids, so the name is converted here.
// A missing argument passes a null name on.
uint32_t EditAudioEvent(const ArgumentContext& ctx, int i) { return fSoundIdFromName(LuaScript::OptString(ctx, i, nullptr)); }

// Entity ids come as 64-bit integers; a missing one becomes id 0.
EntityID EditAudioEntity(const ArgumentContext& ctx, int i) { return EntityID(LuaScript::OptInt64(ctx, i, 0)); }

// The change list of argument 1; a call without one is refused.
UndoChangeList* EditAudioList(const ArgumentContext& ctx)
{
    UndoChangeList* list = LuaScript::OptObject<UndoChangeList>(ctx, 1);
    // The callers use the list without a null test, so they count on this error not returning.
    // They also read the list before they create an operation, so a refused call leaves nothing
    // behind to release.
    if (!list)
        LuaScript::ArgumentValueError(ctx, "changeList", 1, "a Kestro::Undo::UndoChangeList");
    return list;
}

// Out of line: inlined into the callers, GCC's -fcheck-new path makes it warn of a store to null.
[[gnu::noinline]] Kestro::Undo::OperationComplete::Handles NewEditAudioCompletion()
{
    return Kestro::Undo::OperationComplete::Create();
}

// Steps 3 to 7 of every operation method: the operation joins the list (previewed at once when
// the list is previewing and settled there), then its token and the completion token are pushed.
template <class T>
int AddEditAudioOperation(lua_State* L, UndoChangeList* list, T* created)
{
    // Takes over the new operation, which is null if its allocation failed, and holds it until the
    // results are pushed.
    fRefHandle<T> operation(created);
    // The two ends part below: the view may go to the list with the operation, and the owner goes
    // to the script. The pair is made even without an operation, so the script gets a completion
    // in either case.
    Kestro::Undo::OperationComplete::Handles token = NewEditAudioCompletion();
    if (operation)
    {
        // Both states have to be Previewing. A list that is previewing now but heading for another
        // state takes the operation by the plain call, and the view then ends with this method.
        const bool previewing = list->State() == Kestro::Undo::ChangeListState::Previewing &&
                                list->TargetState() == Kestro::Undo::ChangeListState::Previewing;
        // Only the view is moved out; token.owner stays valid for the push at the end.
        if (previewing)
            list->AddOperationWithCompletion(operation.Get(), std::move(token.view));
        else
            list->AddOperation(operation.Get());
        // The box made here is the one whose collection releases a reference through
        // CollectEditAudioToken.
        LuaScript::PushObject(L, operation.Get());
    }
    else
        lua_pushnil(L);
    // The completion is the second result in both cases, as nil holds the first place when there
    // is no operation.
    UndoScript::PushCompletion(L, token.owner);
    return 2;
}

// Add chooses both the method name and the operation type, so the two script methods share one
// reading of the arguments: the change list, then the entity. The audio service and the transform
// manager are passed as found at this call, null included.
template <bool Add>
int EditAudioBuilding(lua_State* L)
{
    EDIT_AUDIO_METHOD(Add ? "AddBuildingAudio" : "RemoveBuildingAudio");
    UndoChangeList* list = EditAudioList(ctx);
    const EntityID entity = EditAudioEntity(ctx, 2);
    PlacementAudioService* audio = self->EditAudio();
    TransformManager* transforms = self->Transforms();
    if (Add)
        return AddEditAudioOperation(L, list, new (std::nothrow) GAE::AddBuildingAudioOperation(audio, transforms, entity));
    return AddEditAudioOperation(L, list, new (std::nothrow) GAE::RemoveBuildingAudioOperation(audio, transforms, entity));
}

// For a building that has no entity to name: the script gives a position as argument 2 and two
// event names as arguments 3 and 4. The operation is made by another constructor of the same type
// as in EditAudioBuilding, so the tokens are of the same kinds too.
template <bool Add>
int EditAudioBuildingNoEntity(lua_State* L)
{
    EDIT_AUDIO_METHOD(Add ? "AddBuildingAudioNoEntity" : "RemoveBuildingAudioNoEntity");
    UndoChangeList* list = EditAudioList(ctx);
    const Game::AudioPosition position = EditAudioPosition(ctx, 2);
    const uint32_t first = EditAudioEvent(ctx, 3);
    const uint32_t second = EditAudioEvent(ctx, 4);
    PlacementAudioService* audio = self->EditAudio();
    TransformManager* transforms = self->Transforms();
    if (Add)
        return AddEditAudioOperation(
            L, list, new (std::nothrow) GAE::AddBuildingAudioOperation(audio, transforms, position, first, second));
    return AddEditAudioOperation(
        L, list, new (std::nothrow) GAE::RemoveBuildingAudioOperation(audio, transforms, position, first, second));
}

// Takes the list and the entity only; the script passes no positions, unlike in the variant below.
int EditAudioMoveBuilding(lua_State* L)
{
    EDIT_AUDIO_METHOD("MoveBuildingAudio");
    UndoChangeList* list = EditAudioList(ctx);
    const EntityID entity = EditAudioEntity(ctx, 2);
    return AddEditAudioOperation(
        L, list, new (std::nothrow) GAE::MoveBuildingAudioOperation(self->EditAudio(), self->Transforms(), entity));
}

int EditAudioMoveBuildingNoEntity(lua_State* L)
{
    EDIT_AUDIO_METHOD("MoveBuildingAudioNoEntity");
    UndoChangeList* list = EditAudioList(ctx);
    // A move has two positions, so its event name is argument 4, where the add and remove variants
    // have their first event at 3.
    const Game::AudioPosition start = EditAudioPosition(ctx, 2);
    const Game::AudioPosition target = EditAudioPosition(ctx, 3);
    // The fifth argument is not read: a move leaves nothing at the place it leaves on redo.
    const uint32_t first = EditAudioEvent(ctx, 4);
    // The closing 0 fills the place of the second event id.
    return AddEditAudioOperation(L, list,
                                 new (std::nothrow) GAE::MoveBuildingAudioOperation(self->EditAudio(), self->Transforms(),
                                                                                    start, target, first, 0));
}

// Chosen at compile time from the operation type. The last branch takes whatever is left, so a
// further type would go by the paint name until it gets a branch of its own.
template <class T>
constexpr const char* EditAudioLandscapeMethod()
{
    if constexpr (std::is_same_v<T, GAE::PushLandscapeAudioOperation>)
        return "PushLandscapeAudio";
    else if constexpr (std::is_same_v<T, GAE::PullLandscapeAudioOperation>)
        return "PullLandscapeAudio";
    else if constexpr (std::is_same_v<T, GAE::FlattenLandscapeAudioOperation>)
        return "FlattenLandscapeAudio";
    else
        return "PaintLandscapeAudio";
}

// The four terrain tools share this body and differ in the operation type T. Arguments 1 to 4 are
// the same for all: list, position, radius and intensity.
template <class T>
int EditAudioLandscape(lua_State* L)
{
    EDIT_AUDIO_METHOD(EditAudioLandscapeMethod<T>());
    UndoChangeList* list = EditAudioList(ctx);
    GAE::LandscapeAudioOperation::Step step;
    step.position = EditAudioPosition(ctx, 2);
    step.radius = LuaScript::OptNumber(ctx, 3, 0.0f);
    step.intensity = LuaScript::OptNumber(ctx, 4, 0.0f);
    int startArgument = 5;
    // Painting alone has weights, read from arguments 5, 6 and 7, which moves the start flag from
    // 5 to 8. For the other tools the weights stay as Step sets them.
    if constexpr (std::is_same_v<T, GAE::PaintLandscapeAudioOperation>)
    {
        for (int w = 0; w < 3; ++w)
            step.weights[w] = LuaScript::OptNumber(ctx, 5 + w, 0.0f);
        startArgument = 8;
    }
    // A missing flag counts as false, so a script has to pass true to mark the start of a stroke.
    step.start = LuaScript::OptBool(ctx, startArgument, false);
    return AddEditAudioOperation(L, list, new (std::nothrow) T(self->EditAudio(), step));
}

// Acts on the audio service at once: no operation is made, no list is needed and nothing is
// returned. The arguments therefore begin with the position at 1. They are read only if there is a
// service.
int EditAudioUpdateTerrainLocation(lua_State* L)
{
    EDIT_AUDIO_METHOD("UpdateTerrainEditAudioLocation");
    if (PlacementAudioService* audio = self->EditAudio())
        audio->UpdateTerrainEditLocation(EditAudioPosition(ctx, 1), LuaScript::OptNumber(ctx, 2, 0.0f),
                                         LuaScript::OptNumber(ctx, 3, 0.0f));
    return 0;
}

// Drives the service directly like the update above, so it is not part of any undo; without a
// service it does nothing.
int EditAudioStopTerrain(lua_State* L)
{
    EDIT_AUDIO_METHOD("StopTerrainEditAudio");
    if (PlacementAudioService* audio = self->EditAudio())
        audio->StopTerrainEdit();
    return 0;
}

int EditAudioInvalidTerrain(lua_State* L)
{
    EDIT_AUDIO_METHOD("InvalidTerrainEditAudio");
    if (PlacementAudioService* audio = self->EditAudio())
        audio->PlayTerrainEditInvalid();
    return 0;
}

// Nothing here remembers the call, so it has an effect only if the edit audio service can already
// be found.
int EditAudioFinishedLoading(lua_State* L)
{
    EDIT_AUDIO_METHOD("FinishedLoading");
    if (PlacementAudioService* audio = self->EditAudio())
        audio->FinishedLoading();
    return 0;
}
#undef EDIT_AUDIO_METHOD

// The template arguments tie each name to its variant, so a name and its type have to be changed
// together. Walked by range, without a closing null entry.
const luaL_Reg kGameAudioEditMethods[] = {
    {"FinishedLoading", &EditAudioFinishedLoading},
    {"AddBuildingAudio", &EditAudioBuilding<true>},
    {"RemoveBuildingAudio", &EditAudioBuilding<false>},
    {"MoveBuildingAudio", &EditAudioMoveBuilding},
    {"AddBuildingAudioNoEntity", &EditAudioBuildingNoEntity<true>},
    {"RemoveBuildingAudioNoEntity", &EditAudioBuildingNoEntity<false>},
    {"MoveBuildingAudioNoEntity", &EditAudioMoveBuildingNoEntity},
    {"PushLandscapeAudio", &EditAudioLandscape<GAE::PushLandscapeAudioOperation>},
    {"PullLandscapeAudio", &EditAudioLandscape<GAE::PullLandscapeAudioOperation>},
    {"FlattenLandscapeAudio", &EditAudioLandscape<GAE::FlattenLandscapeAudioOperation>},
    {"PaintLandscapeAudio", &EditAudioLandscape<GAE::PaintLandscapeAudioOperation>},
    {"UpdateTerrainEditAudioLocation", &EditAudioUpdateTerrainLocation},
    {"StopTerrainEditAudio", &EditAudioStopTerrain},
    {"InvalidTerrainEditAudio", &EditAudioInvalidTerrain},
};
} // namespace

void Game::LuaScript::API::GameAudio::AddEditMethods(lua_State* L)
{
    for (const luaL_Reg& method : kGameAudioEditMethods)
    {
        // Each function is pushed above the class table and popped by lua_setfield, so the table
        // is on top again for the caller.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
}
