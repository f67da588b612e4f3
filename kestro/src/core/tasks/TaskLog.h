// The task system's log channel, defined beside the scheduler so that every program with tasks
// has it.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logTask);
#define fLogTaskError(...) fLogError(g_logTask, "fTask", __VA_ARGS__)
#define fLogTaskWarn(...) fLogWarn(g_logTask, "fTask", __VA_ARGS__)
