// Particle start values, key and frame ageing, the half floats and the record encodings.
#include "render/particles/ParticleEffectDef.h"
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleSpawnShape.h"
#include "render/particles/ParticleStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
// The value of a half, worked out from its fields in double precision (every half is exact in a
// float).
float ReferenceHalfToFloat(uint16_t h)
{
    const uint32_t exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    double value = exponent == 0    ? std::ldexp(double(mantissa), -24)
                   : exponent == 31 ? HUGE_VAL
                                    : std::ldexp(double(1024u + mantissa), int(exponent) - 25);
    return float((h & 0x8000u) ? -value : value);
}

// The nearest half to a float of at least the smallest normal half's size, ties to the even
// mantissa, past the largest half's rounding edge (65520) infinity.
uint16_t ReferenceNormalHalf(float f)
{
    const uint16_t sign = std::signbit(f) ? 0x8000u : 0u;
    const double a = std::fabs(double(f));
    if (a >= 65520.0)
        return uint16_t(sign | 0x7C00u);
    int e = 0;
    std::frexp(a, &e);
    int power = e - 1;
    // The 1024ths above 1 at that power: exact in a double, rounded half to even.
    uint32_t k = uint32_t(std::nearbyint((std::ldexp(a, -power) - 1.0) * 1024.0));
    if (k == 1024u)
    {
        k = 0;
        ++power;
    }
    if (power > 15)
        return uint16_t(sign | 0x7C00u);
    return uint16_t(sign | (uint32_t(power + 15) << 10) | k);
}

TEST(ParticleHalfFloat, EveryHalfRoundTripsAndFloatsRoundToNearestEven)
{
    for (uint32_t h = 0; h < 0x10000u; ++h)
    {
        const uint16_t half = uint16_t(h);
        const uint32_t exponent = (h >> 10) & 0x1Fu;
        const float f = fHalfToFloat(half);
        if (exponent == 0x1F && (h & 0x3FFu))
        {
            EXPECT_TRUE(std::isnan(f));
            continue;
        }
        ASSERT_EQ(std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(ReferenceHalfToFloat(half))) << h;
        // Subnormal halves lie below 2^-14 and flush to a signed zero.
        const uint16_t back = fFloatToHalf(f);
        ASSERT_EQ(back, exponent == 0 ? uint16_t(h & 0x8000u) : half) << h;
    }
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> power(-20, 18);
    for (int i = 0; i < 20000; ++i)
    {
        const float f = std::ldexp(mantissa(gen), power(gen));
        const uint16_t expect = std::fabs(f) < 6.103515625e-05f ? uint16_t(std::signbit(f) ? 0x8000u : 0u)
                                                                 : ReferenceNormalHalf(f);
        ASSERT_EQ(fFloatToHalf(f), expect) << f;
    }
}

TEST(ParticleRecordEncoding, UnitVectorsAreStoredZYXW)
{
    uint8_t bytes[4];
    ParticleRecord::EncodeUnit(bytes, _mm_setr_ps(1.0f, 0.0f, -1.0f, 0.0f));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 127);
    EXPECT_EQ(bytes[2], 254);
    EXPECT_EQ(bytes[3], 254);
    const fLaneValue back(ParticleRecord::DecodeUnit(bytes));
    EXPECT_FLOAT_EQ(back.f[0], 1.0f);
    EXPECT_FLOAT_EQ(back.f[2], -1.0f);
}

// A type of two keys (colour 0 to 255 red, size 1 to 3) and three frames of its own in a table
// that holds a fourth, foreign frame after them.
struct RecordFixture
{
    ParticleTypeDef type{};
    ParticleColourKey keys[3]{};
    ParticleFrameEntry frames[4]{};
    ParticleStream stream;

