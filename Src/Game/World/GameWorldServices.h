// The game's per-world services. The crowd is the real one (Src/Game/Crowd); those whose
// subsystems are not built yet (game audio, ...) are stand-ins: each has its own service type id, keeps
// the steps the world gives it and records every call in the world's call log, so that the real
// service can take its place without the world changing. All of them live on "RunLoop" except
// for their frame steps, which the game's frame tasks call.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/Message.h"
#include "kestro/src/core/world/WorldService.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <vector>

class GameCallLog;
class ResourceProvider;
namespace Game
{
struct MuteChange;
}
namespace Messaging
{
class Manager;
class MessageReceiver;
}

// A stand-in service: its name and the calls it receives.
class GameServiceStub : public WorldService
{
public:
    // Creation and destruction are recorded too ("Create", "Destroy").
    GameServiceStub(const char* name, GameCallLog* log);
    ~GameServiceStub() override;
    const char* Name() const { return m_name; }
    void Call(const char* operation) const;

    // The frame step the world last gave it (scaled or unscaled, as the service takes it).
    float step = 0.0f;

private:
    const char* m_name;
    GameCallLog* m_log;
};

// The crowd's fine-detail audio: it listens to no cell yet, so the crowd selects nothing for it.
class CrowdAmbienceAudio final : public GameServiceStub, public Game::Crowd::CrowdFineDetailAudioLink
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "CrowdAmbienceAudio";
    explicit CrowdAmbienceAudio(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    void CellKeys(std::vector<uint64_t>& out) const override { out.clear(); }
    uint32_t MaxParticleCount() const override { return 0; }
    void SetGuestParticles(const std::map<EntityID, EntityID>&) override {}
    void SetSelection(const std::vector<EntityID>& particles) override { selected = uint32_t(particles.size()); }
    uint32_t selected = 0;
};

// The world's edit audio (Src/Game/World/EditAudioService.h).
class PlacementAudioService;

// Tells the audio the world's game speed: for each pause message, in post order, whose speed
// differs from the last one it saw (the first always does) it posts SpeedChangedAudioMessage
// {speed, last speed} and keeps the speed; equal speeds post nothing. Its receiver takes the pause
// queue's batches on any thread, but one queue is never delivered by two fibers at once, so the
// last speed needs no lock. The receiver leaves the queue when the notifier goes, which is
// before the world's messaging manager.
class GameSpeedAudioNotifier final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "GameSpeedAudioNotifier";
    explicit GameSpeedAudioNotifier(GameCallLog* log);
    ~GameSpeedAudioNotifier() override;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Keeps the messaging manager and adds the receiver to its pause queue (receiver kind Any).
    void Connect(Messaging::Manager* manager);
    void OnPauseMessages(const Messaging::MessageBatch& batch);
    // The game audio control: the volume ('svch') and mute changes ('mute') posted into the
    // world's queues; nothing before Connect.
    void SetVolume(float volume);
    void SetMutes(const Game::MuteChange& change);

    float lastSpeed = FLT_MAX;
    Messaging::Manager* messaging = nullptr;

private:
    // The queue holds the address of this member while it is connected.
    Messaging::MessageReceiver* m_receiver = nullptr;
    bool m_connected = false;
};

// The world's placement parts (Src/Game/Placement).
using Game::PlacementLib::PlacementPartManager;

// The world's building group names (Src/Game/Editors).
using Game::Editors::SceneryNameManager;

// Scaled time consumed by the tracked rides in steps of 1/60 s; the remainder stays for the next
// frame. Written by the world's time update, read only by the tracked-rides frame task.
struct FixedStepClock
{
    float step = 0.016666668f;
    float accumulated = 0.0f;
    float frameTime = 0.0f;  // the last frame's simulated time (the world's time scale applied)
};
