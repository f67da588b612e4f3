// The terrain shape's narrow phase against testing every triangle of a brute-force surface
// extraction of the body's surroundings, for spheres, capsules, boxes and other kinds; the contact
// buffer's bursts; the refusals (inside solid, off the grid); and the terrain body's set-up.
#include "Src/Game/Terrain/VoxelTerrainShape.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "kestro/src/core/kestromath/fContact.h"
#include "simulation/physics/fCollisionShape.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace Game::Terrain;
using namespace TerrainTest;

// The tests put a body near a voxel grid, let the terrain shape's Collide fill a sink, and compare
// what arrives with contacts computed independently from an extracted mesh. The sink copies each
// burst before emptying the buffer, so its list outlives the buffer's reuse. BruteContacts
// rebuilds the surface around the same body and runs the triangle test for its kind, and
// ExpectSameContacts pairs the two lists whatever their order. The fixture's grid must outlive the
// terrain body, whose shape is built on a raw pointer to it.
class RecordingContactSink final : public fPhysics::ContactSink
{
public:
    // With the default of 0, Reduce only counts its calls and leaves the buffer alone, so the
    // recorded list can be compared with the full brute-force list.
    explicit RecordingContactSink(uint32_t reduceTo = 0) : m_reduceTo(reduceTo) {}
    void Flush(fPhysics::ContactBuffer& b) override
    {
        ++flushes;
        EXPECT_LE(b.Count(), fPhysics::ContactBuffer::kCapacity);
        for (uint32_t i = 0; i < b.Count(); ++i)
            contacts.push_back(b.Contacts()[i]);
        b.SetCount(0);
    }
    void Reduce(fPhysics::ContactBuffer& b) override
    {
        ++reductions;
        if (m_reduceTo)
            b.SetCount(m_reduceTo);
    }
    std::vector<fPhysics::Contact> contacts;
    uint32_t flushes = 0;
    uint32_t reductions = 0;

private:
    uint32_t m_reduceTo;
};

// A shape of a kind the terrain has no test for: collides as its world box.
class OddShape final : public fPhysics::Shape
{
public:
    explicit OddShape(float h) : Shape(5, 0xFFFFFFFFu), half(h) {}
    fAABB LocalBounds() const override { return {fVector3(-half, -half * 0.5f, -half), fVector3(half, half * 0.5f, half)}; }
    // This is the exact half diagonal of the box above: sqrt(1 + 0.25 + 1) = 1.5 times half.
    // Changing the box's proportions means changing this factor too.
    float BoundingRadius() const override { return half * 1.5f; }
    void MassBox(fVector4 out[2]) const override {}
    float half;
};

// Draws four numbers, normalises them to a unit quaternion and expands that into the three axes,
// so the axes are orthonormal and the placement adds no scale.
fTransform RandomPlacement(std::mt19937& rng, float x, float y, float z)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float q[4] = {u(rng), u(rng), u(rng), u(rng)};
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q)
        c /= n;
    const float w = q[0], a = q[1], b = q[2], c = q[3];
    fTransform t;
    // The scalar part is w and the vector part is (a, b, c). With w = 1 and the rest 0, the three
    // lines give (1, 0, 0), (0, 1, 0) and (0, 0, 1), the identity.
    t.R = fVector3(1 - 2 * (b * b + c * c), 2 * (a * b + w * c), 2 * (a * c - w * b));
    t.U = fVector3(2 * (a * b - w * c), 1 - 2 * (a * a + c * c), 2 * (b * c + w * a));
    t.F = fVector3(2 * (a * c + w * b), 2 * (b * c - w * a), 1 - 2 * (a * a + b * b));
    t.P = fVector3(x, y, z, 1.0f);
    return t;
}

fTransform Placed(float x, float y, float z)
{
    fTransform t = fIdentityTransform();
    t.P = fVector3(x, y, z, 1.0f);
    return t;
}

