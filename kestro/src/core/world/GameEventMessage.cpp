// The game event message's size record and its release.
#include "kestro/src/core/world/GameEventMessage.h"

namespace
{
const Messaging::MessageSizeDeclaration g_size(kMsg_GameEventMessage, sizeof(GameEventMessage));
}

GameEventMessage::~GameEventMessage()
{
    if (hold)
        hold->delivered.store(1, std::memory_order_release);
}
