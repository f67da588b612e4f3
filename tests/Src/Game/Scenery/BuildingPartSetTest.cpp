// Building part sets against a model: flattening of nested groups (groups listing themselves or
// each other included), member order after removals, the uneditable count, highlight flags on
// member entities, and the region against a brute-force search over the candidate orientations.
#include "Src/Game/Placement/PlacementPartOperation.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "SceneryTestWorld.h"
#include "scripting/game/PlacementMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <algorithm>

using namespace Game::PlacementLib;
using Game::SceneryLib::Editor::BuildingPartSet;
namespace M = Game::PlacementLib::Maths;

namespace
{
// Applies each change to a word for its entity, so a test reads the net effect of all the calls
// and not their sequence. An entity that was not seen before starts at 0, because the map creates
// its entry on first use.
class RecordingFlags final : public Game::SceneryLib::Editor::SceneRenderFlags
{
public:
    void ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants) override
    {
        // A change must ask for the descendants too; one for the entity alone fails here,
        // whichever test caused it.
        EXPECT_TRUE(includeDescendants);
        if (set)
            flags[entity] |= kind;
        else
            flags[entity] &= ~kind;
        ++calls;
    }
    std::map<EntityID, uint32_t> flags;
    uint32_t calls = 0;
};

class PartSetFixture : public ::testing::Test
{
protected:
    void SetUp() override { manager.Init(&world, nullptr, &world); }

    // The defaults give an editable piece without rotation, 2 wide, 3 high and 4 deep, centred at
    // height 1. Its vertical span is therefore -0.5 to 2.5.
    int32_t Piece(float x = 0.0f, int32_t editState = 2, float yaw = 0.0f, fVector3 size = M::V3(2, 3, 4))
    {
        const int32_t id = manager.TakePlacementID();
        PlacementPartDataRef d = manager.CreatePartData(kPlacementPartKind_GridProp, fStringA("Piece"));
        // The cast relies on the kind requested in the line above; another kind there would make
        // it invalid.
        auto& g = static_cast<GridPropPartData&>(*d);
        g.position = M::V3(x, 1.0f, 0.0f);
        g.rotation = M::YawQuaternion(yaw);
        g.boundingSize = size;
        g.editState = editState;
        Do(id, d, 1);
        return id;
    }
    // Passing an id that was taken earlier lets a group list itself, or another group that does
    // not exist yet. With the default of -1 a new id is taken.
    int32_t Group(std::initializer_list<int32_t> grid, std::initializer_list<int32_t> nonGrid, int32_t id = -1)
    {
        if (id < 0)
            id = manager.TakePlacementID();
        PlacementPartDataRef d = manager.CreateGroupData(kPlacementPartKind_BuildingGroup);
        auto& g = static_cast<BuildingGroupPartData&>(*d);
        for (int32_t m : grid)
            g.AddMember(m, true);
        for (int32_t m : nonGrid)
            g.AddMember(m, false);
        Do(id, d, 0);
        return id;
    }
    void Do(int32_t id, const PlacementPartDataRef& d, uint8_t kind)
    {
        fRefHandle<PlacementPartOperation> op(new PlacementPartOperation(kind, &manager, id, d));
        op->Do(Kestro::Undo::CompletionView());
    }
    // Entities do not exist right after Piece returns. The manager's pass asks for them and the
    // world completes the requests. The two alternate so that work raised by a completion is
    // picked up by the next pass; four rounds are a fixed number, not a check that nothing is
    // left.
    void Settle()
    {
        for (int i = 0; i < 4; ++i)
        {
            manager.ProcessPartsRequiringUpdate();
            world.CompleteRequests();
        }
    }
    fRefHandle<BuildingPartSet> NewSet() { return fRefHandle<BuildingPartSet>(new BuildingPartSet(&manager, &flags, nullptr)); }
    // Positions in a set run from 1 to Count inclusive, which is why the loop does not start at 0.
    std::vector<uint32_t> Members(const BuildingPartSet& s)
    {
        std::vector<uint32_t> out;
        uint32_t id = 0;
        for (uint32_t i = 1; i <= s.Count(); ++i)
        {
            EXPECT_TRUE(s.Get(i, id, nullptr));
            out.push_back(id);
        }
        return out;
    }

