// The full instance's debug text: composed from the block pool, the effect and the emitters'
// streams on the thread that steps the instance, handed back to the caller rather than drawn.
#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleCollider.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleForceField.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleEmitterInstance.h"
#include "render/particles/ParticleStream.h"
#include "render/particles/instances/ParticleEffectInstance.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{
// The format attribute lets the compiler check each call's arguments against its format string.
void AppendDebugText(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendDebugText(std::string& out, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what fitted: a 300-character
    // result leaves 255 characters and a terminator in the buffer, so 255 are appended. A negative
    // result, an encoding error, appends nothing.
    if (n > 0)
        out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}
constexpr uint32_t kDebugPositionColour = 0xFF00FF00u, kDebugExtentColour = 0xFF00FFFFu, kDebugRecordColour = 0xFFFF8000u,
                   kDebugColliderColour = 0xFF0000FFu, kDebugFieldColour = 0xFFFF00FFu;

// A box that holds something (minimum not above maximum on every axis): empty boxes are not shown.
bool DebugBoxHolds(const fVector4& lo, const fVector4& hi)
{
    // A box of a single point passes, as its minimum equals its maximum. A NaN on either side
    // makes a comparison false, so such a box is left out too.
    return lo.f[0] <= hi.f[0] && lo.f[1] <= hi.f[1] && lo.f[2] <= hi.f[2];
}

// The count rises whether or not there is an array, so a caller can pass null first to learn how
// many shapes there will be.
void AddDebugShape(fArray<ParticleDebugShape>* out, uint32_t& count, const ParticleDebugShape& shape)
{
    ++count;
    if (out)
        out->PushBack(shape);
}
} // namespace

uint32_t ParticleEffectInstance::DebugDraw(uint32_t flags, fArray<ParticleDebugShape>* out) const
{
    if (!(flags & 1u))
        return 0;
    uint32_t count = 0;
    auto box = [&](const fVector4& lo, const fVector4& hi, uint32_t colour) {
        if (DebugBoxHolds(lo, hi))
            AddDebugShape(out, count, {ParticleDebugShape::Box, lo, hi, 0.0f, colour});
    };
    box(m_positionBounds.minimum, m_positionBounds.maximum, kDebugPositionColour);
    box(m_extentBounds.minimum, m_extentBounds.maximum, kDebugExtentColour);
    // A record without particles still carries an inverted box, from the constructor or from
    // RefreshDrawRecords, so its total is asked first.
    for (const ParticleDrawRecord& r : m_drawRecords)
        if (r.particleTotal != 0)
            box(r.boundsMin, r.boundsMax, kDebugRecordColour);
    for (uint32_t i = 0; i < m_colliderCount; ++i)
    {
        const ParticleCollider& c = m_colliders[i];
        // The sign of a dimension does not matter: (2, -5, 1) gives a radius of 5.
        const float radius = std::fmax(std::fabs(c.dimensions.f[0]), std::fmax(std::fabs(c.dimensions.f[1]), std::fabs(c.dimensions.f[2])));
        AddDebugShape(out, count, {ParticleDebugShape::Sphere, c.worldPosition, c.worldPosition, radius, kDebugColliderColour});
    }
    // Children append to the same array, so their shapes follow their parent's, and the sum covers
    // the whole tree below this instance.
    for (const ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        count += c->DebugDraw(flags, out);
    return count;
}

uint32_t ParticleEffectInstance::DebugDrawForceFields(fArray<ParticleDebugShape>* out) const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_forceFieldCount; ++i)
    {
        const ParticleForceField& f = m_forceFields[i];
        const fVector4 centre(fLane::WithW(f.worldPosition.m, 0.0f));
        AddDebugShape(out, count, {ParticleDebugShape::Sphere, centre, centre, f.outerRadius, kDebugFieldColour});
        if (f.innerRadius > 0.0f)
            AddDebugShape(out, count, {ParticleDebugShape::Sphere, centre, centre, f.innerRadius, kDebugFieldColour});
        // The axis is stored relative to the parent, so it is turned by the parent's rotation
        // before it is normalised. An axis without length falls back to +Y, which keeps the line
        // drawable.
        const __m128 axis = ParticleMaths::Unit3(ParticleMaths::Rotate(f.parentRotation, fLane::WithW(f.axis.m, 0.0f)), _mm_setr_ps(0, 1, 0, 0));
        // Strength scales the unit axis: a field at (1, 2, 0) with axis +Y and strength 3 ends its
        // line at (1, 5, 0). A negative strength draws the line the opposite way.
        const fVector4 end(fLane::WithW(centre.m + axis * fLane::Splat(f.strength), 0.0f));
        AddDebugShape(out, count, {ParticleDebugShape::Line, centre, end, 0.0f, kDebugFieldColour});
    }
    for (const ParticleEffectInstance* c = m_firstChild; c; c = c->m_next)
        count += c->DebugDrawForceFields(out);
    return count;
}

fStringA ParticleEffectInstance::EmitterDebugLine(const ParticleEmitterInstance& emitter)
{
    // The cast is there only to reach Stream on a const emitter; everything below reads.
    ParticleEmitterInstance& e = const_cast<ParticleEmitterInstance&>(emitter);
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < e.streamCount; ++i)
        blocks += e.Stream(i).blockCount;
    std::string line;
    // The capacity counts every record of every block the emitter's streams hold, used or not, so
    // it moves in steps of ParticleBlock::kRecords.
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
    // The block count is the pool's, not this instance's share. The product is taken in 64 bits
    // before the division, which drops any part of a kilobyte.
    lines.PushBack(String::Format("Particle blocks: %u: %u KB ", inUse, uint32_t(uint64_t(inUse) * sizeof(ParticleBlock) / 1024)));
    lines.PushBack(String::Format("Resource size: %.0f KB : (%u keyframes)", std::nearbyint(double(m_effect->resourceSize) / 1024.0),
                                  uint32_t(m_effect->directory.keyCount)));
    // An effect without a name still adds its line, so the number of lines depends on the emitter
    // count alone.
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
    // The first number is summed from the emitters just now, the one in brackets comes from the
    // instance's own count without children; the two can be compared to spot a gather that lags
    // behind.
    lines.PushBack(String::Format("Total: %llu (%u)  MAX: %llu", static_cast<unsigned long long>(live), CountParticles(0, false),
                                  static_cast<unsigned long long>(blocks * ParticleBlock::kRecords)));
    const ParticleBoundsPair& b = m_positionBounds;
    lines.PushBack(String::Format("Bounding Area: x: %f, y: %f, z: %f (%f,%f,%f,%f)", b.maximum.f[0] - b.minimum.f[0],
                                  b.maximum.f[1] - b.minimum.f[1], b.maximum.f[2] - b.minimum.f[2], m_position.f[0], m_position.f[1],
                                  m_position.f[2], m_position.f[3]));
    if (out)
    {
        // There are six fixed lines besides the emitters', so the last one always ends 48 units
        // above the position. With two emitters and a position at y = 100 the eight lines run from
        // 260 down to 148.
        float y = position.f[1] + float(m_emitters.Count() + 8) * 16.0f;
        for (const fStringA& text : lines)
        {
            out->PushBack(ParticleDebugLine{text, position.f[0], y});
            y -= 16.0f;
        }
    }
    return uint32_t(lines.Count());
}
