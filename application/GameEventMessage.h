// "GameEventMessage" ('gmev'): an operating-system event of the application for the primary
// world, carrying the event's kind and value.
#pragma once

#include "kestro/src/core/world/Message.h"

class GameEventMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gmev");
    static constexpr uint32_t kGameEventType = 4;

    GameEventMessage(const MessageTypeInfo& type, uint32_t k, uint64_t v)
        : Message(type), typeField(kGameEventType), kind(k), value(v)
    {
    }

    uint32_t typeField;
    uint32_t kind;
    uint64_t value;
};
