// The game's per-world services. Those whose subsystems are not built yet (crowd, game audio,
// placement, building groups) are stand-ins: each has its own service type id, keeps
// the steps the world gives it and records every call in the world's call log, so that the real
// service can take its place without the world changing. All of them live on "RunLoop" except
// for their frame steps, which the game's frame tasks call.
#pragma once

#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/WorldService.h"

#include <cfloat>
#include <cstdint>

class GameCallLog;
class ResourceProvider;
namespace Messaging
{
class Manager;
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


namespace Game::Crowd
{
// The world's crowd: it takes the scaled step and the world's time scale.
class CrowdSimulation final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "Game::Crowd::CrowdSimulation";
    explicit CrowdSimulation(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    float timeScale = 1.0f;
};
} // namespace Game::Crowd

// The "Default" crowd locomotion settings; empty until the resource is found.
class CrowdLocomotionManagerSettings final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "CrowdLocomotionManagerSettings";
    static constexpr const char* kResourceKey = "Default:crowdlocomotionmanagersettings";
    explicit CrowdLocomotionManagerSettings(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    // True when the resource was found; nothing changes otherwise.
    bool Load(ResourceProvider* resources);
    bool loaded = false;
};

class CrowdAmbienceAudio final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "CrowdAmbienceAudio";
    explicit CrowdAmbienceAudio(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
};

class PlacementAudioService final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "PlacementAudioService";
    explicit PlacementAudioService(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
};

// Posts a speed change for the audio when a pause message changes the game speed; until the
// audio exists it keeps the last speed and its messaging manager only.
class GameSpeedAudioNotifier final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "GameSpeedAudioNotifier";
    explicit GameSpeedAudioNotifier(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    float lastSpeed = FLT_MAX;
    Messaging::Manager* messaging = nullptr;
};

class PlacementPartManager final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "PlacementPartManager";
    explicit PlacementPartManager(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
};

class BuildingGroupService final : public GameServiceStub
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "BuildingGroupService";
    explicit BuildingGroupService(GameCallLog* log) : GameServiceStub(kName, log) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    fStringA prefix{"BuildingGroupInitialPrefix"};
    uint8_t flag = 1;
};

// Scaled time consumed by the tracked rides in steps of 1/60 s; the remainder stays for the next
// frame. Written by the world's time update, read only by the tracked-rides frame task.
struct FixedStepClock
{
    float step = 0.016666668f;
    float accumulated = 0.0f;
};
