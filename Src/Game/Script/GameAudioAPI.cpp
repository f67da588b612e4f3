// The game audio script class: its option methods and the stored "Audio" record behind them.
#include "Src/Game/Script/GameAudioAPI.h"

#include "Src/Game/World/EditAudioService.h"
#include "Src/Game/World/GameAudioMessages.h"
#include "Src/Game/World/GameWorldServices.h"
#include "application/fConfigManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;
using GameAudioAPI = Game::LuaScript::API::GameAudio;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;

namespace
{
// Lets scripts try audio options, keep them or take them back. Two sets of values are held: the
// applied ones, which SetVolume and SetMute change and send to the audio control, and the stored
// ones, which come from the configuration and are replaced by a commit. A rollback compares the
// two and sends only the differences. A commit leaves the applied set alone, so committed values
// are heard only if the script also applies them or rolls back afterwards. SetOwner supplies the
// configuration manager, and until it has run there is nothing to load from or store to.
const char kGameAudioClass[] = "Game::LuaScript::API::GameAudio";

// Declares frame, ctx and self in the scope of the method that uses it, so it fits once in a scope
// and has to come before the first use of any of them.
#define GAME_AUDIO_METHOD(method) \
    CallFrame frame;              \
    ArgumentContext ctx;          \
    GameAudioAPI* self = LuaScript::EnterMethodOf<GameAudioAPI>(L, frame, ctx, kGameAudioClass, method)

int GameAudioSetVolume(lua_State* L)
{
    GAME_AUDIO_METHOD("SetVolume");
    // A call without an argument sets the volume to 0, not to the 0.75 the class starts with.
    self->SetVolume(LuaScript::OptNumber(ctx, 1, 0.0f));
    return 0;
}

// Which is the index into kNames as well as the one SetMute takes, so the names have to stay in
// the order of MuteChange's constants. A call without an argument unmutes.
template <uint32_t Which>
int GameAudioMute(lua_State* L)
{
    static const char* const kNames[] = {"MuteSFX", "MuteMenuMusic", "MuteRideMusic", "MuteGUI"};
    GAME_AUDIO_METHOD(kNames[Which]);
    self->SetMute(Which, LuaScript::OptBool(ctx, 1, false));
    return 0;
}

// Builds a new table from the stored options. After SetVolume(0.3) without a commit, nVolume still
// shows the stored volume.
int GameAudioGetCurrentOptions(lua_State* L)
{
    GAME_AUDIO_METHOD("GetCurrentOptions");
    const AudioOptionsSettings& s = self->Stored();
    // No array part and five named fields: the volume and four flags.
    lua_createtable(L, 0, 5);
    lua_pushnumber(L, s.volume);
    lua_setfield(L, -2, "nVolume");
    const struct
    {
        const char* key;
        bool value;
    } flags[] = {{"bMuteSFX", s.muteSfx}, {"bMuteMenuMusic", s.muteMenuMusic}, {"bMuteRideMusic", s.muteRideMusic},
                 {"bMuteGUI", s.muteGui}};
    for (const auto& f : flags)
    {
        // The value goes on top of the table, which is then at -2; lua_setfield pops the value and
        // leaves the table on top for the next flag and for the return.
        lua_pushboolean(L, f.value);
        lua_setfield(L, -2, f.key);
    }
    return 1;
}

int GameAudioRollbackOptionChanges(lua_State* L)
{
    GAME_AUDIO_METHOD("RollbackOptionChanges");
    self->RollbackOptionChanges();
    return 0;
}

// A field the table lacks does not keep its stored value: a table with only nVolume = 0.5 commits
// 0.5 with all four mutes off. Without a table the volume is 0 and the mutes are those of a new
// AudioOptionsSettings.
int GameAudioCommitOptionChanges(lua_State* L)
{
    GAME_AUDIO_METHOD("CommitOptionChanges");
    AudioOptionsSettings options;
    options.volume = 0.0f;
    const int index = LuaScript::ArgumentIndex(ctx, 1);
    if (index && lua_type(L, index) == LUA_TTABLE)
    {
        lua_getfield(L, index, "nVolume");
        int isNumber = 0;
        // lua_tonumberx also converts numeric strings, so "0.5" is taken as 0.5. The flag tells a
        // failed conversion from a real 0.
        const lua_Number volume = lua_tonumberx(L, -1, &isNumber);
        options.volume = isNumber ? float(volume) : 0.0f;
        lua_pop(L, 1);
        const struct
        {
            const char* key;
            bool* flag;
        } flags[] = {{"bMuteSFX", &options.muteSfx}, {"bMuteMenuMusic", &options.muteMenuMusic},
                     {"bMuteRideMusic", &options.muteRideMusic}, {"bMuteGUI", &options.muteGui}};
        for (const auto& f : flags)
        {
            // Lua truth applies: nil and false give false, and everything else gives true, the
            // number 0 included.
            lua_getfield(L, index, f.key);
            *f.flag = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
    }
    self->CommitOptionChanges(options);
    return 0;
}

// Walked by range in Register, so it has no closing null entry, as luaL_setfuncs would need; one
// added here would be registered as a method.
const luaL_Reg kGameAudioMethods[] = {
    {"SetVolume", &GameAudioSetVolume},
    {"MuteSFX", &GameAudioMute<Game::MuteChange::kSfx>},
    {"MuteMenuMusic", &GameAudioMute<Game::MuteChange::kMenuMusic>},
    {"MuteRideMusic", &GameAudioMute<Game::MuteChange::kRideMusic>},
    {"MuteGUI", &GameAudioMute<Game::MuteChange::kGui>},
    {"GetCurrentOptions", &GameAudioGetCurrentOptions},
    {"RollbackOptionChanges", &GameAudioRollbackOptionChanges},
    {"CommitOptionChanges", &GameAudioCommitOptionChanges},
};
} // namespace

namespace Game::LuaScript::API
{
void GameAudio::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<GameAudio>(stateHandle->State());
}

void GameAudio::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<GameAudio>(L, table, name);
}

