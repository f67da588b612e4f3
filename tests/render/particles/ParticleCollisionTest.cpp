// Collision of particles with an effect's colliders and with fake physics bodies (spheres and
// boxes behind the narrow physics face), the hit bookkeeping and the jobs on several workers.
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleCollider.h"
#include "render/particles/ParticleCollisionJob.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Sphere bodies {centre, radius} answer casts; box bodies {minimum, maximum} give world boxes.
struct FakeBody
{
    float centre[3];
    float radius;
    ParticleBoundsPair box;
};

class FakePhysics : public ParticlePhysicsFace
{
public:
    bool CastSphere(const void* body, ParticleHit& hit, const fVector4& start, const fVector4& end, float radius, uint32_t) const override
    {
        const FakeBody& b = *static_cast<const FakeBody*>(body);
        ParticleCollider sphere;
        sphere.kind = ParticleCollider::Sphere;
        sphere.dimensions = fVector4(b.radius, 0, 0, 0);
        sphere.worldPosition = fVector4(b.centre[0], b.centre[1], b.centre[2], 0);
        const __m128 d = fLane::WithW(end.m, 0.0f) - fLane::WithW(start.m, 0.0f);
        const float len = ParticleMaths::Length3(d);
        return len > 0.0f && sphere.SweepSphere(start, fVector4(d * fLane::Splat(1.0f / len)), len, radius, hit);
    }
    bool TestRay(const void* body, const ParticleRay& ray, uint32_t filter, ParticleHit& hit) const override
    {
        return CastSphere(body, hit, ray.origin, fVector4(ray.origin.m + ray.direction.m * fLane::Splat(ray.length)), 0.0f, filter);
    }
    void WorldBounds(const void* body, ParticleBoundsPair& out) const override { out = static_cast<const FakeBody*>(body)->box; }
    uint32_t QueryBodies(uint64_t, const ParticleBoundsPair&, uint32_t, const void**, uint32_t) const override { return 0; }
};

// A horizontal plane rectangle at height 0: the collider's local z turned onto world +Y.
ParticleCollider FloorPlane(float halfSize = 100.0f)
{
    ParticleCollider c;
    c.kind = ParticleCollider::PlaneRectangle;
    c.typeMask = ~0u;
    c.dimensions = fVector4(halfSize, halfSize, 0, 0);
    c.localRotation = fQuaternion(-std::sin(0.785398163f), 0, 0, std::cos(0.785398163f));
    c.Advance(0.0f);
    return c;
}

class ParticleCollision : public ::testing::Test
{
protected:
    ParticleTypeDef type{};
    ParticleStream stream;
    ParticleBlock* block = nullptr;
    std::vector<ParticleCollider> colliders;
    std::vector<ParticleHitRecord> hits = std::vector<ParticleHitRecord>(4);
    ParticleBoundsPair bounds{fVector4(7, 7, 7, 7), fVector4(7, 7, 7, 7)};
    FakePhysics physics;

    void SetUp() override
    {
        ASSERT_TRUE(ParticleBlockPool::Create());
        type.collisionMode = 2;
        type.bounce = 1.0f;
        type.slide = 1.0f;
        stream.spawnRequest = 8;
        stream.ReserveBlocks();
        block = stream.TakeSpareBlock();
        stream.firstActive = block;
        colliders.push_back(FloorPlane());
    }
    void TearDown() override
    {
        stream.Destroy();
        ParticleBlockPool::Destroy();
    }
    ParticleRecord& Falling(float y, float speed, uint8_t budget = 3)
    {
        ParticleRecord& r = block->records[block->liveCount++];
        r = ParticleRecord{};
        r.position[1] = y;
        r.velocity[1] = -speed;
        r.collisionBudget = budget;
        return r;
    }
    ParticleCollisionJob Job(float step = 0.1f)
    {
        return ParticleCollisionJob{step, &stream, block, 1, nullptr, 0, colliders.data(), uint32_t(colliders.size()),
                                    hits.data(), uint32_t(hits.size()), &type, 0, &bounds, nullptr};
    }
};

