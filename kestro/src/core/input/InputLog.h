// The input layer's log channel.
#pragma once

#include "kestro/src/core/log/fLog.h"

// Wraps the general log macros so that input code passes only the message and its arguments.
KESTRO_LOG_CHANNEL_EXTERN(g_logInput);
#define fLogInputError(...) fLogError(g_logInput, "Input", __VA_ARGS__)
#define fLogInputWarn(...) fLogWarn(g_logInput, "Input", __VA_ARGS__)
#define fLogInputInfo(...) fLogInfo(g_logInput, "Input", __VA_ARGS__)
