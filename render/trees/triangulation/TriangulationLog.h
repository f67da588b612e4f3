// The triangulation module's log channel.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logTriangulation);
#define fLogTriangulationDebug(...) fLogDebug(g_logTriangulation, "Triangulation", __VA_ARGS__)
