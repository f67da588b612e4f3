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

void ParticleRenderJob::Execute(ParticleRenderJob& job)
{
    const ParticleDrawRecord& record = *job.record;
    const __m128 rotation = job.localSpace ? _mm_loadu_ps(job.rotation) : _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    ParticleNearestPoint nearest = *job.nearest;
    uint8_t* out = job.destination;
    const uint8_t* const end = job.destination + size_t(job.particleTotal) * kInstanceBytes;
    for (uint32_t e = 0; e < record.entryCount; ++e)
    {
        const ParticleDrawEntry& entry = record.entries[e];
        uint32_t written = 0;
        const uint32_t budget = entry.particleCount;
        for (uint32_t mask = entry.activeStreamMask; mask && written < budget; mask &= mask - 1)
        {
            const ParticleStream& stream = job.streams[__builtin_ctz(mask)];
            for (const ParticleBlock* block = stream.firstActive; block && written < budget; block = block->next)
            {
                const uint32_t live = block->liveCount < ParticleBlock::kRecords ? block->liveCount : ParticleBlock::kRecords;
                for (uint32_t s = 0; s < live && written < budget && out < end; ++s)
                {
                    const ParticleRecord& r = block->records[s];
                    const float dx = r.position[0] - job.camera[0], dy = r.position[1] - job.camera[1],
                                dz = r.position[2] - job.camera[2];
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 <= nearest.distanceSq)
                        nearest = {r.position[0], r.position[1], r.position[2], d2};
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
                    const uint32_t frame = r.frame, next = r.flags & ParticleFlags::kNextFrameMask;
                    float key;
                    std::memcpy(&key, bytes + 92, 4);
                    float* o = reinterpret_cast<float*>(out);
                    _mm_storeu_ps(o + 0, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32)));
                    _mm_storeu_ps(o + 4, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 48)));
                    _mm_storeu_ps(o + 8, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 64)));
                    _mm_storeu_ps(o + 12, _mm_setr_ps(ParticleFrameRatio(job, frame), job.uniformScale, key, 1.0f));
                    _mm_storeu_ps(o + 16, rotation);
                    _mm_storeu_ps(o + 20, ParticleFrameUvs(job, frame));
                    _mm_storeu_ps(o + 24, ParticleFrameUvs(job, next));
                    out += kInstanceBytes;
                    ++written;
                }
            }
        }
        job.drawn[e] = written;
    }
    *job.nearest = nearest;
}
