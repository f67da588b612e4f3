// The interface's log channel, shared by the kit and the engine's side of it.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logInterfaceKit);
#define fLogInterfaceError(...) fLogError(g_logInterfaceKit, "frGFx4", __VA_ARGS__)
#define fLogInterfaceWarn(...) fLogWarn(g_logInterfaceKit, "frGFx4", __VA_ARGS__)
#define fLogInterfaceInfo(...) fLogInfo(g_logInterfaceKit, "frGFx4", __VA_ARGS__)