    // The world is declared before the manager and so is destroyed after it, which matters because
    // the manager is given pointers to it in SetUp.
    SceneryTest::RecordingSceneryWorld world;
    PlacementPartManager manager;
    RecordingFlags flags;
};
} // namespace

TEST_F(PartSetFixture, AddingGroupsFlattensNestedGroupsAndAnswersWhetherAnyPieceWasNew)
{
    const int32_t a = Piece(), b = Piece(), c = Piece(), d = Piece();
    const int32_t inner = Group({c}, {d});
    const int32_t outer = Group({a, inner}, {b});
    auto set = NewSet();
    EXPECT_TRUE(set->Add(outer));
    // Grid members come before the others, and a nested group is opened where it stands: a, then c
    // and d from inner, then b.
    EXPECT_EQ(Members(*set), (std::vector<uint32_t>{uint32_t(a), uint32_t(c), uint32_t(d), uint32_t(b)}));
    EXPECT_FALSE(set->Add(outer));  // every piece already there
    EXPECT_FALSE(set->Add(a));
    EXPECT_FALSE(set->Add(9999));  // no such part
    // Taking out inner removes its pieces, not a group entry. From a, c, d, b, removing c moves b
    // into its place (a, b, d), and removing d then leaves a, b.
    set->Remove(inner);
    EXPECT_EQ(Members(*set), (std::vector<uint32_t>{uint32_t(a), uint32_t(b)}));
}

TEST_F(PartSetFixture, GroupsThatListThemselvesOrEachOtherAreVisitedOnce)
{
    const int32_t a = Piece(), b = Piece();
    // Both ids are taken first, so that each group can name the other before either is created.
    const int32_t first = manager.TakePlacementID(), second = manager.TakePlacementID();
    Group({a, first, second}, {}, first);  // lists itself
    Group({first}, {b}, second);           // and the other lists it back
    auto set = NewSet();
    // The walk goes from second into first, takes a, skips first and second as already visited,
    // and returns for b. Without the record of visited groups it would not end.
    EXPECT_TRUE(set->Add(second));
    EXPECT_EQ(set->Count(), 2u);
    // Removing the first reaches the second through its list, and the second's piece goes too.
    set->Remove(first);
    EXPECT_EQ(set->Count(), 0u);
    EXPECT_TRUE(set->Add(first));
    // Starting from the other group gives the same order: first yields a, then leads to second,
    // whose own entry for first is skipped before b is added.
    EXPECT_EQ(Members(*set), (std::vector<uint32_t>{uint32_t(a), uint32_t(b)}));
}

TEST_F(PartSetFixture, RemovingAMiddleMemberMovesTheLastIntoItsPlace)
{
    const int32_t a = Piece(), b = Piece(), c = Piece(), d = Piece();
    auto set = NewSet(), other = NewSet();
    for (int32_t id : {a, b, c, d})
        set->Add(id);
    for (int32_t id : {d, c, b, a})
        other->Add(id);
    // The two sets hold the same four pieces in opposite orders, so having the same members is not
    // enough to be equal.
    EXPECT_FALSE(set->Equals(*other));
    set->Remove(b);
    uint32_t got = 0;
    // From a, b, c, d the removal of b leaves a, d, c. A caller that removes members while
    // stepping through positions has to allow for this move.
    ASSERT_TRUE(set->Get(2, got, nullptr));
    EXPECT_EQ(got, uint32_t(d));
    const char* error = nullptr;
    EXPECT_FALSE(set->Get(0, got, &error));
    EXPECT_STREQ(error, "Index was <= 0. Index starts counting from 1.");
    error = nullptr;
    EXPECT_FALSE(set->Get(4, got, &error));
    EXPECT_STREQ(error, "Index was <= 0. Index starts counting from 1.");
    // Clear gives up the storage as well as the members: the capacity also goes to 0.
    set->Clear();
    EXPECT_EQ(set->Count(), 0u);
    EXPECT_EQ(set->Capacity(), 0u);
}

