// The time-of-day message's registered size and its part of the day.
#include "Src/Game/Park/AmbienceTimeOfDaySoundboxMessage.h"

namespace
{
const Messaging::MessageSizeDeclaration g_size(kMsg_AmbienceTimeOfDaySoundboxMessage,
                                               sizeof(AmbienceTimeOfDaySoundboxMessage));
}

uint32_t AmbienceTimeOfDaySoundboxMessage::TimeOfDayOfPhase(float p)
{
    if (p < 0.2f || p > 1.95f)
        return kDawn;
    if (p < 0.8f)
        return kDay;
    if (p < 1.2f)
        return kDusk;
    return kNight;
}
