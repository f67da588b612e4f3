// Telemetry batching: events are appended to one 16 KB batch under the critical section; a
// flush turns the batch into a finished body that waits in a queue until the pumping thread
// submits it, so telemetry from any thread never touches the transfer set.
#pragma once
#include "ovp/ovp.h"

namespace ovp::telemetry {

constexpr uint32_t kBatchCapacity = 16384;
constexpr uint32_t kFlushIntervalSeconds = 600;

bool Start(uint64_t appId, ovp_span appVersion);
// Frees the batch, the queued bodies and the session user.
void Stop();

// Empties the batch into the send queue (when a session user exists). Takes the lock.
void Flush();
// The pump's rule: flush when more than 600 seconds have passed since the last flush.
void FlushIfDue();
// Pumping thread only: hands queued bodies to the transfer set.
void SubmitQueued();

// The user is being freed by the host: stop using it as the session.
void ForgetSessionUser(const ovp_user* user);

} // namespace ovp::telemetry
