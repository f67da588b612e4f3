// The application state bits' broadcaster: frame listeners registered in order, told the new
// state word against the last published one, then each bit that turned on or off (bit 0, then
// bit 2, then bit 1; every listener hears one bit before any hears the next). Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class FrameListener
{
public:
    virtual ~FrameListener() = default;
    virtual void OnAppStateChanged(uint32_t /*word*/, uint32_t /*previous*/) {}
    // Called by the end-of-frame hooks.
    virtual void OnFrameEnd() {}
    virtual void OnReserved() {}
    // Called by BaseGame::NotifyFrameListeners.
    virtual void OnNotify() {}
    virtual void OnBit0On() {}
    virtual void OnBit0Off() {}
    virtual void OnBit2On() {}
    virtual void OnBit2Off() {}
    virtual void OnBit1On() {}
    virtual void OnBit1Off() {}
};

class AppStateBroadcaster
{
public:
    void Add(FrameListener* listener) { m_listeners.PushBack(listener); }
    void Remove(FrameListener* listener);
    const fArray<FrameListener*>& Listeners() const { return m_listeners; }

    // word = bit 0 | bit 1 << 1 | bit 2 << 2; nothing happens when it equals the published word.
    void Publish(bool bit0, bool bit1, bool bit2);
    uint32_t PublishedWord() const { return m_published; }

private:
    void Broadcast(uint32_t changed, uint32_t mask, void (FrameListener::*on)(), void (FrameListener::*off)());

    fArray<FrameListener*> m_listeners;
    uint32_t m_published = 0;
};