    RecordFixture()
    {
        type.lifetimeMin = type.lifetimeMax = 2.0f;
        type.keyCount = 2;
        type.firstKey = 1;
        type.frameCount = 3;
        type.frameDuration = 1.0f;
        type.collisionChance = 1.0f;
        type.direction[1] = 1.0f;
        type.orientationMode = 1;
        keys[0] = {0.0f, 50, 50, 0, {9, 9, 9, 9}, 0, 0, 0};
        keys[1] = {0.0f, 1, 1, 0, {0, 0, 0, 0}, 0, 0, 0};
        keys[2] = {1.0f, 3, 3, 4, {255, 0, 0, 255}, 0, 0, 0};
        frames[0].time = 0.0f;
        frames[1].time = 0.3f;
        frames[2].time = 0.6f;
        frames[3].time = 0.7f;
    }
    ParticleRecord Fresh()
    {
        ParticleRecord r;
        ParticleRecord::Init(r, type, keys, frames, stream);
        return r;
    }
};

TEST(ParticleRecordKeys, AgeWalksTheTypesOwnKeys)
{
    RecordFixture fx;
    ParticleRecord r = fx.Fresh();
    EXPECT_EQ(r.keyIndex, 1);
    EXPECT_FLOAT_EQ(r.remaining, 2.0f);
    ParticleRecord::EvaluateKeys(r, r, 0.0f, fx.type, fx.keys);
    EXPECT_FLOAT_EQ(r.size, 1.0f);
    EXPECT_EQ(r.colour[0], 0);
    ParticleRecord::EvaluateKeys(r, r, 1.0f, fx.type, fx.keys);
    EXPECT_FLOAT_EQ(r.size, 2.0f);
    EXPECT_EQ(r.colour[0], 128);
    ParticleRecord::EvaluateKeys(r, r, 1.5f, fx.type, fx.keys);  // past the lifetime: last pair, t = 1
    EXPECT_FLOAT_EQ(r.size, 3.0f);
    EXPECT_EQ(r.colour[0], 255);
    EXPECT_EQ(r.keyIndex, 1);
    // A key index past the type's keys, as a damaged or wrapped byte would hold, stays inside them.
    r.keyIndex = 200;
    r.remaining = 2.0f;
    ParticleRecord::EvaluateKeys(r, r, 1.0f, fx.type, fx.keys);
    EXPECT_EQ(r.keyIndex, 1);
    EXPECT_FLOAT_EQ(r.size, 2.0f);
    // Colour fixed: RGB stays, alpha follows the keys.
    r.flags |= ParticleFlags::kColourFixed;
    r.colour[0] = 7;
    ParticleRecord::EvaluateKeys(r, r, 0.5f, fx.type, fx.keys);
    EXPECT_EQ(r.colour[0], 7);
    EXPECT_EQ(r.colour[3], 191);
    // One key: k0 and k1 are that key.
    fx.type.keyCount = 1;
    ParticleRecord one = fx.Fresh();
    ParticleRecord::EvaluateKeys(one, one, 1.0f, fx.type, fx.keys);
    EXPECT_EQ(one.keyIndex, 1);
    EXPECT_FLOAT_EQ(one.size, 1.0f);
}