TEST_F(PartSetFixture, UneditablePiecesAndSetAllPiecesUneditable)
{
    // Edit state 2 is editable, while 1 counts as uneditable. One such piece is enough to make
    // CanEdit false for the whole set.
    const int32_t a = Piece(0, 2), b = Piece(0, 1);
    auto set = NewSet();
    set->Add(a);
    EXPECT_TRUE(set->CanEdit());
    set->Add(b);
    EXPECT_FALSE(set->CanEdit());
    // This changes the pieces themselves, including b, which was created uneditable. Its former
    // state is not kept by the set.
    set->SetAllPiecesUneditable(false);
    EXPECT_TRUE(set->CanEdit());
    set->SetAllPiecesUneditable(true);
    EXPECT_EQ(set->UneditableCount(), 2);
    // The state stays in the part data, outliving the set.
    EXPECT_EQ(static_cast<const ModularSceneryPartData&>(*manager.GetPart(a)->GetCommittedData()).editState, 1);
    // Leaving members have to lower the running count. A missed decrement would make a set without
    // any uneditable piece answer that it cannot be edited.
    set->Remove(a);
    set->Remove(b);
    EXPECT_EQ(set->UneditableCount(), 0);
}

TEST_F(PartSetFixture, HighlightsReachMemberEntitiesAndLeaveOnRemoval)
{
    const int32_t a = Piece(), b = Piece(), noEntity = Piece();
    // The first three pieces get their entities here. Pieces made later in the test do not, unless
    // another pass is run.
    Settle();
    fRefHandle<PlacementPartOperation>(new PlacementPartOperation(1, &manager, noEntity, PlacementPartDataRef()))
        ->Do(Kestro::Undo::CompletionView());
    const int32_t fresh = Piece();  // no entity before a pass
    const EntityID ea = manager.PlacementIDToEntityID(a), eb = manager.PlacementIDToEntityID(b);
    auto set = NewSet();
    set->Add(a);
    const uint32_t channels[] = {1, 3, 5};
    set->SetHighlight(channels, 3);
    // The mask has one bit for each channel: 2 + 8 + 32 = 42.
    EXPECT_EQ(set->HighlightMask(), (1u << 1) | (1u << 3) | (1u << 5));
    // The entity's word is not the mask. Channel 1 alone gives flag 8, as the later step with a
    // single channel shows, so channels 3 and 5 account for 32 between them.
    EXPECT_EQ(flags.flags[ea], 8u | 32u);
    set->Add(b);  // a new member takes the set's channels
    EXPECT_EQ(flags.flags[eb], 8u | 32u);
    // Membership does not depend on an entity: the piece is added even though there is nothing to
    // highlight yet.
    EXPECT_TRUE(set->Add(fresh));
    const uint32_t wrap[] = {33};
    set->SetHighlight(wrap, 1);  // channel 1
    // A new list replaces the old one. 33 wraps to 33 - 32 = 1, so flag 8 stays and flag 32 is
    // taken off.
    EXPECT_EQ(flags.flags[ea], 8u);
    set->Remove(a);
    EXPECT_EQ(flags.flags[ea], 0u);
    // Null with a count of 0 is a valid list and switches all of the set's channels off.
    set->SetHighlight(nullptr, 0);
    EXPECT_EQ(flags.flags[eb], 0u);
}

