// The maths library's log channel.
#pragma once

#include "kestro/src/core/log/fLog.h"

// Wraps the general error and warning macros with the maths channel and tag.
KESTRO_LOG_CHANNEL_EXTERN(g_logKestroMath);
#define fLogMathError(...) fLogError(g_logKestroMath, "KestroMath", __VA_ARGS__)
#define fLogMathWarn(...) fLogWarn(g_logKestroMath, "KestroMath", __VA_ARGS__)