TEST_F(ParticleCollision, LastBudgetBouncesOffThePlaneThenPassesThrough)
{
    ParticleRecord& p = Falling(-0.5f, 10.0f, 1);
    ParticleCollisionJob::Execute(Job());
    EXPECT_NEAR(p.position[1], 0.02f + 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(p.velocity[1], 10.0f);
    EXPECT_NE(p.flags & ParticleFlags::kNoCollision, 0u);
    EXPECT_EQ(stream.hitCount.load(), 1u);
    EXPECT_FLOAT_EQ(hits[0].normal[1], 1.0f);
    // Next step it falls through untested.
    p.position[1] = -0.5f;
    p.velocity[1] = -10.0f;
    ParticleCollisionJob::Execute(Job());
    EXPECT_FLOAT_EQ(p.position[1], -0.5f);
    EXPECT_EQ(stream.hitCount.load(), 1u);
}

TEST_F(ParticleCollision, BounceRestAndDieOnHit)
{
    type.bounce = 0.5f;
    type.restSpeed = 6.0f;
    ParticleRecord& p = Falling(-0.5f, 10.0f);
    ParticleCollisionJob::Execute(Job());
    EXPECT_NEAR(p.velocity[1], 5.0f, 1e-5f);
    EXPECT_NE(p.flags & ParticleFlags::kAtRest, 0u);
    EXPECT_EQ(p.flags & ParticleFlags::kNoCollision, 0u);
    EXPECT_EQ(p.collisionBudget, 2);

    type.dieOnHit = 1;
    type.restSpeed = 0.0f;
    ParticleRecord& q = Falling(-0.5f, 10.0f);
    block->records[0].flags |= ParticleFlags::kAtRest;
    ParticleCollisionJob::Execute(Job());
    EXPECT_FLOAT_EQ(q.velocity[1], -10.0f);
    EXPECT_GT(q.position[1], 0.0f);
    EXPECT_NE(q.flags & ParticleFlags::kDead, 0u);
}

TEST_F(ParticleCollision, HitsPastTheCapacityAreCountedNotRecorded)
{
    for (int i = 0; i < 8; ++i)
        Falling(-0.5f, 10.0f);
    ParticleBlock* second = stream.TakeSpareBlock();
    if (!second)
    {
        stream.spawnRequest = 16;
        stream.liveCount = 8;
        stream.ReserveBlocks();
        second = stream.TakeSpareBlock();
    }
    ASSERT_NE(second, nullptr);
    block->next = second;
    second->previous = block;
    for (int i = 0; i < 2; ++i)
    {
        ParticleRecord& r = second->records[second->liveCount++];
        r = block->records[0];
    }
    ParticleCollisionJob job = Job();
    job.blockCount = 2;
    ParticleCollisionJob::Execute(job);
    EXPECT_EQ(stream.hitCount.load(), 10u);
    for (const ParticleHitRecord& h : hits)
        EXPECT_FLOAT_EQ(h.normal[1], 1.0f);
}

TEST_F(ParticleCollision, StillParticlesAndMissesChangeNothing)
{
    for (uint32_t mode : {1u, 2u, 3u})
    {
        SCOPED_TRACE(mode);
        type.collisionMode = mode;
        block->liveCount = 0;
        ParticleRecord& still = Falling(1.0f, 0.0f);  // L = 0: cast up with length 0
        Falling(5.0f, 1.0f);                          // far above the plane
        ParticleCollisionJob::Execute(Job());
        EXPECT_FLOAT_EQ(still.position[1], 1.0f);
        EXPECT_TRUE(std::isfinite(still.velocity[1]));
        EXPECT_EQ(stream.hitCount.load(), 0u);
        EXPECT_FLOAT_EQ(bounds.minimum.X(), 7.0f);  // no hit: the bounds pair is left as it was
    }
}

TEST_F(ParticleCollision, BodiesAnswerBeforeColliders)
{
    colliders.clear();
    FakeBody ball{{0, -0.2f, 0}, 0.5f, {}};
    FakeBody crate{{}, 0, {fVector4(-1, -1, -1, 0), fVector4(1, 0.25f, 1, 0)}};
    const void* bodies[] = {&ball, &crate};
    for (uint32_t mode : {1u, 2u, 3u})
    {
        SCOPED_TRACE(mode);
        type.collisionMode = mode;
        block->liveCount = 0;
        ParticleRecord& p = Falling(-0.5f, 10.0f);  // from 0.5 down to -0.5
        ParticleCollisionJob job = Job();
        job.bodies = bodies;
        job.bodyCount = 2;
        job.physics = &physics;
        ParticleCollisionJob::Execute(job);
        EXPECT_EQ(stream.hitCount.exchange(0), 1u);
        // The ball's top is at 0.3, the crate's at 0.25; mode 3 tests only boxes.
        const float top = mode == 3 ? 0.25f : 0.3f;
        EXPECT_NEAR(hits[0].position[1], top, 1e-5f);
        // Out along the normal by the offset, then the rest of the step's length along the bounce.
        const float expectY = top + (mode == 2 ? 0.02f : 0.01f) + (1.0f - (0.5f - top));
        EXPECT_NEAR(p.position[1], expectY, 1e-4f);
        EXPECT_NEAR(bounds.maximum.Y(), expectY, 1e-4f);
    }
}

TEST(ParticleColliderTrack, KeysHoldTheLastWhenTheTimeRunsPastThem)
{
    ParticleColliderKey keys[2] = {{0, {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}}, {0.5f, {4, 0, 0}, {3, 3, 3}, {0, 0, 0, 1}}};
    ParticleColliderDef def{};
    def.keys = reinterpret_cast<const uint8_t*>(keys);
    def.keyCount = 2;
    def.keyStride = sizeof(ParticleColliderKey);
    def.kind = ParticleCollider::Sphere;
    def.duration = 2.0f;
    ParticleCollider c;
    c.def = &def;
    c.Restart();
    c.parentPosition = fVector4(0, 10, 0, 0);
    c.Advance(0.5f);  // c = 0.25: halfway between the keys
    EXPECT_FLOAT_EQ(c.worldPosition.X(), 2.0f);
    EXPECT_FLOAT_EQ(c.worldPosition.Y(), 10.0f);
    c.Advance(1.0f);  // c = 0.75: past the last key, which holds
    EXPECT_FLOAT_EQ(c.worldPosition.X(), 4.0f);
    EXPECT_FLOAT_EQ(c.dimensions.X(), 3.0f);
}

// Sweeps equal the first time the moving sphere touches the collider, found by brute force.
TEST(ParticleColliderShapes, SweepsMatchABruteForceTimeOfImpact)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f), radius(0.0f, 0.5f);
    ParticleCollider ball;
    ball.kind = ParticleCollider::Sphere;
    ball.dimensions = fVector4(1.5f, 0, 0, 0);
    ball.Advance(0.0f);
    int hitsSeen = 0;
    for (int i = 0; i < 400; ++i)
    {
        const float s[3] = {coord(gen), coord(gen), coord(gen)};
        const float e[3] = {coord(gen), coord(gen), coord(gen)};
        const float r = radius(gen);
        const __m128 start = ParticleMaths::Load3(s), d = ParticleMaths::Load3(e) - start;
        const float len = ParticleMaths::Length3(d);
        // A start touching the grown sphere already is outside the swept test's model.
        if (ParticleMaths::Length3(start) <= 1.5f + r || len < 1e-3f)
            continue;
        const __m128 dir = d * fLane::Splat(1.0f / len);
        float brute = -1.0f;
        for (int k = 0; k <= 20000; ++k)
        {
            const float t = len * float(k) / 20000.0f;
            if (ParticleMaths::Length3(start + dir * fLane::Splat(t)) <= 1.5f + r)
            {
                brute = t;
                break;
            }
        }
        ParticleHit hit;
        const bool found = ball.SweepSphere(fVector4(start), fVector4(dir), len, r, hit);
        ASSERT_EQ(found, brute >= 0.0f) << i;
        if (found)
        {
            ++hitsSeen;
            EXPECT_NEAR(hit.distance, brute, len / 20000.0f + 1e-4f) << i;
        }
    }
    EXPECT_GT(hitsSeen, 20);
}

