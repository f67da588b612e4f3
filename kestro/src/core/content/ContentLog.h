// The log channel of content organisation (overlays, content folders, translations), defined
// beside the content folder manager.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logContent);
#define fLogContentWarn(...) fLogWarn(g_logContent, "fGameContent_fGameContent", __VA_ARGS__)
#define fLogContentInfo(...) fLogInfo(g_logContent, "fGameContent_fGameContent", __VA_ARGS__)