// Every triangle of an extraction of the body's surroundings (three voxels past its box) with the
// maths library's test for the body's kind.
std::vector<fPhysics::Contact> BruteContacts(const VoxelGrid& g, const fPhysics::RigidBody& body)
{
    std::vector<fPhysics::Contact> out;
    const fAABB bounds = body.WorldBounds();
    const float v = g.VoxelSize();
    VoxelBox region;
    for (int a = 0; a < 3; ++a)
    {
        // Rounds outward before adding the margin, so no touched voxel is lost. At 0.5 m voxels, a
        // minimum of 1.2 m becomes 2.4, then 2, then -1, and a maximum of 2.1 m becomes 4.2, then
        // 5, then 8.
        region.min[a] = int32_t(std::floor(bounds.min[a] / v)) - 3;
        region.max[a] = int32_t(std::ceil(bounds.max[a] / v)) + 3;
    }
    // A body wholly off the grid leaves an empty region here, and the expected list is then empty
    // too.
    region = VoxelBox::Intersect(region, g.Bounds());
    if (region.IsEmpty())
        return out;
    MeshStore m;
    g.ExtractSurface(MeshTables(), m.out, region, 1);
    const fPhysics::Shape* shape = body.GetShape();
    const fTransform& t = body.Transform();
    // Adding 2 on the left keeps the unsigned comparison right for an empty mesh, where
    // subtracting from the count would wrap round.
    for (uint64_t i = 0; i + 2 < m.out.indexCount; i += 3)
    {
        fVector3 c[3];
        for (int k = 0; k < 3; ++k)
        {
            const auto p = m.Position(m.indices[i + uint64_t(k)]);
            c[k] = fVector3(p[0], p[1], p[2]);  // the extraction writes metres
        }
        const double e1[3] = {c[1].X() - c[0].X(), c[1].Y() - c[0].Y(), c[1].Z() - c[0].Z()};
        const double e2[3] = {c[2].X() - c[0].X(), c[2].Y() - c[0].Y(), c[2].Z() - c[0].Z()};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The cross product's length is twice the triangle's area, so triangles under about
        // 0.00017 square metres are dropped, which also keeps the divisions below away from zero.
        // The lists must match in size, so a triangle dropped here that the shape still turns into
        // contacts would fail the comparison.
        if (len * len <= 1.1920929e-7)
            continue;
        fTriangle tri;
        for (int k = 0; k < 3; ++k)
            tri.c[k] = c[k];
        const float nx = float(n[0] / len), ny = float(n[1] / len), nz = float(n[2] / len);
        // The fourth component makes the plane equation zero on the triangle: a face pointing up
        // at y = 2 gives (0, 1, 0, -2).
        tri.plane = fVector4(nx, ny, nz, -(nx * c[0].X() + ny * c[0].Y() + nz * c[0].Z()));
        fVector3 points[9];
        fContact contact;
        // The contact only points at storage, so this must be set before a collide call writes
        // points through it.
        contact.points = points;
        fTriangleFeature feature{};
        bool hit;
        if (shape->kind == fPhysics::kShapeSphere)
            hit = fSphere::CollideTriangle(fSphere{t.P, static_cast<const fPhysics::SphereShape*>(shape)->radius}, tri, &contact,
                                           false, &feature);
        else if (shape->kind == fPhysics::kShapeCapsule)
        {
            const auto* cs = static_cast<const fPhysics::CapsuleShape*>(shape);
            // The capsule's core segment is centred on the body and runs half its length each way
            // along R. The radius extends beyond both ends.
            const float h = cs->length * 0.5f;
            const fCapsule cap{fVector3(t.P.X() - t.R.X() * h, t.P.Y() - t.R.Y() * h, t.P.Z() - t.R.Z() * h),
                               fVector3(t.P.X() + t.R.X() * h, t.P.Y() + t.R.Y() * h, t.P.Z() + t.R.Z() * h), cs->radius};
            hit = fCapsule::CollideTriangle(cap, tri, &contact, 0, &feature);
        }
        else if (shape->kind == fPhysics::kShapeBox)
        {
            const fVector3& s = static_cast<const fPhysics::BoxShape*>(shape)->size;
            // The shape stores full edge lengths while the oriented box takes half extents, hence
            // the halving.
            hit = fOBB::CollideTriangle(fOBB{t.P, fRotation{t.R, t.U, t.F}, fVector3(s.X() * 0.5f, s.Y() * 0.5f, s.Z() * 0.5f)},
                                        tri, &contact, &feature);
        }
        else
        {
            // The fallback box is built from the world bounds with an identity rotation, so a
            // turned body collides as the larger upright box around it.
            const fVector3 centre((bounds.min.X() + bounds.max.X()) * 0.5f, (bounds.min.Y() + bounds.max.Y()) * 0.5f,
                                  (bounds.min.Z() + bounds.max.Z()) * 0.5f);
            const fVector3 half((bounds.max.X() - bounds.min.X()) * 0.5f, (bounds.max.Y() - bounds.min.Y()) * 0.5f,
                                (bounds.max.Z() - bounds.min.Z()) * 0.5f);
            hit = fOBB::CollideTriangle(fOBB{centre, fRotation::Identity(), half}, tri, &contact, &feature);
        }
        if (!hit)
            continue;
        // Below 3, lastPoint is read as the index of the last point, and from 3 up as the count
        // itself: 0 gives one point, 2 and 3 both give three, and 4 gives four.
        const int32_t count = contact.lastPoint < 3 ? contact.lastPoint + 1 : contact.lastPoint;
        // A triangle's points become separate contacts that share one normal and one depth.
        for (int32_t k = 0; k < count; ++k)
            out.push_back({points[k], contact.normal, contact.depth, 0});
    }
    return out;
}

