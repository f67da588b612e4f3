// The log's message hook: each printed log statement, with its level, after it is written. Set at
// run time (the application sends the lines on to the current debug message channel); called on
// the logging thread, so the hook does its own thread checks.
#pragma once

#include "kestro/src/core/log/fLog.h"

using fLogMessageHook = void (*)(fLogLevel level, const char* line);

// Installs the hook (null removes it); returns the previous one.
fLogMessageHook fLogSetMessageHook(fLogMessageHook hook);
