// "GameEventMessage" ('gmev'): a world's state changes (events 0 to 3) and the application's events
// for the primary world (event 4, with the OS event's kind and value). Event 0 hands receivers the
// world's deactivation hold, which stays alive until this message has been given back.
#pragma once

#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

// A pending deactivation. Receivers of event 0 raise holds (from any thread) and lower it again
// when they are done; the world deactivates only once the event has been delivered and holds is 0.
struct DeactivationHold
{
    uint32_t kind = 2;  // 1 when the request's flag was set, else 2
    std::atomic<uint32_t> holds{0};
    std::atomic<uint8_t> delivered{0};

    void Hold() { holds.fetch_add(1, std::memory_order_acq_rel); }
    void Release() { holds.fetch_sub(1, std::memory_order_acq_rel); }
};

class GameEventMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gmev");
    enum Event : uint32_t
    {
        kDeactivationRequested = 0,
        kActivated = 1,
        kDeactivated = 2,
        kLoadFinished = 3,
        kGameEventType = 4,
    };

    // The application's event for the primary world.
    GameEventMessage(const MessageTypeInfo& type, uint32_t k, uint64_t v)
        : Message(type), typeField(kGameEventType), kind(k), value(v)
    {
    }
    // A world's own event; value 0.
    GameEventMessage(const MessageTypeInfo& type, Event event, DeactivationHold* h)
        : Message(type), typeField(event), hold(h)
    {
    }
    // Given back after every receiver kind has had it: from here on the hold reflects them all.
    ~GameEventMessage() override;

    uint32_t typeField;  // the event
    uint32_t kind = 0;
    uint64_t value = 0;
    DeactivationHold* hold = nullptr;
};
