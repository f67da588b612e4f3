// The application's two listener lists: timing listeners notified once a pending notification
// has waited more than a second of frame time, and state listeners told about changes of the
// three application state flags (1, 4 and 2, in that order).
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class fTimedListener
{
public:
    virtual ~fTimedListener() = default;
    virtual void Notify(const void* argument) = 0;
};

class fTimedListenerList
{
public:
    // New listeners go to the front; removal takes every entry of the listener.
    void Add(fTimedListener* listener);
    void Remove(fTimedListener* listener);
    // What arms the list lies with its owner.
    void SetPending(const void* argument, float accumulated = 0.0f);
    bool IsPending() const { return m_pending; }
    // Once per frame.
    void Advance(float frameTime);
    // The two direct notifications, carrying 1 or 0.
    void NotifyFlag(bool on);
    uint64_t Count() const { return m_listeners.Count(); }

private:
    fArray<fTimedListener*> m_listeners;  // front first
    bool m_pending = false;
    const void* m_argument = nullptr;
    float m_accumulated = 0.0f;
};

class fStateListener
{
public:
    virtual ~fStateListener() = default;
    virtual void OnStateChanged(uint32_t newState, uint32_t oldState) = 0;
    virtual void OnFlag1On() {}
    virtual void OnFlag1Off() {}
    virtual void OnFlag4On() {}
    virtual void OnFlag4Off() {}
    virtual void OnFlag2On() {}
    virtual void OnFlag2Off() {}
};

class fStateListenerList
{
public:
    void Add(fStateListener* listener);
    void Remove(fStateListener* listener);
    void Notify(uint32_t newState, uint32_t oldState);

private:
    fArray<fStateListener*> m_listeners;
};
