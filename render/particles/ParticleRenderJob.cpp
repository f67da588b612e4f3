// The render job body. An entry writes at most the particle count the issue reserved for it: its
// streams may hold more live particles by now (a prewarm advanced after the gather), and a write
// past the count would land in the next record's span or past the buffer. The entry's drawn count
// is what was written, so a stream that holds fewer draws no unwritten instance.
#include "render/particles/ParticleRenderJob.h"

#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <emmintrin.h>

namespace
{
// The rectangle of a frame index past the effect's table: the whole texture (at ratio 1).
const float kParticleWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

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
    // Lanes 1 and 3 of the fourth vector: the instance's uniform scale and 1.
    const __m128 scaleOne = _mm_setr_ps(0.0f, job.uniformScale, 0.0f, 1.0f);
    float nx = job.nearest->x, ny = job.nearest->y, nz = job.nearest->z, nd = job.nearest->distanceSq;
    uint8_t* out = job.destination;
    uint32_t room = job.particleTotal;
    const float cx = job.camera[0], cy = job.camera[1], cz = job.camera[2];
    const ParticleFrameEntry* const frames = job.frames;
    const uint32_t frameCount = job.frameCount;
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
                written += n;
                room -= n;
                for (const ParticleRecord *r = block->records, *end = block->records + n; r != end; ++r)
                {
                    const float dx = r->position[0] - cx, dy = r->position[1] - cy, dz = r->position[2] - cz;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 <= nd)
                    {
                        nx = r->position[0];
                        ny = r->position[1];
                        nz = r->position[2];
                        nd = d2;
                    }
                    // Records are 16-byte aligned: their vectors load aligned.
                    const float* bytes = reinterpret_cast<const float*>(r);
                    const uint32_t frame = r->frame, next = r->flags & ParticleFlags::kNextFrameMask;
                    const ParticleFrameEntry* a = frame < frameCount ? frames + frame : nullptr;
                    // (ratio, scale, key, 1): the key is lane 3 of the record's vector at byte 80.
                    const __m128 ratio = _mm_move_ss(scaleOne, _mm_set_ss(a ? a->ratio : 1.0f));
                    const __m128 key = _mm_shuffle_ps(_mm_load_ps(bytes + 20), scaleOne, _MM_SHUFFLE(3, 3, 3, 3));
                    ParticleWriteInstance(reinterpret_cast<float*>(out), _mm_load_ps(bytes + 8), _mm_load_ps(bytes + 12),
                                          _mm_load_ps(bytes + 16), _mm_shuffle_ps(ratio, key, _MM_SHUFFLE(2, 0, 1, 0)),
                                          rotation, _mm_loadu_ps(a ? a->uv : kParticleWholeTexture),
                                          _mm_loadu_ps(next < frameCount ? frames[next].uv : kParticleWholeTexture));
                    out += ParticleRenderJob::kInstanceBytes;
                }
            }
        }
        job.drawn[e] = written;
    }
    *job.nearest = {nx, ny, nz, nd};
}
} // namespace

void ParticleRenderJob::Execute(ParticleRenderJob& job)
{
    ParticleRenderJobBody(job);
}
