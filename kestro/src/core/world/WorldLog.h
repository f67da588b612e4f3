// The world module's log channel (messaging and world services).
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logWorld);
#define fLogWorldError(...) fLogError(g_logWorld, "World", __VA_ARGS__)
#define fLogWorldWarn(...) fLogWarn(g_logWorld, "World", __VA_ARGS__)
