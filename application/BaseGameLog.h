// The application shell's log channel, defined beside the engine core start.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logBaseGame);
#define fLogBaseGameError(...) fLogError(g_logBaseGame, "BaseGame", __VA_ARGS__)
#define fLogBaseGameWarn(...) fLogWarn(g_logBaseGame, "BaseGame", __VA_ARGS__)
#define fLogBaseGameInfo(...) fLogInfo(g_logBaseGame, "BaseGame", __VA_ARGS__)