// Sweeps and rays against the rectangle, box and capsule, and rays against the sphere, equal the
// first time of impact a brute-force march along the segment finds: the box grown by the radius on
// each axis, the capsule's radius grown by it, the rectangle's plane crossed by the centre within
// the rectangle from its front (a sweep's reach grown by the radius, a ray's by 0.01). Segments
// that graze a boundary within the march's step are left out.
TEST(ParticleColliderShapes, SweepsAndRaysOfEveryKindMatchABruteForceTimeOfImpact)
{
    struct Shape
    {
        uint32_t kind;
        fVector4 dimensions;
        const char* name;
    };
    const Shape shapes[] = {{ParticleCollider::PlaneRectangle, fVector4(1.5f, 1.0f, 0, 0), "rectangle"},
                            {ParticleCollider::Box, fVector4(1.0f, 0.7f, 1.3f, 0), "box"},
                            {ParticleCollider::Capsule, fVector4(2.0f, 0.6f, 0, 0), "capsule"},
                            {ParticleCollider::Sphere, fVector4(1.5f, 0, 0, 0), "sphere"}};
    constexpr int kSteps = 20000;
    std::mt19937 gen(29);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f), radius(0.0f, 0.5f);
    for (const Shape& shape : shapes)
        for (const bool ray : {false, true})
        {
            if (shape.kind == ParticleCollider::Sphere && !ray)
                continue;  // the sweep has its own case above
            SCOPED_TRACE(std::string(shape.name) + (ray ? " ray" : " sweep"));
            ParticleCollider c;
            c.kind = shape.kind;
            c.dimensions = shape.dimensions;
            c.Advance(0.0f);
            int hitsSeen = 0, compared = 0;
            for (int i = 0; i < 600; ++i)
            {
                const float s[3] = {coord(gen), coord(gen), coord(gen)};
                const float e[3] = {coord(gen), coord(gen), coord(gen)};
                const float r = ray ? 0.0f : radius(gen);
                const __m128 start = ParticleMaths::Load3(s), d = ParticleMaths::Load3(e) - start;
                const float len = ParticleMaths::Length3(d);
                if (len < 1e-3f)
                    continue;
                const __m128 dir = d * fLane::Splat(1.0f / len);
                const float dx = fLaneValue(dir).f[0], dy = fLaneValue(dir).f[1], dz = fLaneValue(dir).f[2];
                // The signed distance of a point to the grown shape's surface (negative inside).
                auto inside = [&](float x, float y, float z) {
                    const float* h = shape.dimensions.f;
                    switch (shape.kind)
                    {
                    case ParticleCollider::Box:
                        return std::fmax(std::fabs(x) - (h[0] + r), std::fmax(std::fabs(y) - (h[1] + r), std::fabs(z) - (h[2] + r)));
                    case ParticleCollider::Capsule:
                    {
                        const float along = std::fmin(std::fmax(z, 0.0f), h[0]);
                        return std::sqrt(x * x + y * y + (z - along) * (z - along)) - (h[1] + r);
                    }
                    case ParticleCollider::Sphere: return std::sqrt(x * x + y * y + z * z) - (h[0] + r);
                    default: return z;  // the rectangle's plane: crossed where z reaches 0
                    }
                };
                const float reach = shape.kind == ParticleCollider::PlaneRectangle ? len + (ray ? 0.01f : r) : len;
                const float step = reach / float(kSteps);
                // A start behind the rectangle's plane never hits it (its front faces +z).
                const bool behind = shape.kind == ParticleCollider::PlaneRectangle && s[2] < -step;
                if (!behind && inside(s[0], s[1], s[2]) <= step)
                    continue;  // a start on or in the shape is outside the swept test's model
                if (shape.kind == ParticleCollider::PlaneRectangle && std::fabs(dz) < 0.01f)
                    continue;  // nearly along the plane: the test takes a floor for the crossing
                float brute = -1.0f, nearest = 1e30f;
                bool grazing = false;
                const float margin = 4.0f * step + 1e-3f;
                for (int k = 0; k <= kSteps && !behind; ++k)
                {
                    const float t = step * float(k);
                    const float x = s[0] + dx * t, y = s[1] + dy * t, z = s[2] + dz * t;
                    const float f = inside(x, y, z);
                    if (f <= 0.0f)
                    {
                        if (shape.kind == ParticleCollider::PlaneRectangle)
                        {
                            // Crossed: a hit only within the rectangle, and not on its edge.
                            const float edge = std::fmax(std::fabs(x) - shape.dimensions.f[0], std::fabs(y) - shape.dimensions.f[1]);
                            grazing = std::fabs(edge) < margin;
                            if (edge <= 0.0f)
                                brute = t;
                        }
                        else
                        {
                            // An entry, not a touch: a little further on the point is well inside.
                            const float on = std::fmin(t + 20.0f * step, reach);
                            grazing = inside(s[0] + dx * on, s[1] + dy * on, s[2] + dz * on) > -2.0f * step;
                            brute = t;
                        }
                        break;
                    }
                    nearest = std::fmin(nearest, f);
                }
                if (grazing || (!behind && brute < 0.0f && nearest < margin))
                    continue;  // the march's step decides
                ParticleHit hit;
                const bool found = ray ? c.CastRay(fVector4(start), fVector4(dir), len, hit)
                                       : c.SweepSphere(fVector4(start), fVector4(dir), len, r, hit);
                ++compared;
                ASSERT_EQ(found, brute >= 0.0f) << i;
                if (found)
                {
                    ++hitsSeen;
                    EXPECT_NEAR(hit.distance, brute, 2.0f * step + 1e-3f) << i;
                }
            }
            EXPECT_GT(compared, 200);
            EXPECT_GT(hitsSeen, 20);
        }
}

