// The interface's log channel record.
#include "interface/kit/KitLog.h"

KESTRO_LOG_CHANNEL(g_logInterfaceKit, "frGFx4");
