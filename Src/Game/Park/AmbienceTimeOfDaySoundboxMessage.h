// AmbienceTimeOfDaySoundboxMessage ('amtd'): the park clock after each advance, for the ambience
// sound: the proportion through the day, the part of the day and the day phase.
#pragma once

#include "kestro/src/core/world/Message.h"

#include <cstdint>

class AmbienceTimeOfDaySoundboxMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("amtd");

    enum TimeOfDay : uint32_t
    {
        kNight = 0,
        kDawn = 1,
        kDay = 2,
        kDusk = 3,
    };

    AmbienceTimeOfDaySoundboxMessage(const MessageTypeInfo& type, float proportion, uint32_t time, float phase)
        : Message(type), propThroughDay(proportion), timeOfDay(time), dayPhase(phase)
    {
    }

    // Dawn below phase 0.2 or above 1.95, day below 0.8, dusk below 1.2, night otherwise.
    static uint32_t TimeOfDayOfPhase(float phase);

    float propThroughDay;
    uint32_t timeOfDay;
    float dayPhase;
};