// Eight jobs, one per block of one stream, on eight threads: one hit count, every slot once.
TEST(ParticleCollisionJobs, ConcurrentJobsShareOneHitCount)
{
    ASSERT_TRUE(ParticleBlockPool::Create());
    {
        ParticleTypeDef type{};
        type.collisionMode = 2;
        type.bounce = type.slide = 1.0f;
        ParticleStream stream;
        stream.spawnRequest = 64;
        stream.ReserveBlocks();
        std::vector<ParticleBlock*> blocks;
        while (ParticleBlock* b = stream.TakeSpareBlock())
        {
            b->next = stream.firstActive;
            stream.firstActive = b;
            blocks.push_back(b);
        }
        ASSERT_EQ(blocks.size(), 8u);
        for (ParticleBlock* b : blocks)
            for (uint32_t i = 0; i < 8; ++i)
            {
                ParticleRecord& r = b->records[b->liveCount++];
                r = ParticleRecord{};
                r.position[0] = float(i);
                r.position[1] = -0.5f;
                r.velocity[1] = -10.0f;
                r.collisionBudget = 2;
            }
        const ParticleCollider plane = FloorPlane();
        std::vector<ParticleHitRecord> hits(48);
        std::vector<ParticleBoundsPair> bounds(8);
        std::vector<std::thread> threads;
        for (uint32_t j = 0; j < 8; ++j)
            threads.emplace_back([&, j] {
                const ParticleCollisionJob job{0.1f, &stream, blocks[j], 1, nullptr, 0, &plane, 1, hits.data(), 48, &type, 0, &bounds[j],
                                               nullptr};
                ParticleCollisionJob::Execute(job);
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(stream.hitCount.load(), 64u);
        for (const ParticleHitRecord& h : hits)
            EXPECT_FLOAT_EQ(h.normal[1], 1.0f);
        for (const ParticleBoundsPair& b : bounds)
            EXPECT_LT(b.minimum.X(), b.maximum.X());
        stream.firstFree = nullptr;
    }
    ParticleBlockPool::Destroy();
}
} // namespace
