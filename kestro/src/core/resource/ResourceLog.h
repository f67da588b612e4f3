// The resource system's log channel, defined beside the resource manager.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logResource);
#define fLogResourceError(...) fLogError(g_logResource, "Resource", __VA_ARGS__)
#define fLogResourceWarn(...) fLogWarn(g_logResource, "Resource", __VA_ARGS__)
