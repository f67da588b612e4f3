// The frame listener hub: the application's operating-system event source. Application state
// bit 0 turning on or off becomes a switch event (pause notification 1 or 0) for its listeners,
// and a delayed event is sent once more than a second has gone by since it was made pending.
// Game thread only.
#pragma once

#include "application/AppStateBroadcaster.h"
#include "kestro/src/core/entity/OSEventSource.h"

#include <cstdint>

// The switch event: a pause notification whose flag is the new value of bit 0.
class SwitchEvent final : public OSEvent
{
public:
    explicit SwitchEvent(uint8_t on) : OSEvent(on) {}
    uint32_t Kind() const override { return kPauseNotification; }
};

class DelayedEvent final : public OSEvent
{
public:
    static constexpr uint32_t kKind = 2;
    explicit DelayedEvent(uint64_t v) : OSEvent(0), value(v) {}
    uint32_t Kind() const override { return kKind; }
    uint64_t value;
};

class FrameListenerHub final : public FrameListener, public OSEventSource
{
public:
    void RegisterListener(OSEventListener* listener) override { m_listeners.PushBack(listener); }
    void UnregisterListener(OSEventListener* listener) override;

    void SetPending(uint64_t value);
    void FrameStep(float step);

    void OnBit0On() override { Send(SwitchEvent(1)); }
    void OnBit0Off() override { Send(SwitchEvent(0)); }

private:
    void Send(const OSEvent& event);

    fArray<OSEventListener*> m_listeners;
    float m_accumulated = 0.0f;
    bool m_pending = false;
    uint64_t m_pendingValue = 0;
};
