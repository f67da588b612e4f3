// The content channel's record.
#include "kestro/src/core/content/ContentLog.h"

KESTRO_LOG_CHANNEL(g_logContent, "Content");
