// Time scales per pause level. A request at level L scales time for every level 0..L; the scale
// of a level is the smallest slow-down times the largest speed-up among the requests covering it.
// The ranges partition 0..0xffffffff in ascending order and hold the scales of all channels, kept
// current on every change. No lock: used from the main thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/DebugValue.h"
#include "kestro/src/core/entity/OSEventSource.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class DebugScreen;

namespace PauseLevel
{
constexpr uint32_t Unpaused = 0;
constexpr uint32_t Edit = 0x10000000u;
constexpr uint32_t World = 0x20000000u;
constexpr uint32_t Lua = 0x20000000u;
constexpr uint32_t Camera = 0x30000000u;
constexpr uint32_t GUI = 0x40000000u;
constexpr uint32_t GameFlow = 0x50000000u;
constexpr uint32_t OSPause = 0x70000000u;
constexpr uint32_t Everything = 0x7fffffffu;
} // namespace PauseLevel

namespace PauseChannel
{
constexpr int32_t Default = 1;
constexpr int32_t Debug = 2;
constexpr int32_t All = -1;
constexpr int32_t AllButDebug = -3;
} // namespace PauseChannel

struct PauseRequest
{
    uint32_t level;
    int32_t channels;
    float scale;
};

struct PauseRange
{
    uint32_t firstLevel;
    uint32_t lastLevel;
    float lowest;
    float highest;
    float Scale() const { return lowest * highest; }
};

class PauseQueryInterface : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const final { return kServiceTypeId; }

    virtual float GetTimeScale(uint32_t level, int32_t channels) const = 0;
    virtual void GetTimeScalesByLevel(fTreeMap<uint32_t, float>& out, int32_t channels) const = 0;
    virtual void AttachOSPauseSource(OSEventSource* source) = 0;
    virtual void RegisterLevelNames() = 0;
};

class PauseRequestInterface : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const final { return kServiceTypeId; }

    virtual void AddRequest(uint32_t level, float scale, int32_t channels) = 0;
    virtual void RemoveRequest(uint32_t level, float scale, int32_t channels) = 0;
    virtual uint32_t FindLevel(const char* name) const = 0;
    virtual int32_t FindChannel(const char* name) const = 0;
};

// Pauses at "OSPause" while the operating system reports the application paused.
class OSPauseListener final : public OSEventListener
{
public:
    OSPauseListener(PauseRequestInterface* manager, OSEventSource* source);
    ~OSPauseListener();
    void OnOSEvent(const OSEvent& event) override;

private:
    PauseRequestInterface* m_manager;
    uint8_t m_lastState = 0;
    uint32_t m_level = PauseLevel::OSPause;
    OSEventSource* m_source;
};

// One owner's changing scale: at most one request outstanding, 1.0 meaning none.
class TimeScaleRequest
{
public:
    TimeScaleRequest(PauseRequestInterface* owner, uint32_t level = PauseLevel::World,
                     int32_t channels = PauseChannel::Default)
        : m_owner(owner), m_level(level), m_channels(channels)
    {
    }
    // The new request is added before the old one is removed, so the scale never passes 1.0.
    void SetScale(float scale);
    float CurrentScale() const { return m_scale; }

private:
    PauseRequestInterface* m_owner;
    uint32_t m_level;
    int32_t m_channels;
    float m_scale = 1.0f;
};

class PauseManager final : public PauseQueryInterface, public PauseRequestInterface, public IDebugValue
{
public:
    explicit PauseManager(OSEventSource* source);
    ~PauseManager() override;

    float GetTimeScale(uint32_t level, int32_t channels) const override;
    void GetTimeScalesByLevel(fTreeMap<uint32_t, float>& out, int32_t channels) const override;
    void AttachOSPauseSource(OSEventSource* source) override;
    void RegisterLevelNames() override;

    void AddRequest(uint32_t level, float scale, int32_t channels) override;
    void RemoveRequest(uint32_t level, float scale, int32_t channels) override;
    uint32_t FindLevel(const char* name) const override;
    int32_t FindChannel(const char* name) const override;

    const char* GetDebugValueName() const override { return "PauseManager"; }
    void WriteReport(DebugReportOutput& output) const override;

    const fArray<PauseRequest>& Requests() const { return m_requests; }
    const fArray<PauseRange>& Ranges() const { return m_ranges; }
    // Appended on every change of a range's scale; the application posts and empties them once
    // per frame.
    fArray<PauseMessage>& PendingMessages() { return m_pending; }

private:
    void QueueRangeChange(uint32_t first, uint32_t last, float scale);

    fArray<PauseRequest> m_requests;
    fArray<PauseRange> m_ranges;
    fHashMap<uint16_t, uint32_t> m_levelNames;  // interned name -> level; each key holds a reference
    OSPauseListener* m_listener = nullptr;
    DebugScreen* m_debugScreen = nullptr;
    OSEventSource* m_source;
    fArray<PauseMessage> m_pending;
};
