// The render job body. An entry writes at most the particle count the issue reserved for it: its
// streams may hold more live particles by now (a prewarm advanced after the gather), and a write
// past the count would land in the next record's span or past the buffer. The entry's drawn count
// is what was written, so a stream that holds fewer draws no unwritten instance.
#include "render/particles/ParticleRenderJob.h"

#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <cstring>
#include <emmintrin.h>

namespace
{
const float kParticleWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Frame entry i's rectangle and ratio, or the whole texture at ratio 1 past the table.
inline __m128 ParticleFrameUvs(const ParticleRenderJob& job, uint32_t i)
{
    return _mm_loadu_ps(i < job.frameCount ? job.frames[i].uv : kParticleWholeTexture);
}
inline float ParticleFrameRatio(const ParticleRenderJob& job, uint32_t i) { return i < job.frameCount ? job.frames[i].ratio : 1.0f; }
} // namespace

namespace
{
// One particle's seven vectors. Plain stores: the frame's span (40,000 particles are 4.5 MB) stays
// in the caches for whoever reads it next (the recording device's copy, the software rasteriser
// of the Vulkan back end), where stores that bypass the caches each went to memory and were the
// job's largest cost; a write-combined upload heap combines plain stores all the same.
inline void ParticleWriteInstance(float* o, __m128 a, __m128 b, __m128 c, __m128 d, __m128 rotation, __m128 uv0, __m128 uv1)
{
    _mm_storeu_ps(o + 0, a);
    _mm_storeu_ps(o + 4, b);
    _mm_storeu_ps(o + 8, c);
    _mm_storeu_ps(o + 12, d);
    _mm_storeu_ps(o + 16, rotation);
    _mm_storeu_ps(o + 20, uv0);
    _mm_storeu_ps(o + 24, uv1);
}

void ParticleRenderJobBody(const ParticleRenderJob& item)
{
    // The particle loop reads the job's fields from this copy: the build lets any store alias any
    // object, so fields read through the queue's item would be loaded again after every
    // instance's stores, and the loop would keep its frame indices on the stack between them.
    const ParticleRenderJob job = item;
    const ParticleDrawRecord& record = *job.record;
    const __m128 rotation = job.localSpace ? _mm_loadu_ps(job.rotation) : _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    ParticleNearestPoint nearest = *job.nearest;
    uint8_t* out = job.destination;
    uint32_t room = job.particleTotal;
    const float cx = job.camera[0], cy = job.camera[1], cz = job.camera[2];
    for (uint32_t e = 0; e < record.entryCount; ++e)
    {
        const ParticleDrawEntry& entry = record.entries[e];
        uint32_t written = 0;
        const uint32_t budget = entry.particleCount;
        for (uint32_t mask = entry.activeStreamMask; mask && written < budget && room; mask &= mask - 1)
        {
            const ParticleStream& stream = job.streams[__builtin_ctz(mask)];
            for (const ParticleBlock* block = stream.firstActive; block && written < budget && room; block = block->next)
            {
                uint32_t n = block->liveCount < ParticleBlock::kRecords ? block->liveCount : ParticleBlock::kRecords;
                n = n < budget - written ? n : budget - written;
                n = n < room ? n : room;
                for (uint32_t s = 0; s < n; ++s)
                {
                    const ParticleRecord& r = block->records[s];
                    const float dx = r.position[0] - cx, dy = r.position[1] - cy, dz = r.position[2] - cz;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 <= nearest.distanceSq)
                        nearest = {r.position[0], r.position[1], r.position[2], d2};
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
                    const uint32_t frame = r.frame, next = r.flags & ParticleFlags::kNextFrameMask;
                    float key;
                    std::memcpy(&key, bytes + 92, 4);
                    ParticleWriteInstance(reinterpret_cast<float*>(out), _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32)),
                                          _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 48)),
                                          _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 64)),
                                          _mm_setr_ps(ParticleFrameRatio(job, frame), job.uniformScale, key, 1.0f), rotation,
                                          ParticleFrameUvs(job, frame), ParticleFrameUvs(job, next));
                    out += ParticleRenderJob::kInstanceBytes;
                }
                written += n;
                room -= n;
            }
        }
        job.drawn[e] = written;
    }
    *job.nearest = nearest;
}
} // namespace

void ParticleRenderJob::Execute(ParticleRenderJob& job)
{
    ParticleRenderJobBody(job);
}
