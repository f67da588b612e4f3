// The log channel of content organisation (overlays, content folders, translations).
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logContent);
#define fLogContentWarn(...) fLogWarn(g_logContent, "Content", __VA_ARGS__)
#define fLogContentInfo(...) fLogInfo(g_logContent, "Content", __VA_ARGS__)
