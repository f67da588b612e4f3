// Pump internals shared with shutdown: completing finished transfers and the handler that
// releases what would otherwise be reported to the host.
#pragma once
#include "ovp/ovp.h"

namespace ovp {
void CompleteFinished(ovp_io_callback callback, void* user);
void ReleaseFinished(const ovp_io_event* event, void* user);
void ForgetIoCallbacks();
} // namespace ovp
