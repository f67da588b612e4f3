// The frame's task counters live with the worlds that complete them.
#pragma once

#include "kestro/src/core/worlds/FrameGates.h"
