// One render job: the GPU instances of every live particle of one draw record, written into the
// span of the frame's instance buffer that the render issue reserved for the record, with the
// particle nearest to the view's camera and each entry's drawn count. An instance seen by two
// views has two jobs over one draw record at once, so a job reads the record and writes only its
// own span and its own outputs (the view's draw item), never the shared record.
#pragma once

#include <cstdint>

struct ParticleStream;
struct ParticleFrameEntry;
struct ParticleDrawRecord;
struct ParticleNearestPoint;

struct ParticleRenderJob
{
    ParticleStream* streams;           // the instance's streams, by stream number
    uint8_t* destination;              // 112 bytes per particle of the record's total
    const ParticleFrameEntry* frames;  // the effect's texture frame table
    uint32_t frameCount;               // its entries; a frame index past them draws the whole texture
    uint32_t particleTotal;            // the record's total when the span was reserved
    float camera[3];
    float uniformScale;
    uint8_t localSpace;
    uint8_t pad[3];
    float rotation[4];  // the instance's, x, y, z, w
    const ParticleDrawRecord* record;
    ParticleNearestPoint* nearest;  // holds the seed when queued; the nearest written particle after
    uint32_t* drawn;                // one per entry of the record

    static constexpr uint32_t kInstanceBytes = 112;

    static void Execute(ParticleRenderJob& job);
};

static_assert(sizeof(ParticleRenderJob) <= 96);