TEST_F(PartSetFixture, TopAndBottomAndRegionOfSimpleSets)
{
    auto set = NewSet();
    float top = 0, bottom = 0;
    // An empty set has no top or bottom, which the result says; the two values are not to be used
    // then. Its region is still usable, with zero size and the identity rotation.
    EXPECT_FALSE(set->CalculateTopAndBottom(top, bottom));
    auto empty = set->CalculateRegion();
    EXPECT_EQ(empty.size[0], 0.0f);
    EXPECT_EQ(empty.transform.orientation[3], 1.0f);
    set->Add(Piece(5.0f));
    ASSERT_TRUE(set->CalculateTopAndBottom(top, bottom));
    // The piece is centred at height 1 and is 3 high, so the top is 1 + 1.5 and the bottom 1 -
    // 1.5.
    EXPECT_FLOAT_EQ(top, 2.5f);
    EXPECT_FLOAT_EQ(bottom, -0.5f);
    const auto r = set->CalculateRegion();
    EXPECT_NEAR(r.size[0], 2.0f, 1e-5f);
    // The region lies in the horizontal plane: size[0] runs along x and size[1] along z. The 4 is
    // therefore the depth, not the height of 3.
    EXPECT_NEAR(r.size[1], 4.0f, 1e-5f);
    EXPECT_NEAR(r.transform.position[0], 5.0f, 1e-5f);
    EXPECT_NEAR(r.transform.position[1], 1.0f, 1e-5f);
    // The region comes back turned by half a circle although the piece has no yaw. The absolute
    // value is compared because a turn by plus or minus pi is the same rotation.
    EXPECT_NEAR(std::fabs(LocalGrid::GetYRotation(r.transform.orientation)), float(M_PI), 1e-4f);
}

TEST_F(PartSetFixture, RegionsAreTheSmallestOverTheCandidateOrientations)
{
    // The seed is fixed so that a failing round, whose number is printed, can be run again.
    std::mt19937 rng(110);
    std::uniform_real_distribution<float> pos(-20, 20), yaw(-3.1f, 3.1f), size(0.5f, 6.0f);
    for (int round = 0; round < 200; ++round)
    {
        auto set = NewSet();
        std::vector<fQuaternion> qs;
        std::vector<fVector3> points;
        const int n = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i)
        {
            const float y = yaw(rng);
            const fVector3 sz = M::V3(size(rng), size(rng), size(rng));
            const int32_t id = Piece(pos(rng), 2, y, sz);
            set->Add(id);
            const auto& g = static_cast<const GridPropPartData&>(*manager.GetPart(id)->GetCommittedData());
            qs.push_back(g.rotation);
            const fVector3 h = M::Scale(sz, 0.5f);
            // These signs reach all four corners of the footprint. The pieces turn about the
            // vertical axis alone, so the height used for a corner does not change its x and z.
            for (const auto& s : {M::V3(1, 1, 1), M::V3(-1, -1, -1), M::V3(-1, -1, 1), M::V3(1, -1, -1)})
                points.push_back(M::Add(g.position, M::Rotate(g.rotation, M::V3(s[0] * h[0], s[1] * h[1], s[2] * h[2]))));
        }
        // Brute force: every candidate's forward axis and its horizontal perpendicular.
        double bestArea = 1e30;
        // One side of the smallest rectangle must follow a side of some piece, so two axes for
        // each piece are enough to try.
        for (const fQuaternion& q : qs)
            for (const fVector3& axis : {M::Rotate(q, M::V3(1, 0, 0)), M::Rotate(q, M::V3(0, 0, 1))})
            {
                const double len = std::hypot(double(axis[0]), double(axis[2]));
                const double kx = axis[0] / len, kz = axis[2] / len;
                double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
                for (const fVector3& p : points)
                {
                    // k is the coordinate along the axis and l the one across it, along (-kz, kx).
                    // The spans of the two are the sides of the rectangle in this direction.
                    const double k = p[0] * kx + p[2] * kz, l = -p[0] * kz + p[2] * kx;
                    lo[0] = std::min(lo[0], k), hi[0] = std::max(hi[0], k);
                    lo[1] = std::min(lo[1], l), hi[1] = std::max(hi[1], l);
                }
                bestArea = std::min(bestArea, (hi[0] - lo[0]) * (hi[1] - lo[1]));
            }
        const auto r = set->CalculateRegion();
        // Areas are compared, not orientations, because two candidates can give the same area. The
        // tolerance grows with areas above 1 and stays at 1e-3 below that.
        ASSERT_NEAR(double(r.size[0]) * double(r.size[1]), bestArea, 1e-3 * std::max(1.0, bestArea)) << round;
        // Every point lies in the returned box.
        for (const fVector3& p : points)
        {
            // The right area could still be in the wrong place, so each corner is brought into the
            // region's own frame and compared with half the size on either side.
            const fVector3 local = M::RotateInverse(r.transform.orientation, M::Sub(p, r.transform.position));
            ASSERT_LE(std::fabs(local[0]), r.size[0] / 2 + 1e-3f) << round;
            ASSERT_LE(std::fabs(local[2]), r.size[1] / 2 + 1e-3f) << round;
        }
    }
}

