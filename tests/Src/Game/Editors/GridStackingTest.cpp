// Grid stacking and surface snapping against brute force: towers found through the neighbour
// lists, alignment with a target, the compatibility rule, the ray search against a scan, random
// footprints snapped inside a target, the surface walk, and worlds without physics.
#include "EditorsTestWorld.h"
#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/GridStacking.h"
#include "Src/Game/Editors/SceneryPartMoveObjects.h"
#include "kestro/src/core/kestromath/fContact.h"
#include "kestro/src/core/kestromath/fShapes.h"
#include "scripting/game/LocalGrid.h"

#include <algorithm>
#include <random>

using namespace EditorsTest;
using namespace Game::PlacementLib;
using Game::SceneryLib::PropNeighbourComponentManager;
using Game::SceneryLib::PropNeighbourSpec;

namespace
{
fRotation Axes(const fQuaternion& q)
{
    return fRotation{M::Rotate(q, M::V3(1, 0, 0)), M::Rotate(q, M::V3(0, 1, 0)), M::Rotate(q, M::V3(0, 0, 1))};
}

class StackingFixture : public EditorsFixture
{
protected:
    void SetUp() override
    {
        EditorsFixture::SetUp();
        grid.cellSize = fVector4(1, 0.5f, 1, 0);
    }

    // Lifts the box over every compatible prop it sinks into by more than 0.1 until none is left,
    // then snaps its height as stacking does.
    fVector3 BruteForceStack(const fTransformQ& t, const fVector3& h, uint8_t style)
    {
        fOBB box{t.position, Axes(t.orientation), h};
        for (bool lifted = true; lifted;)
        {
            lifted = false;
            for (const auto& [entity, b] : boxes.boxes)
            {
                const auto* r = props.GetRecord(entity);
                if (!r || !GridAlignmentCompatible(style, t.orientation, r->gridAlignmentStyle, r->rotation))
                    continue;
                const float top = b.transform.position[1] + b.halfExtents[1];
                const float bottom = box.centre[1] - h[1];
                fContact contact;
                fOBB other{b.transform.position, Axes(b.transform.orientation), b.halfExtents};
                if (bottom < top && fOBB::IntersectsOBB(box, other, &contact) && contact.depth > 0.1f)
                {
                    box.centre[1] += top - bottom;
                    lifted = true;
                }
            }
        }
        return grid.SnapHeightToGridLevels(M::Scale(h, 2.0f), box.centre);
    }

    void SetUpEdit() { edit = NewHierarchy(); }
    fRefHandle<MoveObjectBase> Mover(const fVector3& position, const fVector3& size, uint8_t style = 2, float yaw = 0.0f)
    {
        return MakeMover(*edit, position, size, style, yaw);
    }
    LocalGrid grid;
    UndoOperationsHierarchyRef edit;
};
} // namespace

TEST(GridAlignment, CompatibilityFollowsTheStyleTable)
{
    const fQuaternion identity = fQuaternion::Identity();
    const fQuaternion quarter = M::YawQuaternion(1.5707964f), half = M::YawQuaternion(3.1415927f);
    struct Case
    {
        uint8_t so, sx;
        fQuaternion rx;
        bool ok;
    } cases[] = {
        {0, 2, quarter, true}, {0, 0, identity, true}, {0, 0, half, true},    {0, 0, quarter, false},
        {0, 1, identity, false}, {0, 3, identity, false}, {1, 1, quarter, true}, {1, 2, identity, false},
        {2, 0, quarter, true}, {2, 2, identity, true},  {2, 1, identity, false}, {3, 3, identity, false},
        {7, 2, identity, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridAlignmentCompatible(c.so, identity, c.sx, c.rx), c.ok) << int(c.so) << " on " << int(c.sx);
}

// Random towers of three props: the object dropped into the lowest ends where lifting over every
// prop and snapping puts it; only the lowest overlaps at first, the others come from the lists.
TEST_F(StackingFixture, ADroppedObjectEndsOnTopOfATowerFoundThroughTheNeighbourLists)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> half(0.5f, 1.5f), shift(-0.3f, 0.3f), heightPick(0.5f, 1.25f);
    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE(round);
        const float x0 = float(round) * 40.0f;
        float base = 0.0f;
        std::vector<Prop> tower;
        for (int level = 0; level < 3; ++level)
        {
            const fVector3 size = M::V3(2.0f * half(rng), 2.0f * heightPick(rng), 2.0f * half(rng));
            tower.push_back(Place(M::V3(x0 + shift(rng), base + size[1] * 0.5f, shift(rng)), size, level == 1 && round % 5 == 0 ? 0 : 2));
            base += size[1];
        }
        // A distant prop the object never meets.
        Place(M::V3(x0 + 15.0f, 0.5f, 0.0f), M::V3(1, 1, 1));
        Neighbours();
        SetUpEdit();
        const fVector3 size = M::V3(1.0f, 1.0f, 1.0f);
        fRefHandle<MoveObjectBase> o = Mover(M::V3(x0 + shift(rng), 0.3f, shift(rng)), size);
        std::vector<EntityID> first;
        props.ProbeAt(fQuaternion::Identity(), o->GetTransform().position, M::Scale(size, 0.5f), first);
        EXPECT_EQ(first.size(), 1u);
        const fVector3 expected = BruteForceStack(o->GetTransform(), M::Scale(size, 0.5f), 2);
        ASSERT_EQ(TryStackGridObjectVertically(services, *o, grid, -1, M::V3(0, 0, 0)), StackOutcome::Stacked);
        EXPECT_NEAR(o->GetTransform().position[1], expected[1], 1e-4f);
        EXPECT_NEAR(o->GetTransform().position[0], expected[0], 1e-6f);
        if (round % 5 != 0)
        {
            EXPECT_GE(o->GetTransform().position[1] - 0.5f, base - 0.25f - 1e-4f);  // on the top, snapped
        }
        boxes.boxes.clear();
    }
}

