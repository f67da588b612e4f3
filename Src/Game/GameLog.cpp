// The game's own channel.
#include "Src/Game/GameLog.h"

KESTRO_LOG_CHANNEL(g_logGame, "Game");