void GameAudio::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    // Either the owner or its application may be missing. m_config is then null and LoadStored
    // leaves m_stored as it was.
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    m_config = application ? application->GetConfigManager() : nullptr;
    LoadStored();
}

void GameAudio::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    // These pointers belong to the former context. The lookups below search only while a pointer
    // is null, so one left set would go on being used in the next world. The applied volume and
    // mutes are not reset.
    m_audio = nullptr;
    m_editAudio = nullptr;
    m_transforms = nullptr;
    if (context)
        LoadStored();
}

void GameAudio::LoadStored()
{
    // Without a chosen preset the player's own ("Custom") applies; absent values keep the defaults.
    fConfigGroup* group = m_config ? m_config->FindGroup(m_stored.GetConfigGroupName()) : nullptr;
    if (group)
    {
        const fStringA* current = group->CurrentPreset(m_stored.GetConfigName());
        group->ApplyPreset(&m_stored, current ? *current : fStringA(fConfigGroup::kCustom));
    }
}

// Only a found service is kept. A null result is looked up again at the next call, so an early
// call does no lasting harm.
GameSpeedAudioNotifier* GameAudio::AudioControl()
{
    if (!m_audio && m_context)
        m_audio = static_cast<GameSpeedAudioNotifier*>(m_context->FindService(GameSpeedAudioNotifier::kServiceTypeId));
    return m_audio;
}

PlacementAudioService* GameAudio::EditAudio()
{
    if (!m_editAudio && m_context)
        m_editAudio = static_cast<PlacementAudioService*>(m_context->FindService(PlacementAudioService::kServiceTypeId));
    return m_editAudio;
}

// Takes two lookups: the manager set from the context, then the "Transform" manager in it by name.
// If either fails, the pointer stays null and the next call tries again.
TransformManager* GameAudio::Transforms()
{
    if (!m_transforms && m_context)
        if (auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId)))
            m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*managers, "Transform"));
    return m_transforms;
}

void GameAudio::Send(const Game::MuteChange& change)
{
    if (GameSpeedAudioNotifier* audio = AudioControl())
        audio->SetMutes(change);
}

void GameAudio::SetVolume(float volume)
{
    // Recorded even with no control to send to, so a rollback compares against the last value
    // asked for.
    m_appliedVolume = volume;
    if (GameSpeedAudioNotifier* audio = AudioControl())
        audio->SetVolume(volume);
}

void GameAudio::SetMute(uint32_t which, bool muted)
{
    // The index is not checked here or for the pairs below; it must be under MuteChange::kCount.
    m_appliedMutes[which] = muted;
    Game::MuteChange change;
    // The first number marks the pair as changed and the second is the value. SetMute(1, true)
    // makes pairs[1] {1, 1} and leaves the other three unmarked.
    change.pairs[which] = {1, uint8_t(muted ? 1 : 0)};
    Send(change);
}

void GameAudio::RollbackOptionChanges()
{
    // A NaN on either side counts as a difference.
    if (!(m_stored.volume == m_appliedVolume))
        SetVolume(m_stored.volume);
    // Listed in the index order of m_appliedMutes and MuteChange's pairs, since the loop matches
    // the three by position.
    const bool stored[] = {m_stored.muteSfx, m_stored.muteMenuMusic, m_stored.muteRideMusic, m_stored.muteGui};
    Game::MuteChange change;
    for (uint32_t i = 0; i < Game::MuteChange::kCount; ++i)
    {
        if (stored[i] == m_appliedMutes[i])
            continue;
        // With mutes 0 and 2 applied and none stored, pairs 0 and 2 become {1, 0}, the applied
        // flags turn false, and both changes go out in one message.
        m_appliedMutes[i] = stored[i];
        change.pairs[i] = {1, uint8_t(stored[i] ? 1 : 0)};
    }
    if (change.Any())
        Send(change);
}

void GameAudio::CommitOptionChanges(const AudioOptionsSettings& options)
{
    m_stored.volume = options.volume;
    m_stored.muteSfx = options.muteSfx;
    m_stored.muteMenuMusic = options.muteMenuMusic;
    m_stored.muteRideMusic = options.muteRideMusic;
    m_stored.muteGui = options.muteGui;
    // A failed store keeps the committed values in memory.
    if (m_config)
        m_config->StoreAsCustom(&m_stored);
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<GameAudioAPI>::Register(lua_State* L)
{
    CreateClassTable<GameAudioAPI>(L);
    for (const luaL_Reg& method : kGameAudioMethods)
    {
        // The function lies above the class table, hence -2; lua_setfield pops it again.
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    // Needs the class table back on top, which the loop leaves there. Coming last, an edit method
    // would replace one above of the same name.
    GameAudioAPI::AddEditMethods(L);
}
