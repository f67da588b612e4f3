// PauseMessage ('paus'): the time scale of a span of pause levels changed.
#pragma once

#include "kestro/src/core/world/Message.h"

class PauseManager;

class PauseMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("paus");

    PauseMessage(const MessageTypeInfo& type, uint32_t first, uint32_t last, float s, PauseManager* from)
        : Message(type), firstLevel(first), lastLevel(last), scale(s), sender(from)
    {
    }
    // The message as the pause manager records it, headed by the start-up registry's record.
    PauseMessage(uint32_t first, uint32_t last, float s, PauseManager* from);

    uint32_t firstLevel;
    uint32_t lastLevel;
    float scale;
    PauseManager* sender;
};
