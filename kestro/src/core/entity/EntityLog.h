// The entity system's log channel.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logEntity);
#define fLogEntityError(...) fLogError(g_logEntity, "Entity", __VA_ARGS__)
#define fLogEntityWarn(...) fLogWarn(g_logEntity, "Entity", __VA_ARGS__)
