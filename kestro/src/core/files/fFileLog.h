// The file layer's log channel, defined beside the layer's start and stop.
#pragma once

#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logFileIO);
#define fLogFileError(...) fLogError(g_logFileIO, "fFileIO_fFileIO", __VA_ARGS__)
#define fLogFileWarn(...) fLogWarn(g_logFileIO, "fFileIO_fFileIO", __VA_ARGS__)
