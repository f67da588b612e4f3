// The entity system's log channels: entities, component managers, transforms and pause. Each is
// defined beside the class it belongs to.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logEntity);
KESTRO_LOG_CHANNEL_EXTERN(g_logComponentManager);
KESTRO_LOG_CHANNEL_EXTERN(g_logTransform);
KESTRO_LOG_CHANNEL_EXTERN(g_logPause);
#define fLogEntityError(...) fLogError(g_logEntity, "Entity", __VA_ARGS__)
#define fLogEntityWarn(...) fLogWarn(g_logEntity, "Entity", __VA_ARGS__)
#define fLogComponentManagerError(...) fLogError(g_logComponentManager, "ComponentManager", __VA_ARGS__)
#define fLogComponentManagerWarn(...) fLogWarn(g_logComponentManager, "ComponentManager", __VA_ARGS__)
