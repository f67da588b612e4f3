// Particle start values, ageing by keys and texture frames, and integration. The encodings written
// here are the particle shader's input.
#include "render/particles/ParticleRecord.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/particles/ParticleEffectDef.h"
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleSpawnShape.h"
#include "render/particles/ParticleStream.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace ParticleMaths;

// Carries a particle through its life: Spawn fills a record through Init, ages it by its first dt
// and integrates it once, and Update repeats the ageing and integration for later steps. One
// random number drawn in Init is kept in halves[0], so size and spin hold the same place in their
// ranges as the keys change. Integration reads the turbulence strength that Init put in params, so
// Init has to run first.
uint8_t RecordByte(float v)
{
    const float r = std::nearbyint(v);
    return uint8_t(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

bool SpeedStretchMode(uint32_t mode) { return mode == 1 || mode == 2 || mode == 4; }

const __m128 kRecordUp = _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// A NaN comes out as 1, since fmin and fmax return their other argument.
float Clamp01(float x) { return std::fmax(0.0f, std::fmin(1.0f, x)); }
} // namespace

// Maps 0 to 127, 1 to 254 and -1 to 0, so zero decodes exactly. Values below -1 are stopped by the
// clamp in RecordByte.
void ParticleRecord::EncodeUnit(uint8_t* out, __m128 v)
{
    const fLaneValue l(v);
    out[0] = RecordByte(std::fmin(l.f[2], 1.0f) * 127.0f + 127.0f);
    out[1] = RecordByte(std::fmin(l.f[1], 1.0f) * 127.0f + 127.0f);
    out[2] = RecordByte(std::fmin(l.f[0], 1.0f) * 127.0f + 127.0f);
    out[3] = 254;
}

__m128 ParticleRecord::DecodeUnit(const uint8_t* in)
{
    return _mm_setr_ps(in[2] / 127.0f - 1.0f, in[1] / 127.0f - 1.0f, in[0] / 127.0f - 1.0f, 0.0f);
}

void ParticleRecord::Init(ParticleRecord& r, const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames,
                          const ParticleStream& stream)
{
    // A slot is reused from a dead particle: nothing of it survives.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    if (!fRandomChance(g_particleRandom, type.collisionChance))
        r.flags |= ParticleFlags::kNoCollision;
    r.collisionBudget = type.collisionBudget;
    if (type.speedStretch && SpeedStretchMode(type.orientationMode))
        r.flags |= ParticleFlags::kSpeedStretch;
    r.keyIndex = uint8_t(type.firstKey);
    r.typeIndex = uint8_t(type.ownIndex);

    // This one draw places size, rotation and lifetime in their ranges together: with s = 0.25,
    // sizes 2 to 4 give 2.5 and lifetimes 1 to 3 give 1.5.
    const float s = fMathsRandomFloat();
    r.halves[0] = fFloatToHalf(s);
    const ParticleColourKey& k = keys[type.firstKey];
    r.size = k.sizeMin + s * (k.sizeMax - k.sizeMin);
    r.stretch = 1.0f;
    r.keyValue = k.keyValue;
    std::memcpy(r.colour, k.colour, 4);
    r.alphaRef = k.alphaRef;
    r.rotation = type.rotationMin + s * (type.rotationMax - type.rotationMin);
    const float lifetime = type.lifetimeMin + s * (type.lifetimeMax - type.lifetimeMin);
    r.remaining = lifetime;
    // Only the total is rounded to float16 while remaining keeps full precision, so the age at
    // birth can miss 0 slightly; EvaluateKeys clamps it.
    r.halves[1] = fFloatToHalf(lifetime);
    r.params[0] = uint8_t(type.orientationMode > 255 ? 255 : type.orientationMode);
    r.params[1] = uint8_t(type.orientationParam > 255 ? 255 : type.orientationParam);
    // 40 percent is stored as 102, which Integrate divides by 255 to get 0.4 back.
    r.params[2] = RecordByte(type.turbulencePercent * 2.55f);
    r.params[3] = 0;

    __m128 normal;
    if (type.orientationMode == 3)
    {
        const float x = 2.0f * fMathsRandomFloat() - 1.0f;
        const float y = 2.0f * fMathsRandomFloat() - 1.0f;
        const float z = 2.0f * fMathsRandomFloat() - 1.0f;
        normal = _mm_setr_ps(x, y, z, 0.0f);
    }
    else
        normal = Load3(type.direction);
    EncodeUnit(r.normal, Unit3(normal, kRecordUp));

    const uint32_t first = type.firstFrame;
    const uint32_t n = type.frameCount;
    r.frame = uint8_t(first);
    r.flags = (r.flags & ~ParticleFlags::kNextFrameMask) | (first & ParticleFlags::kNextFrameMask);
    if (n > 1)
    {
        if (type.randomStaticFrame)
        {
            r.frame = uint8_t(first + fRandomRange(g_particleRandom, 0, n - 1));
            // kStaticFrame makes EvaluateFrames pass the frame on unchanged, so no timing is
            // stored.
            r.flags |= ParticleFlags::kStaticFrame;
        }
        else if (type.frameByVariant)
        {
            r.frame = uint8_t(stream.variantIndex);
            r.flags |= ParticleFlags::kStaticFrame;
        }
        else
        {
            // The phase runs from 0 to 1 in this many seconds, as the rate stored below is its
            // reciprocal: 4 seconds give 0.25 per second.
            const float duration = type.animateOverLife ? lifetime : type.frameDuration;
            float phase = 0.0f;
            if (type.randomStartFrame)
            {
                const uint32_t i = fRandomRange(g_particleRandom, 0, n - 1);
                r.frame = uint8_t(first + i);
                phase = i == 0 ? 0.0f : frames[first + i - 1].time;
            }
            r.frameTiming[0] = fFloatToHalf(1.0f / duration);
            r.frameTiming[1] = fFloatToHalf(phase);
        }
    }
    if (type.randomColour)
    {
        // RGB comes from a random key of the type, alpha from its first key. With kColourFixed,
        // EvaluateKeys then holds RGB but still takes alpha through the keys.
        const ParticleColourKey& pick = keys[type.firstKey + fRandomRange(g_particleRandom, 0, type.keyCount - 1u)];
        std::memcpy(r.colour, pick.colour, 3);
        r.colour[3] = k.colour[3];
        r.flags |= ParticleFlags::kColourFixed;
    }
    else if (type.keepColour)
        r.flags |= ParticleFlags::kColourFixed;
}

void ParticleRecord::Spawn(ParticleRecord& r, const SpawnSample& sample, float dt, const fVector4& force, float drag, float speed,
                           bool turbulence, const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames,
                           const ParticleStream& stream, const ParticleSpawnFrame& emitter)
{
    Init(r, type, keys, frames, stream);
    if (stream.colourOverride)
    {
        // Has to be set before EvaluateKeys, which would otherwise replace the colour at once.
        r.flags |= ParticleFlags::kColourFixed;
        std::memcpy(r.colour, stream.overrideColour, 4);
    }
    EvaluateKeys(r, r, dt, type, keys);
    EvaluateFrames(r, r, dt, type, frames);
    const __m128 velocity = Load3(sample.direction) * fLane::Splat(speed * emitter.speedScale) + fLane::WithW(emitter.velocity.m, 0.0f);
    float v[3];
    Store3(v, velocity);
    Integrate(r, sample.position, v, force, dt, drag, turbulence);
    // Needs the velocity that Integrate has just stored.
    UpdateStretch(r, type);
    if (type.orientationMode == 2)
    {
        const fLaneValue n(DecodeUnit(r.normal));
        // A component under 0.5 puts that axis more than 60 degrees from the unit normal, so the
        // two can't be near parallel. A normal of (0, 1, 0) fails the y test and takes the x axis.
        if (std::fabs(n.f[1]) < 0.5f)
            EncodeUnit(r.direction, kRecordUp);
        else if (std::fabs(n.f[0]) < 0.5f)
            EncodeUnit(r.direction, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
        else if (std::fabs(n.f[2]) < 0.5f)
            EncodeUnit(r.direction, _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
    }
    else if (type.orientationMode == 4)
    {
        const fLaneValue n(Rotate(emitter.rotation, DecodeUnit(r.normal)));
        EncodeUnit(r.normal, n.m);
        __m128 axis;
        bool chosen = true;
        if (std::fabs(n.f[1]) < 0.5f)
            axis = Rotate(emitter.rotation, kRecordUp);
        else if (std::fabs(n.f[0]) < 0.5f)
            axis = Rotate(emitter.rotation, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
        else if (std::fabs(n.f[2]) < 0.5f)
            axis = Rotate(emitter.rotation, _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
        else
            chosen = false;
        if (chosen)
            EncodeUnit(r.direction, Unit3(axis, kRecordUp));
    }
    else
        EncodeUnit(r.direction, Unit3(Load3(r.velocity), kRecordUp));
}

// A particle at rest still goes through its colours, sizes and frames but keeps its position,
// velocity, direction and rotation. Nothing here ends a particle: remaining simply runs below 0.
void ParticleRecord::Update(ParticleRecord& dst, const ParticleRecord& src, float dt, const fVector4& force, float drag, bool turbulence,
                            const ParticleTypeDef& type, const ParticleColourKey* keys, const ParticleFrameEntry* frames)
{
    if (&dst != &src)
        std::memcpy(static_cast<void*>(&dst), &src, sizeof dst);
    EvaluateKeys(dst, dst, dt, type, keys);
    EvaluateFrames(dst, dst, dt, type, frames);
    if (!(dst.flags & ParticleFlags::kAtRest))
    {
        float p[3], v[3];
        std::memcpy(p, dst.position, sizeof p);
        std::memcpy(v, dst.velocity, sizeof v);
        Integrate(dst, p, v, force, dt, drag, turbulence);
        if (type.orientationMode != 2 && type.orientationMode != 4)
            EncodeUnit(dst.direction, Unit3(Load3(dst.velocity), kRecordUp));
    }
    UpdateStretch(dst, type);
}

void ParticleRecord::Integrate(ParticleRecord& dst, const float* position, const float* velocity, const fVector4& force, float dt, float drag,
                               bool turbulence)
{
    const __m128 p = Load3(position);
    // Force acts as an acceleration, and drag then scales the new velocity: velocity 2, force 10,
    // dt 0.1 and drag 0.5 give (2 + 1) * 0.95 = 2.85. The position moves by this updated velocity,
    // here 0.285.
    __m128 v = (Load3(velocity) + fLane::WithW(force.m, 0.0f) * fLane::Splat(dt)) * fLane::Splat(1.0f - drag * dt);
    if (turbulence)
    {
        // A direction hashed from the position's bits: the same place always stirs the same way.
        fLaneValue r(p);
        for (int i = 0; i < 3; ++i)
            r.f[i] = float(fMathsRandomStep(r.u[i]) >> 1) * (1.0f / 2147483648.0f) - 0.5f;
        r.f[3] = 0.0f;
        const __m128 n = Unit3(r.m, _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
        // Estimates the speed as the reciprocal root of the reciprocal of its square. At speed 0
        // that is infinity and then 0, so a still particle gets no push.
        const float speed = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_rcp_ss(_mm_set_ss(fLane::LengthSq3(v)))));
        v = v + n * fLane::Splat(10.0f * (dst.params[2] / 255.0f) * speed * dt);
    }
    Store3(dst.position, p + v * fLane::Splat(dt));
    Store3(dst.velocity, v);
}

void ParticleRecord::UpdateStretch(ParticleRecord& r, const ParticleTypeDef& type)
{
    if (!(r.flags & ParticleFlags::kSpeedStretch))
        return;
    // Speed 6 with stretchSpeed 4 gives 1.5 before the clamp. Records without the flag keep the 1
    // that Init set.
    r.stretch = std::fmax(type.stretchMin, std::fmin(type.stretchMax, Length3(Load3(r.velocity)) / type.stretchSpeed));
}

void ParticleRecord::EvaluateKeys(ParticleRecord& dst, const ParticleRecord& src, float dt, const ParticleTypeDef& type,
                                  const ParticleColourKey* keys)
{
    const float remaining = src.remaining - dt;
    const float lifetime = fHalfToFloat(src.halves[1]);
    // Lifetime 2 with 0.6 left gives 0.7. A lifetime of 0 ends up at 1, the end of the keys.
    const float age = Clamp01(1.0f - remaining / lifetime);
    // The walk stays within [first, first + count - 2]; the record's byte only says where to start.
    const uint32_t first = type.firstKey;
    const uint32_t last = type.keyCount >= 2 ? first + type.keyCount - 2u : first;
    // The stored byte may have lost the high bits of an index above 255. That can only make it
    // lower, so the walk just takes more steps.
    uint32_t i = src.keyIndex < first ? first : (src.keyIndex > last ? last : src.keyIndex);
    // Keys at 0, 0.4 and 1 with age 0.7 stop at the second key, and t becomes (0.7 - 0.4) / 0.6 =
    // 0.5.
    while (i < last && keys[i + 1].time < age)
        ++i;
    const ParticleColourKey& k0 = keys[i];
    const ParticleColourKey& k1 = type.keyCount >= 2 ? keys[i + 1] : keys[i];
    const float span = k1.time - k0.time;
    const float t = span > 0.0f ? Clamp01((age - k0.time) / span) : 0.0f;
    const float s = fHalfToFloat(src.halves[0]);
    const float sizeMin = Lerp(k0.sizeMin, k1.sizeMin, t);
    const float sizeMax = Lerp(k0.sizeMax, k1.sizeMax, t);
    uint8_t colour[4];
    const bool fixed = (src.flags & ParticleFlags::kColourFixed) != 0;
    for (int c = 0; c < 4; ++c)
        colour[c] = (fixed && c < 3) ? src.colour[c] : RecordByte(Lerp(k0.colour[c] / 255.0f, k1.colour[c] / 255.0f, t) * 255.0f);
    float rotation = src.rotation;
    if (!(src.flags & ParticleFlags::kAtRest))
    {
        const float spinMin = Lerp(k0.spinMin, k1.spinMin, t);
        const float spinMax = Lerp(k0.spinMax, k1.spinMax, t);
        // Spin is in turns per second and rotation in radians.
        rotation += dt * 6.2831855f * (spinMin + s * (spinMax - spinMin));
    }
    // Written after the last read of the fields they replace, since Spawn and Update pass one
    // record as both src and dst.
    dst.remaining = remaining;
    dst.size = sizeMin + s * (sizeMax - sizeMin);
    dst.keyValue = Lerp(k0.keyValue, k1.keyValue, t);
    dst.rotation = rotation;
    std::memcpy(dst.colour, colour, 4);
    dst.alphaRef = Lerp(k0.alphaRef, k1.alphaRef, t);
    dst.keyIndex = uint8_t(i);
    // A separate dst gets only these fields besides the results above; position, velocity, flags
    // and params are left to the caller.
    if (&dst != &src)
    {
        std::memcpy(dst.halves, src.halves, sizeof dst.halves);
        std::memcpy(dst.direction, src.direction, 4);
        std::memcpy(dst.normal, src.normal, 4);
    }
}

void ParticleRecord::EvaluateFrames(ParticleRecord& dst, const ParticleRecord& src, float dt, const ParticleTypeDef& type,
                                    const ParticleFrameEntry* frames)
{
    const uint32_t n = type.frameCount;
    if (n < 2 || (src.flags & ParticleFlags::kStaticFrame))
    {
        dst.frame = src.frame;
        dst.flags = (src.flags & ~ParticleFlags::kNextFrameMask) | src.frame;
        return;
    }
    const uint32_t first = type.firstFrame;
    const uint32_t last = first + n - 1;
    const float rate = fHalfToFloat(src.frameTiming[0]);
    const float phase = fHalfToFloat(src.frameTiming[1]);
    float next = phase + dt * rate;
    uint32_t r = src.frame < first ? first : (src.frame > last ? last : src.frame);
    // Tests the stored phase, not the advanced one, so the restart comes a step after the phase
    // passed 1.01 and begins at 0 whatever the excess.
    if (type.loopFrames && phase > 1.01f)
    {
        r = first;
        next = 0.0f;
    }
    const float c = Clamp01(next);
    if (frames[r].time < c)
        while (r < last && frames[r + 1].time < c)
            ++r;
    // With frames 4 to 6, frame 6 is followed by 4 when looping and by itself otherwise.
    const uint32_t following = r < last ? r + 1 : (type.loopFrames ? first : last);
    // Turns the blend time into phase units. With k = 0.1 and a frame time of 0.5, phase 0.45
    // gives b = 0.5. The test below keeps a near-zero k out of the division.
    const float k = type.frameBlendTime * rate;
    float blend = 0.0f;
    if (k > 0.0001f)
    {
        const float b = Clamp01((next - frames[r].time + k) / k);
        blend = b * b * (3.0f - 2.0f * b);
    }
    dst.textureBlend = blend;
    dst.frameTiming[0] = src.frameTiming[0];
    dst.frameTiming[1] = fFloatToHalf(next);
    dst.frame = uint8_t(r);
    dst.flags = (src.flags & ~ParticleFlags::kNextFrameMask) | (following & ParticleFlags::kNextFrameMask);
}

void ParticleRecord::MakeTrailRecord(ParticleTrailRecord& out, ParticleRecord& r, uint32_t kind, const ParticleTypeDef& type)
{
    std::memcpy(out.position, r.position, sizeof out.position);
    for (int i = 0; i < 3; ++i)
        out.velocity[i] = r.velocity[i] * type.trailVelocityScale;
    // An address into the record holds only while the particle keeps its slot, so one that is gone
    // hands over the value instead.
    out.trailLink = kind == 2 ? r.trailLink : static_cast<void*>(&r.trailLink);
    out.kind = kind;
    out.pad = 0;
}
