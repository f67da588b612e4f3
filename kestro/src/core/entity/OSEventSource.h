// The application's operating-system event source as the pause manager sees it: listeners are
// registered and unregistered, and each event answers its kind (1: pause notification) and
// carries a byte flag.
#pragma once

#include <cstdint>

class OSEvent
{
public:
    static constexpr uint32_t kPauseNotification = 1;

    explicit OSEvent(uint8_t f) : flag(f) {}
    virtual ~OSEvent() = default;
    virtual uint32_t Kind() const = 0;

    uint8_t flag;  // pause notification: paused or not
};

class OSEventListener
{
public:
    virtual void OnOSEvent(const OSEvent& event) = 0;

protected:
    ~OSEventListener() = default;
};

class OSEventSource
{
public:
    virtual void RegisterListener(OSEventListener* listener) = 0;
    virtual void UnregisterListener(OSEventListener* listener) = 0;

protected:
    ~OSEventSource() = default;
};