// Each contact of one list has one of the other within the tolerance (a matching, both ways).
void ExpectSameContacts(const std::vector<fPhysics::Contact>& got, const std::vector<fPhysics::Contact>& want, const char* what)
{
    // Equal sizes plus one unused partner for each contact make the match hold both ways, so a
    // single pass over got is enough. A fatal assertion returns only from this helper, and a
    // caller that should stop has to check for it.
    ASSERT_EQ(got.size(), want.size()) << what;
    std::vector<bool> used(want.size(), false);
    for (const fPhysics::Contact& c : got)
    {
        bool found = false;
        for (size_t j = 0; j < want.size() && !found; ++j)
        {
            // A partner is used once, so two identical contacts in got need two in want.
            if (used[j])
                continue;
            const fPhysics::Contact& w = want[j];
            // Takes the largest of seven differences: depth, three of position and three of
            // normal. One component off by 0.002 or more rejects the pair.
            float d = std::fabs(c.depth - w.depth);
            for (int a = 0; a < 3; ++a)
                d = std::max({d, std::fabs(c.point[a] - w.point[a]), std::fabs(c.normal[a] - w.normal[a])});
            if (d < 2e-3f)
                found = used[j] = true;
        }
        ASSERT_TRUE(found) << what << ": a contact at " << c.point[0] << ", " << c.point[1] << ", " << c.point[2]
                           << " that the brute force does not make";
    }
}

struct ShapeFixture
{
    GridPtr grid;
    VoxelTerrainBody* body = nullptr;

    explicit ShapeFixture(float voxelSize)
    {
        grid = MakeGrid(4, 2, 4, 16, voxelSize);  // 64 x 32 x 64 voxels about the origin
        FillColumns(*grid, [&](uint64_t x, uint64_t z) {
            // The ground height runs between -5 and 1 voxels, which is -2.5 to 0.5 m at a voxel
            // size of 0.5, so the hills keep their shape in voxels at other sizes.
            return voxelSize * (3.0f * std::sin(float(x) * 0.2f) * std::cos(float(z) * 0.15f) - 2.0f);
        });
        SculptRandomly(*grid, 11, 10, 4);
        body = new VoxelTerrainBody(fIdentityTransform(), new VoxelTerrainShape(grid.get(), MeshTables().regular));
    }
    // The body goes first, while the grid member is still alive, because members are destroyed
    // only after this destructor's body has run.
    ~ShapeFixture() { delete body; }
    const VoxelTerrainShape& Shape() const { return *body->TerrainShape(); }
};
} // namespace