TEST_F(StackingFixture, TouchingAndLowerPropsLeaveTheObjectWhereItIs)
{
    Place(M::V3(0, 1, 0), M::V3(2, 2, 2));
    Place(M::V3(10, 1, 0), M::V3(2, 2, 2), 1);  // corners: not for a middle object
    Neighbours();
    SetUpEdit();
    // Sunk by 0.05 only: a touch.
    fRefHandle<MoveObjectBase> touching = Mover(M::V3(0, 2.45f, 0), M::V3(1, 1, 1));
    TryStackGridObjectVertically(services, *touching, grid, -1, M::V3(0, 0, 0));
    EXPECT_NEAR(touching->GetTransform().position[1], 2.5f, 1e-5f);  // only snapped to the level
    fRefHandle<MoveObjectBase> above = Mover(M::V3(0, 3.0f, 0), M::V3(1, 1, 1));
    TryStackGridObjectVertically(services, *above, grid, -1, M::V3(0, 0, 0));
    EXPECT_NEAR(above->GetTransform().position[1], 3.0f, 1e-5f);
    fRefHandle<MoveObjectBase> incompatible = Mover(M::V3(10, 1.0f, 0), M::V3(1, 1, 1));
    TryStackGridObjectVertically(services, *incompatible, grid, -1, M::V3(0, 0, 0));
    EXPECT_NEAR(incompatible->GetTransform().position[1], 1.0f, 1e-5f);
}

TEST_F(StackingFixture, AnObjectAlignedWithATargetStandsOnIt)
{
    const Prop target = Place(M::V3(10, 1, 10), M::V3(2, 2, 2));
    Neighbours();
    SetUpEdit();
    fRefHandle<MoveObjectBase> o = Mover(M::V3(0, 0, 0), M::V3(2, 2, 2));
    TryStackGridObjectVertically(services, *o, grid, target.id, M::V3(10, 2, 10));
    const fVector3 p = o->GetTransform().position;
    EXPECT_NEAR(p[0], 10.0f, 1e-4f);
    EXPECT_NEAR(p[2], 10.0f, 1e-4f);
    EXPECT_NEAR(p[1] - 1.0f, 2.0f, 1e-4f);
    // A target that is no grid prop, or none at all: only the overlap settling runs.
    fRefHandle<MoveObjectBase> lamp = edit->CreateNewSceneryPart(fStringA("Lamp"));
    fRefHandle<MoveObjectBase> other = Mover(M::V3(0, 0, 0), M::V3(2, 2, 2));
    TryStackGridObjectVertically(services, *other, grid, 9999, M::V3(0, 0, 0));
    EXPECT_NEAR(other->GetTransform().position[0], 0.0f, 1e-6f);
}

TEST_F(StackingFixture, ObjectsThatAreNoGridObjectsOrCompositesAreRefused)
{
    SetUpEdit();
    fRefHandle<MoveObjectBase> statue = edit->CreateNewSceneryPart(fStringA("Statue"));
    statue->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(1, 2, 3)});
    EXPECT_EQ(TryStackGridObjectVertically(services, *statue, grid, -1, M::V3(0, 0, 0)), StackOutcome::NotAGridObject);
    EXPECT_EQ(statue->GetTransform().position[1], 2.0f);
    CompositeMoveObject* composite = edit->CreateCompositeMoveObject();
    composite->AddChild(Mover(M::V3(0, 0, 0), M::V3(1, 1, 1)).Get());
    EXPECT_EQ(TryStackGridObjectVertically(services, *composite, grid, -1, M::V3(0, 0, 0)), StackOutcome::CompositeObject);
}

