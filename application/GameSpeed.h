// Delivery of the pause manager's collected speed requests to the primary world: each becomes a
// pooled copy posted to the world's queue of its type (a pause request first notifies the
// world) and one "Speed changed" telemetry message. The array is emptied either way.
#pragma once

#include "kestro/src/core/containers/fArray.h"

class PauseMessage;
class World;

void DeliverSpeedRequests(fArray<PauseMessage>& pending, World* primary);