TEST(ParticleRecordFrames, FramesAnimateLoopAndHoldWithinTheType)
{
    RecordFixture fx;
    ParticleRecord r = fx.Fresh();
    EXPECT_EQ(r.frame, 0);
    ParticleRecord::EvaluateFrames(r, r, 0.4f, fx.type, fx.frames);
    EXPECT_EQ(r.frame, 1);
    EXPECT_EQ(r.flags & ParticleFlags::kNextFrameMask, 2u);
    // At phase 1 the walk ends on the type's last frame, not on the foreign entry after it.
    ParticleRecord::EvaluateFrames(r, r, 0.65f, fx.type, fx.frames);
    EXPECT_EQ(r.frame, 2);
    EXPECT_EQ(r.flags & ParticleFlags::kNextFrameMask, 2u);
    ParticleRecord::EvaluateFrames(r, r, 0.5f, fx.type, fx.frames);
    EXPECT_EQ(r.frame, 2);

    fx.type.loopFrames = 1;
    ParticleRecord loop = fx.Fresh();
    ParticleRecord::EvaluateFrames(loop, loop, 0.7f, fx.type, fx.frames);
    EXPECT_EQ(loop.flags & ParticleFlags::kNextFrameMask, 0u);  // the last frame wraps to the first
    ParticleRecord::EvaluateFrames(loop, loop, 0.4f, fx.type, fx.frames);  // phase 1.1
    EXPECT_EQ(loop.frame, 2);
    ParticleRecord::EvaluateFrames(loop, loop, 0.1f, fx.type, fx.frames);  // past 1.01: restart
    EXPECT_EQ(loop.frame, 0);
    EXPECT_EQ(fHalfToFloat(loop.frameTiming[1]), 0.0f);

    fx.type.frameCount = 1;
    ParticleRecord single = fx.Fresh();
    ParticleRecord::EvaluateFrames(single, single, 5.0f, fx.type, fx.frames);
    EXPECT_EQ(single.frame, 0);
    EXPECT_EQ(single.textureBlend, 0.0f);
}

TEST(ParticleRecordSpawn, DirectionStretchAndStartValues)
{
    RecordFixture fx;
    SpawnSample sample{{1, 2, 3}, {0, 0, 1}};
    ParticleSpawnFrame emitter;
    ParticleRecord r;
    // Speed 0 in mode 1: the direction falls back to +Y; stretch stays 1 without speed stretch.
    ParticleRecord::Spawn(r, sample, 0.0f, fVector4(0, 0, 0, 0), 0.0f, 0.0f, false, fx.type, fx.keys, fx.frames, fx.stream, emitter);
    EXPECT_EQ(r.direction[1], 254);
    EXPECT_FLOAT_EQ(r.stretch, 1.0f);
    EXPECT_FLOAT_EQ(r.position[2], 3.0f);
    EXPECT_EQ(r.flags & ParticleFlags::kNoCollision, 0u);

    fx.type.speedStretch = 1;
    fx.type.stretchMin = 1.0f;
    fx.type.stretchMax = 4.0f;
    fx.type.stretchSpeed = 2.0f;
    fx.type.collisionChance = 0.0f;
    emitter.speedScale = 2.0f;
    emitter.velocity = fVector4(0, 1, 0, 0);
    ParticleRecord::Spawn(r, sample, 0.5f, fVector4(0, 0, 0, 0), 0.0f, 3.0f, false, fx.type, fx.keys, fx.frames, fx.stream, emitter);
    EXPECT_FLOAT_EQ(r.velocity[2], 6.0f);
    EXPECT_FLOAT_EQ(r.velocity[1], 1.0f);
    EXPECT_FLOAT_EQ(r.position[2], 6.0f);
    EXPECT_FLOAT_EQ(r.stretch, std::sqrt(37.0f) / 2.0f);
    EXPECT_NE(r.flags & ParticleFlags::kNoCollision, 0u);

    // Update of a particle at rest keeps its place and speed.
    ParticleRecord moved;
    r.flags |= ParticleFlags::kAtRest;
    ParticleRecord::Update(moved, r, 0.1f, fVector4(0, -10, 0, 0), 0.0f, false, fx.type, fx.keys, fx.frames);
    EXPECT_FLOAT_EQ(moved.position[2], 6.0f);
    EXPECT_FLOAT_EQ(moved.velocity[1], 1.0f);
    r.flags &= ~ParticleFlags::kAtRest;
    ParticleRecord::Update(moved, r, 0.1f, fVector4(0, -10, 0, 0), 0.5f, false, fx.type, fx.keys, fx.frames);
    EXPECT_FLOAT_EQ(moved.velocity[1], 0.0f * 0.95f);
    EXPECT_FLOAT_EQ(moved.velocity[2], 6.0f * 0.95f);
    EXPECT_FLOAT_EQ(moved.remaining, r.remaining - 0.1f);
}
} // namespace