// Random rows of props along a ray: the search reports the nearest compatible hit of a scan over
// every hit, and whether it is the nearest grid prop at all.
TEST_F(StackingFixture, TheRaySearchFindsTheNearestCompatibleHitOfAScan)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> stylePick(0, 2), quarter(0, 3);
    std::vector<Prop> row;
    std::map<int32_t, std::pair<uint8_t, float>> styleAndYaw;
    for (int i = 0; i < 12; ++i)
    {
        const uint8_t style = uint8_t(stylePick(rng));
        const float yaw = float(quarter(rng)) * 1.5707964f;
        row.push_back(Place(M::V3(5.0f + 4.0f * float(i), 1, 0), M::V3(2, 2, 2), style, yaw));
        styleAndYaw[row.back().id] = {style, yaw};
    }
    SetUpEdit();
    int stackableFirst = 0, stackableLater = 0;
    for (int round = 0; round < 40; ++round)
    {
        const uint8_t style = uint8_t(stylePick(rng));
        fRefHandle<MoveObjectBase> o = Mover(M::V3(0, 0, 0), M::V3(1, 1, 1), style, float(quarter(rng)) * 1.5707964f);
        const float start = float(round % 10) * 4.0f - 2.0f;
        const VerticalStackRay ray =
            RaycastForVerticalStack(services, *o, BoxWorld::kPhysicsWorld, M::V3(start, 1, 0), M::V3(3, 0, 0), 0);
        // The scan: every prop the ray meets, nearest first.
        int32_t first = -1, best = -1;
        float bestDistance = FLT_MAX;
        for (const Prop& p : row)
        {
            const float entry = 5.0f + 4.0f * float(&p - row.data()) - 1.0f - start;
            if (entry + 2.0f < 0.0f)
                continue;  // behind the start
            const float distance = std::fmax(entry, 0.0f);
            if (first == -1)
                first = p.id;
            const auto [s, yaw] = styleAndYaw[p.id];
            if (best == -1 && GridAlignmentCompatible(style, o->GetTransform().orientation, s, M::YawQuaternion(yaw)))
            {
                best = p.id;
                bestDistance = distance;
            }
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(ray.partID, best);
        EXPECT_EQ(ray.hit, best != -1);
        EXPECT_EQ(ray.firstHitStackable, best != -1 && best == first);
        if (best != -1)
        {
            EXPECT_NEAR(ray.distance, bestDistance, 1e-3f);
            EXPECT_NEAR(ray.position[0], start + bestDistance, 1e-3f);
            (ray.firstHitStackable ? stackableFirst : stackableLater)++;
        }
        else
        {
            EXPECT_EQ(ray.distance, FLT_MAX);
            EXPECT_TRUE(std::isnan(ray.position[0]));
        }
    }
    EXPECT_GT(stackableFirst, 0);
    EXPECT_GT(stackableLater, 0);
}

// An entity without a physics world (none, or a plain entity) casts nothing and answers no hit.
TEST_F(StackingFixture, ARayInAWorldWithoutPhysicsFindsNothing)
{
    Place(M::V3(5, 1, 0), M::V3(2, 2, 2));
    SetUpEdit();
    fRefHandle<MoveObjectBase> o = Mover(M::V3(0, 0, 0), M::V3(1, 1, 1));
    for (EntityID world : {EntityID(0), EntityID(77)})
    {
        const VerticalStackRay ray = RaycastForVerticalStack(services, *o, world, M::V3(0, 1, 0), M::V3(1, 0, 0), 0);
        EXPECT_FALSE(ray.hit);
        EXPECT_EQ(ray.partID, -1);
        EXPECT_FALSE(ray.firstHitStackable);
    }
    EXPECT_EQ(boxes.casts, 0u);
    EXPECT_TRUE(RaycastForVerticalStack(services, *o, BoxWorld::kPhysicsWorld, M::V3(0, 1, 0), M::V3(1, 0, 0), 0).hit);
}

