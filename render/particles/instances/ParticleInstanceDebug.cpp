// The full instance's debug text: composed from the block pool, the effect and the emitters'
// streams on the thread that steps the instance, handed back to the caller rather than drawn.
#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleStream.h"
#include "render/particles/instances/ParticleEffectInstance.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{
void AppendDebugText(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendDebugText(std::string& out, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}
} // namespace

fStringA ParticleEffectInstance::EmitterDebugLine(const ParticleEmitterInstance& emitter)
{
    ParticleEmitterInstance& e = const_cast<ParticleEmitterInstance&>(emitter);
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < e.streamCount; ++i)
        blocks += e.Stream(i).blockCount;
    std::string line;
    AppendDebugText(line, ": %u [%u]", e.liveCount, uint32_t(blocks * ParticleBlock::kRecords));
    for (uint32_t i = 0; i < e.streamCount; ++i)
    {
        const ParticleStream& s = e.Stream(i);
        AppendDebugText(line, "  S:%u n:%u sp:%u c:%u", i, s.liveCount, s.spawnRequest, s.blockCount * ParticleBlock::kRecords);
    }
    AppendDebugText(line, " BV:(%f,%f,%f)", e.positionMax.f[0] - e.positionMin.f[0], e.positionMax.f[1] - e.positionMin.f[1],
                    e.positionMax.f[2] - e.positionMin.f[2]);
    return fStringA(line.c_str());
}

uint32_t ParticleEffectInstance::DebugText(const fVector4& position, uint32_t flags, fArray<ParticleDebugLine>* out) const
{
    if (!(flags & 2u))
        return 0;
    fArray<fStringA> lines;
    const uint32_t inUse = ParticleBlockPool::InUse();
    lines.PushBack(fStringA("Mem: "));
    lines.PushBack(String::Format("Particle blocks: %u: %u KB ", inUse, uint32_t(uint64_t(inUse) * sizeof(ParticleBlock) / 1024)));
    lines.PushBack(String::Format("Resource size: %.0f KB : (%u keyframes)", std::nearbyint(double(m_effect->resourceSize) / 1024.0),
                                  uint32_t(m_effect->directory.keyCount)));
    lines.PushBack(fStringA(m_effect->name ? m_effect->name : ""));
    uint64_t live = 0, blocks = 0;
    for (uint32_t i = 0; i < m_emitters.Count(); ++i)
    {
        const ParticleEmitterInstance& e = *m_emitters[i];
        std::string line;
        AppendDebugText(line, "Emitter %u", i);
        line += EmitterDebugLine(e).CStr();
        lines.PushBack(fStringA(line.c_str()));
        live += e.liveCount;
        for (uint32_t k = 0; k < e.streamCount; ++k)
            blocks += const_cast<ParticleEmitterInstance&>(e).Stream(k).blockCount;
    }
    lines.PushBack(String::Format("Total: %llu (%u)  MAX: %llu", static_cast<unsigned long long>(live), CountParticles(0, false),
                                  static_cast<unsigned long long>(blocks * ParticleBlock::kRecords)));
    const ParticleBoundsPair& b = m_positionBounds;
    lines.PushBack(String::Format("Bounding Area: x: %f, y: %f, z: %f (%f,%f,%f,%f)", b.maximum.f[0] - b.minimum.f[0],
                                  b.maximum.f[1] - b.minimum.f[1], b.maximum.f[2] - b.minimum.f[2], m_position.f[0], m_position.f[1],
                                  m_position.f[2], m_position.f[3]));
    if (out)
    {
        float y = position.f[1] + float(m_emitters.Count() + 8) * 16.0f;
        for (const fStringA& text : lines)
        {
            out->PushBack(ParticleDebugLine{text, position.f[0], y});
            y -= 16.0f;
        }
    }
    return uint32_t(lines.Count());
}
