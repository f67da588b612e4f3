// The prefab manager's log channel: compile errors and unknown prefab names of creations, which
// still complete their requests.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logPrefabs);
#define fLogPrefabsError(...) fLogError(g_logPrefabs, "Prefabs", __VA_ARGS__)
#define fLogPrefabsWarn(...) fLogWarn(g_logPrefabs, "Prefabs", __VA_ARGS__)