// Random boxes narrower than the target on both plane axes, straddling its top: the offset puts
// their footprint inside the target's.
TEST_F(StackingFixture, SnappingToTheTopLeavesNarrowerFootprintsInsideTheTarget)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> extent(2.0f, 6.0f), fraction(0.2f, 0.9f), place(-1.0f, 1.0f), yawPick(0.0f, 6.2831853f);
    SetUpEdit();
    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE(round);
        const float yaw = yawPick(rng);
        const fVector3 targetSize = M::V3(extent(rng), 1.0f, extent(rng));
        const fVector3 targetPos = M::V3(float(round) * 20.0f, 0.5f, 3.0f);
        const Prop target = Place(targetPos, targetSize, 2, yaw);
        const fVector3 size = M::V3(targetSize[0] * fraction(rng), 1.0f, targetSize[2] * fraction(rng));
        const fQuaternion q = M::YawQuaternion(yaw);
        const fVector3 local = M::V3(place(rng) * targetSize[0] * 0.6f, 0.0f, place(rng) * targetSize[2] * 0.6f);
        fRefHandle<MoveObjectBase> o = Mover(M::Add(M::V3(targetPos[0], 1.0f, targetPos[2]), M::Rotate(q, local)), size, 2, yaw);
        fVector3 offset;
        ASSERT_TRUE(SnapToSurfaceBoundingBox(services, *o, target.entity, M::V3(0, 1, 0), M::V3(0, 1, 0), offset));
        EXPECT_NEAR(offset[1], 0.0f, 1e-4f);
        const fVector3 moved = M::RotateInverse(q, M::Sub(M::Add(o->GetTransform().position, offset), targetPos));
        EXPECT_LE(std::fabs(moved[0]) + size[0] * 0.5f, targetSize[0] * 0.5f + 2e-3f);
        EXPECT_LE(std::fabs(moved[2]) + size[2] * 0.5f, targetSize[2] * 0.5f + 2e-3f);
    }
    // Wider than the target along x: no push along x.
    const Prop target = Place(M::V3(0, 0.5f, 50), M::V3(2, 1, 4));
    fRefHandle<MoveObjectBase> wide = Mover(M::V3(0.5f, 1, 51.5f), M::V3(3, 1, 2));
    fVector3 offset;
    ASSERT_TRUE(SnapToSurfaceBoundingBox(services, *wide, target.entity, M::V3(0, 1, 0), M::V3(0, 1, 0), offset));
    EXPECT_NEAR(offset[0], 0.0f, 1e-4f);
    EXPECT_NEAR(offset[2], -0.5f, 1e-3f);
    // A target that is no placement part gives no result.
    EXPECT_FALSE(SnapToSurfaceBoundingBox(services, *wide, 123456, M::V3(0, 1, 0), M::V3(0, 1, 0), offset));
}

TEST_F(StackingFixture, TheSurfaceWalkHeadsForTheTargetsCentre)
{
    const Prop target = Place(M::V3(0, 0, 0), M::V3(2, 2, 2));
    fVector3 offset, normal;
    // At the centre: nothing to walk; the normal comes back normalised, or (0, 0, 1) for none.
    ASSERT_TRUE(SnapToSurfaceCentre(services, target.entity, M::V3(0, 0, 0), M::V3(0, 0, 0), offset, normal));
    EXPECT_EQ(offset[0], 0.0f);
    EXPECT_EQ(normal[2], 1.0f);
    ASSERT_TRUE(SnapToSurfaceCentre(services, target.entity, M::V3(0, 0, 0), M::V3(0, 3, 0), offset, normal));
    EXPECT_EQ(normal[1], 1.0f);
    // From near the edge of the top face the walk moves the point towards the face's centre.
    ASSERT_TRUE(SnapToSurfaceCentre(services, target.entity, M::V3(0.9f, 1, 0), M::V3(0, 1, 0), offset, normal));
    EXPECT_LT(0.9f + offset[0], 0.1f);
    EXPECT_NEAR(offset[1], 0.0f, 1e-5f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-5f);
    EXPECT_FALSE(SnapToSurfaceCentre(services, 424242, M::V3(0, 0, 0), M::V3(0, 1, 0), offset, normal));
}

// The object's own entity and every entity below it in the scene graph are left out of the stack.
TEST_F(StackingFixture, AnObjectNeverStacksOnItselfOrItsChildren)
{
    const Prop self = Place(M::V3(0, 1, 0), M::V3(2, 2, 2));
    const Prop child = Place(M::V3(0, 1.5f, 0), M::V3(1, 1, 1));
    boxes.parents[child.entity] = self.entity;
    Neighbours();
    SetUpEdit();
    fRefHandle<MoveObjectBase> o = edit->EditSceneryPart(self.id);
    ASSERT_TRUE(o);
    TryStackGridObjectVertically(services, *o, grid, -1, M::V3(0, 0, 0));
    EXPECT_NEAR(o->GetTransform().position[1], 1.0f, 1e-5f);
    // Another object in the same place stands on both.
    fRefHandle<MoveObjectBase> other = Mover(M::V3(0, 1, 0), M::V3(2, 2, 2));
    TryStackGridObjectVertically(services, *other, grid, -1, M::V3(0, 0, 0));
    EXPECT_NEAR(other->GetTransform().position[1], 3.0f, 1e-5f);
}