TEST_F(PartSetFixture, RandomAddsAndRemovesMatchAModel)
{
    // The set is run against a plain list that follows the same rules in the simplest way.
    // Members, their order and the uneditable count are compared after each step.
    std::mt19937 rng(64);
    std::vector<int32_t> pieces;
    std::map<int32_t, int32_t> editStates;
    for (int i = 0; i < 20; ++i)
    {
        const int32_t state = rng() % 3 == 0 ? 1 : 2;
        pieces.push_back(Piece(0.0f, state));
        editStates[pieces.back()] = state;
    }
    std::vector<int32_t> groups;
    for (int i = 0; i < 6; ++i)
    {
        const int32_t p1 = pieces[rng() % 20], p2 = pieces[rng() % 20];
        // p1 and p2 can be the same piece, and a nested group can repeat it again, so one group
        // may yield duplicates. The test for an empty list comes first, which keeps back() from
        // being called on it.
        const int32_t g = groups.empty() || rng() % 2 ? Group({p1}, {p2}) : Group({p1, groups.back()}, {p2});
        groups.push_back(g);
    }
    // Repeats the set's walk: grid members first, then the others, each group once. The lambda
    // takes itself as an argument because it cannot call itself by name. A piece may appear in the
    // output more than once.
    auto flatten = [&](auto&& self, int32_t id, std::vector<int32_t>& out, std::set<int32_t>& seen) -> void {
        const auto data = manager.GetPart(id)->GetCommittedData();
        if (data->IsA(BuildingGroupPartData::kTypeId))
        {
            if (!seen.insert(id).second)
                return;
            const auto& g = static_cast<const BuildingGroupPartData&>(*data);
            for (int32_t m : g.gridMembers)
                self(self, m, out, seen);
            for (int32_t m : g.nonGridMembers)
                self(self, m, out, seen);
            return;
        }
        out.push_back(id);
    };
    auto set = NewSet();
    std::vector<uint32_t> model;
    for (int step = 0; step < 400; ++step)
    {
        const bool group = rng() % 3 == 0;
        const int32_t id = group ? groups[rng() % groups.size()] : pieces[rng() % pieces.size()];
        std::vector<int32_t> flat;
        std::set<int32_t> seen;
        flatten(flatten, id, flat, seen);
        if (rng() % 2)
        {
            bool any = false;
            // The search covers pieces appended earlier in this same loop, so a duplicate in the
            // flat list is added once and the answer matches what Add must return.
            for (int32_t p : flat)
                if (std::find(model.begin(), model.end(), uint32_t(p)) == model.end())
                {
                    model.push_back(uint32_t(p));
                    any = true;
                }
            ASSERT_EQ(set->Add(id), any);
        }
        else
        {
            set->Remove(id);
            for (int32_t p : flat)
            {
                // A piece that is not in the list is passed over, so removing absent parts is
                // allowed. Otherwise the last entry is copied over the found one and dropped, the
                // same move as in the set, which keeps the two orders alike.
                auto it = std::find(model.begin(), model.end(), uint32_t(p));
                if (it != model.end())
                {
                    *it = model.back();
                    model.pop_back();
                }
            }
        }
        // Comparing at each step reports a difference where it arises, before later moves hide the
        // cause.
        ASSERT_EQ(Members(*set), model) << step;
        int32_t uneditable = 0;
        // The count is made afresh from the states chosen at the start, so an error in the set's
        // running count shows up at once.
        for (uint32_t p : model)
            uneditable += editStates[int32_t(p)] != 2;
        ASSERT_EQ(set->UneditableCount(), uneditable);
    }
}
