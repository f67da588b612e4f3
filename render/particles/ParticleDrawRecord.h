// One group of an instance's streams drawn with one material slot and one depth-sort choice:
// the instance builds the records once and refreshes counts and bounds at every gather. The
// drawn counts and the nearest point are per view (an instance in two views is written twice at
// once): the render jobs write them into the views' draw items, not here.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct ParticleDrawEntry
{
    uint32_t particleCount;     // live particles of the entry's active streams at the last gather
    uint32_t drawnCount;        // unused: per view, in the draw items
    uint32_t streamMask;        // bit i: stream i of the instance belongs to the entry
    uint32_t activeStreamMask;  // the stream mask's streams that had live sprite particles
    uint32_t materialSlot;
};

struct ParticleNearestPoint
{
    float x, y, z;
    float distanceSq;  // from the camera of the view the render job wrote for
};

struct ParticleDrawRecord
{
    fVector4 boundsMin;
    fVector4 boundsMax;
    uint32_t depthSort = 0;
    uint32_t unused = 0;
    uint32_t particleTotal = 0;  // sum of the entries' particle counts
    ParticleDrawEntry* entries = nullptr;
    uint32_t entryCount = 0;
    ParticleNearestPoint nearest{};  // unused: per view, in the draw items
};

static_assert(sizeof(ParticleDrawEntry) == 20);