TEST(VoxelTerrainShape, EveryKindGetsTheContactsOfABruteForceExtraction)
{
    ShapeFixture f(0.5f);
    std::mt19937 rng(3);
    // The grid reaches 16 m each way at this voxel size, so larger bodies placed near 14 m hang
    // over its edge and test the clipping there as well.
    std::uniform_real_distribution<float> across(-14.0f, 14.0f), height(-4.0f, 3.0f), size(0.2f, 2.5f);
    uint32_t touching[6] = {};
    for (int i = 0; i < 240; ++i)
    {
        // Cycling through four kinds gives each one 60 placements, of which more than 8 must touch
        // the surface at the end.
        const uint32_t kind = uint32_t(i % 4);
        fPhysics::Shape* s = nullptr;
        if (kind == 0)
            s = new fPhysics::SphereShape(size(rng));
        else if (kind == 1)
            s = new fPhysics::BoxShape(fVector3(size(rng), size(rng), size(rng)));
        else if (kind == 2)
            s = new fPhysics::CapsuleShape(size(rng) * 0.5f, size(rng) * 2.0f);
        else
            s = new OddShape(size(rng));
        fPhysics::RigidBody other(3, RandomPlacement(rng, across(rng), height(rng), across(rng)));
        other.SetShape(s, fIdentityTransform());
        // Drops the test's own reference once the body holds the shape, leaving the body to keep
        // it alive.
        s->Release();
        RecordingContactSink sink;
        // Starts at a value other than 0 so that the check after Collide proves the call wrote it.
        uint32_t count = 7;
        f.Shape().Collide(other, sink, count);
        EXPECT_EQ(count, 0u);
        ExpectSameContacts(sink.contacts, BruteContacts(*f.grid, other), (std::string("kind ") + std::to_string(kind) + " at " + std::to_string(i)).c_str());
        if (::testing::Test::HasFatalFailure())
            return;
        touching[kind] += !sink.contacts.empty();
    }
    // The placements reach the surface for every kind.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_GT(touching[k], 8u) << k;
}

TEST(VoxelTerrainShape, BodiesInsideSolidOrOffTheGridGetNoContacts)
{
    ShapeFixture f(1.0f);
    // Solid all around: the grid's bottom layers under the lowest sculpting.
    const VoxelBox& b = f.grid->Bounds();
    // The sphere of radius 1.5 sits 5 above the grid's floor in this 10-high block, so it spans
    // 3.5 to 6.5 and stays clear of the block's faces.
    f.grid->FillBox(VoxelBox::Make(-10, b.min[1], -10, 10, b.min[1] + 10, 10), 0, 0, VoxelSample(-127));
    struct Case
    {
        fTransform at;
        const char* what;
    } cases[] = {{Placed(0.0f, float(b.min[1]) + 5.0f, 0.0f), "inside solid"},
                 {Placed(float(b.max[0]) + 20.0f, 0.0f, 0.0f), "off the grid"},
                 {Placed(0.0f, float(b.max[1]) + 40.0f, 0.0f), "above the grid"}};
    for (const Case& c : cases)
    {
        fPhysics::RigidBody other(3, c.at);
        auto* s = new fPhysics::SphereShape(1.5f);
        other.SetShape(s, fIdentityTransform());
        s->Release();
        RecordingContactSink sink;
        uint32_t count = 1;
        f.Shape().Collide(other, sink, count);
        EXPECT_TRUE(sink.contacts.empty()) << c.what;
        // Even an empty flush counts as a failure: a refused body must not reach the sink.
        EXPECT_EQ(sink.flushes, 0u) << c.what;
    }
}

