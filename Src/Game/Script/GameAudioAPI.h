// api.gameaudio of a world's game script set: the audio options the options screen tries out
// (applied at once through the world's game audio control), stores as the player's "Custom"
// preset of "Audio" and rolls back to, and the edit sounds (GameAudioEditAPI.cpp) through the
// world's edit audio service. The applied values are what was last sent; the stored ones what the
// configuration holds, which is what GetCurrentOptions reports. Script thread only.
#pragma once

#include "application/AudioOptionsSettings.h"
#include "script/host/binding/LuaAPI.h"

class GameSpeedAudioNotifier;
class PlacementAudioService;
class TransformManager;
class fConfigManager;
namespace Game
{
struct MuteChange;
}

namespace Game::LuaScript::API
{
class GameAudio final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Takes the owner's configuration manager and loads the stored options from it.
    void SetOwner(ScriptAPIs* owner) override;
    // Forgets the world's services and loads the stored options again.
    void Initialise(ScriptContext* context) override;

    // Each sends whether or not the value changes; nothing reaches the audio without the world's
    // game audio control.
    void SetVolume(float volume);
    // Mute index as MuteChange's pairs.
    void SetMute(uint32_t which, bool muted);
    // Sends the stored values that differ from the applied ones: the volume, then one message
    // with every differing mute.
    void RollbackOptionChanges();
    // Stores the options as the "Custom" preset; sends nothing.
    void CommitOptionChanges(const AudioOptionsSettings& options);

    // The world's edit audio service and transform manager; null before the world has them
    // (edit sounds then sound nothing).
    PlacementAudioService* EditAudio();
    TransformManager* Transforms();
    // The edit methods, on the class table on the top of the stack.
    static void AddEditMethods(Kestro::Lua::lua_State* L);

    const AudioOptionsSettings& Stored() const { return m_stored; }
    float AppliedVolume() const { return m_appliedVolume; }
    bool AppliedMute(uint32_t which) const { return m_appliedMutes[which]; }

private:
    // Looked up on first use: the set gets its world before the world makes its services.
    GameSpeedAudioNotifier* AudioControl();
    void Send(const Game::MuteChange& change);
    void LoadStored();

    GameSpeedAudioNotifier* m_audio = nullptr;
    PlacementAudioService* m_editAudio = nullptr;
    TransformManager* m_transforms = nullptr;
    fConfigManager* m_config = nullptr;
    float m_appliedVolume = 0.75f;
    bool m_appliedMutes[4] = {false, false, false, false};
    AudioOptionsSettings m_stored;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::GameAudio, "Game::LuaScript::API::GameAudio", nullptr);
