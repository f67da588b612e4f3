// PauseMessage and its registered size.
#include "kestro/src/core/entity/PauseMessage.h"

namespace
{
// Declares the message's size under its code during static initialisation; the short constructor
// looks up that code's record and delegates.
const Messaging::MessageSizeDeclaration g_pauseMessageSize(kMsg_PauseMessage, sizeof(PauseMessage));
}

PauseMessage::PauseMessage(uint32_t first, uint32_t last, float s, PauseManager* from)
    : PauseMessage(*fMessageTypeRecord(kMsg_PauseMessage), first, last, s, from)
{
}
