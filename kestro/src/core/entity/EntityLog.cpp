// The entity system's log channel record.
#include "kestro/src/core/entity/EntityLog.h"

KESTRO_LOG_CHANNEL(g_logEntity, "Entity");