TEST(VoxelTerrainShape, ABigBoxIsFlushedInBurstsAndACapsuleTouchesAlongItsLength)
{
    GridPtr g = MakeGrid(4, 2, 4, 16, 1.0f);
    const VoxelBox& b = g->Bounds();
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 0, b.max[2]), 0, 0, VoxelSample(-127));
    VoxelTerrainShape* shape = new VoxelTerrainShape(g.get(), MeshTables().regular);
    VoxelTerrainBody body(fIdentityTransform(), shape);

    // A flat box pressed into flat ground: far more contacts than one buffer holds.
    fPhysics::RigidBody box(3, Placed(0.3f, -0.2f, 0.1f));
    auto* s = new fPhysics::BoxShape(fVector3(9.0f, 1.0f, 9.0f));
    box.SetShape(s, fIdentityTransform());
    s->Release();
    RecordingContactSink all;
    uint32_t count = 0;
    body.TerrainShape()->Collide(box, all, count);
    const std::vector<fPhysics::Contact> brute = BruteContacts(*g, box);
    // This guards the flush check below: with more than two buffers' worth of contacts and at most
    // one buffer per flush, at least three flushes are needed.
    ASSERT_GT(brute.size(), 2u * fPhysics::ContactBuffer::kCapacity);
    ExpectSameContacts(all.contacts, brute, "big box");
    EXPECT_GE(all.flushes, 3u);
    EXPECT_GT(all.reductions, 0u);
    // A sink that reduces to 20 whenever asked never lets a burst reach the capacity.
    RecordingContactSink reducing(20);
    body.TerrainShape()->Collide(box, reducing, count);
    EXPECT_GT(reducing.reductions, 0u);
    EXPECT_LT(reducing.contacts.size(), brute.size());

    // A capsule lying along its body's first axis (x) touches the ground along its whole length.
    fPhysics::RigidBody lying(3, Placed(0.25f, -0.2f, 0.25f));
    auto* c = new fPhysics::CapsuleShape(0.5f, 8.0f);
    lying.SetShape(c, fIdentityTransform());
    c->Release();
    RecordingContactSink along;
    body.TerrainShape()->Collide(lying, along, count);
    ASSERT_FALSE(along.contacts.empty());
    float lo = 1e9f, hi = -1e9f;
    for (const fPhysics::Contact& k : along.contacts)
    {
        lo = std::min(lo, k.point.X());
        hi = std::max(hi, k.point.X());
    }
    // The core segment runs from x = -3.75 to 4.25. The limits of -3.25 and 3.75 leave half a
    // metre at each end for where the triangles put their points.
    EXPECT_LE(lo, 0.25f - 3.5f);
    EXPECT_GE(hi, 0.25f + 3.5f);
}

TEST(VoxelTerrainShape, TheBodyAndShapeCarryTheTerrainsSettings)
{
    GridPtr g = MakeGrid(2, 1, 2, 16, 0.5f);
    VoxelTerrainShape* shape = new VoxelTerrainShape(g.get(), MeshTables().regular);
    VoxelTerrainBody body(Placed(1.0f, 2.0f, 3.0f), shape);
    EXPECT_EQ(shape->kind, 9u);
    EXPECT_EQ(shape->collisionMask, 0x1FFFFFFFu);
    EXPECT_EQ(shape->refs.load(), 1);  // held by the body alone
    EXPECT_EQ(shape->baseWords[0], 0u);
    EXPECT_EQ(shape->baseWords[1], 1u);
    EXPECT_EQ(shape->baseWords[2], 1u);
    EXPECT_EQ(shape->Margin(), 1);
    const fAABB local = shape->LocalBounds();
    const VoxelBox& b = g->Bounds();
    EXPECT_EQ(local.min.X(), float(b.min[0]) * 0.5f);
    // The top bound stops at the last sample, one voxel short of the exclusive maximum: a maximum
    // of 8 gives 7 * 0.5 = 3.5 m.
    EXPECT_EQ(local.max.Y(), float(b.max[1] - 1) * 0.5f);
    const float dx = local.max.X() - local.min.X(), dy = local.max.Y() - local.min.Y(), dz = local.max.Z() - local.min.Z();
    EXPECT_NEAR(shape->BoundingRadius(), 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4f);
    fVector4 box[2];
    shape->MassBox(box);
    EXPECT_EQ(box[1].W(), 3.4028235e38f);
    EXPECT_EQ(body.MotionType(), 1u);
    EXPECT_EQ(body.Flags(), 0x100u | 0x200u | 0x40000000u);
    EXPECT_EQ(body.Transform().P.Z(), 3.0f);
    EXPECT_EQ(body.ShapeOffset().R.X(), 1.0f);
    // Preset to 5 so that the 0 expected below must have been written by CastRay.
    uint32_t hit = 5;
    float distance = 0.0f;
    shape->CastRay(fRay{fVector3(0, 10, 0), fVector3(0, -1, 0), 20.0f}, hit, distance);
    EXPECT_EQ(hit, 0u);
}
