// Render groups: a straight run is cut into even groups of at most 50 m, a closed ring into at
// least two (also when its early parts are short, where the whole ring would land in one group),
// parts that draw differently never share a group, and after random edits the committed groups
// partition the committed parts with every chain group in connection order.
#include "Src/Game/Paths/PathRenderGroups.h"

#include "PathTestPart.h"
#include "PathSystemFixture.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <random>
#include <set>

using namespace PathsTest;

namespace
{
class PathRenderGroupsFixture : public PathSystemFixture
{
protected:

    // A segment from a to b (y 0), 2 m wide.
    static PathPartRef Segment(float ax, float az, float bx, float bz, PathType type = PathType::StandardDefaults(),
                               bool grounded = true)
    {
        TestPartDesc d;
        d.kind = PathPartType_SplineSegment;
        d.grounded = grounded;
        d.type = type;
        d.centre = P3((ax + bx) * 0.5f, 0.0f, (az + bz) * 0.5f);
        const float len = std::hypot(bx - ax, bz - az);
        const float dx = (bx - ax) / len, dz = (bz - az) / len;
        d.endPositions.PushBack(P3(ax, 0.0f, az));
        d.endPositions.PushBack(P3(bx, 0.0f, bz));
        d.endDirections.PushBack(P3(-dx, 0.0f, -dz));
        d.endDirections.PushBack(P3(dx, 0.0f, dz));
        d.endWidths.PushBack(fVector1(2.0f));
        d.endWidths.PushBack(fVector1(2.0f));
        for (const fVector3& p : {P3(ax - dz * 0.2f, 0, az + dx * 0.2f), P3(bx - dz * 0.2f, 0, bz + dx * 0.2f),
                                  P3(bx + dz * 0.2f, 0, bz - dx * 0.2f), P3(ax + dz * 0.2f, 0, az - dx * 0.2f)})
            d.outline.PushBack(p);
        return TestPathPart::Make(d);
    }
    // The distinct committed groups, each as its parts.
    std::vector<std::vector<PathPartRef>> Groups() const
    {
        std::set<const PathRenderGroup*> seen;
        std::vector<std::vector<PathPartRef>> out;
        for (const auto& [part, g] : system->Geometry().Groups().PartGroups())
            if (seen.insert(g.Get()).second)
                out.push_back(g->parts);
        return out;
    }
    float Length(const std::vector<PathPartRef>& parts) const
    {
        float sum = 0.0f;
        for (const PathPartRef& p : parts)
            sum += PathRenderGroups::ChainLength(*p);
        return sum;
    }
    // Every committed part in exactly one group, no other part in any; chain neighbours connected.
    void ExpectPartition() const
    {
        std::multiset<const IPathPart*> grouped;
        for (const auto& g : Groups())
        {
            for (size_t i = 0; i < g.size(); ++i)
            {
                grouped.insert(g[i].Get());
                if (i == 0)
                    continue;
                bool linked = false;
                for (uint64_t e = 0; e < g[i - 1]->NumEnds(); ++e)
                {
                    PathPartRef n;
                    uint64_t ne = 0;
                    linked = linked || (system->GetConnectedPart(g[i - 1], e, n, ne, nullptr) && n == g[i]);
                }
                EXPECT_TRUE(linked) << "group part " << i << " is not connected to the one before it";
            }
        }
        std::multiset<const IPathPart*> committed;
        for (const PathPartRef& p : system->CommittedParts())
            committed.insert(p.Get());
        EXPECT_EQ(grouped, committed);
    }

};
} // namespace

TEST_F(PathRenderGroupsFixture, AStraightRunIsCutIntoEvenGroups)
{
    std::vector<PathPartRef> run;
    for (int i = 0; i < 12; ++i)
        run.push_back(Segment(10.0f * i, 0.0f, 10.0f * (i + 1), 0.0f));
    Commit(run);
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& g : groups)
        EXPECT_FLOAT_EQ(Length(g), 40.0f);
    ExpectPartition();
}

// A part laid between two groups joins both: each direction of its walk absorbs one group.
TEST_F(PathRenderGroupsFixture, APartLaidBetweenTwoGroupsJoinsThemIntoOne)
{
    const PathPartRef a = Segment(0, 0, 5, 0), c = Segment(10, 0, 15, 0);
    Commit({a});
    Commit({c});
    ASSERT_EQ(Groups().size(), 2u);
    Commit({Segment(5, 0, 10, 0)});
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 3u);
    ExpectPartition();
}

TEST_F(PathRenderGroupsFixture, ARingIsNeverOneGroup)
{
    // A triangle of 10 m sides: two groups of about 15 m.
    const float h = 10.0f * std::sqrt(3.0f) * 0.5f;
    Commit({Segment(0, 0, 10, 0), Segment(10, 0, 5, h), Segment(5, h, 0, 0)});
    EXPECT_EQ(Groups().size(), 2u);
    ExpectPartition();
}

// A ring of a 10 m part and a 20 m part (linked by a loaded connection map), walked from the short
// one: the target of 15 m is only reached by the last part, which would leave the whole ring in one
// group; the last part walked stands alone instead.
TEST_F(PathRenderGroupsFixture, AShortFirstPartStillCutsTheRing)
{
    PathPartRef dummy = Segment(100, 100, 110, 100);
    system->CommitLoadedParts({dummy}, {}, nullptr);
    PathPartRef a = Segment(0, 0, 10, 0);
    TestPartDesc d;
    d.kind = PathPartType_SplineSegment;
    d.type = PathType::StandardDefaults();
    d.centre = P3(12.0f, 0.0f, 4.5f);  // after the short part in centre order
    const float z = std::sqrt(400.0f - 324.0f);
    d.endPositions.PushBack(P3(10, 0, 0));
    d.endPositions.PushBack(P3(-8, 0, z));
    d.endDirections.PushBack(P3(1, 0, 0));
    d.endDirections.PushBack(P3(-1, 0, 0));
    d.endWidths.PushBack(fVector1(2.0f));
    d.endWidths.PushBack(fVector1(2.0f));
    for (const fVector3& p : {P3(10, 0, -0.2f), P3(10, 0, 0.2f), P3(-8, 0, z + 0.2f), P3(-8, 0, z - 0.2f)})
        d.outline.PushBack(p);
    PathPartRef b = TestPathPart::Make(d);
    ASSERT_FLOAT_EQ(PathRenderGroups::ChainLength(*b), 20.0f);
    PathConnectionMap saved;
    PathConnectionsEnsure(saved, dummy);
    PathConnectionsEnsure(saved, a).ends = {b, b};
    PathConnectionsEnsure(saved, b).ends = {a, a};
    system->CommitLoadedParts({a, b}, saved, nullptr);
    size_t ringGroups = 0;
    for (const auto& g : Groups())
        ringGroups += g[0] == a || g[0] == b ? 1 : 0;
    EXPECT_EQ(ringGroups, 2u);
    ExpectPartition();
}

TEST_F(PathRenderGroupsFixture, PartsThatDrawDifferentlyNeverShareAGroup)
{
    PathType otherMaterial = PathType::StandardDefaults();
    otherMaterial.sMaterialName = SymbolHandle("Other_01");
    struct Case
    {
        const char* name;
        PathType type;
        bool grounded;
    };
    const Case cases[] = {{"material", otherMaterial, true},
                          {"queue", PathType::QueueDefaults(), true},
                          {"grounding", PathType::StandardDefaults(), false},
                          {"same", PathType::StandardDefaults(), true}};
    float x = 0.0f;
    for (const Case& c : cases)
    {
        PathPartRef first = Segment(x, 0, x + 5, 0);
        PathPartRef second = Segment(x + 5, 0, x + 10, 0, c.type, c.grounded);
        Commit({first, second});
        const PathRenderGroup* g1 = system->Geometry().Groups().GroupOf(first.Get());
        const PathRenderGroup* g2 = system->Geometry().Groups().GroupOf(second.Get());
        EXPECT_EQ(g1 == g2, std::string(c.name) == "same") << c.name;
        x += 100.0f;
    }
    ExpectPartition();
}

// Random additions and removals on a line and a ring: the committed groups always partition the
// committed parts in connection order.
TEST_F(PathRenderGroupsFixture, RandomEditsKeepAPartition)
{
    std::mt19937 random(5);
    std::vector<PathPartRef> slots;
    for (int i = 0; i < 40; ++i)
        slots.push_back(Segment(7.0f * i, 0.0f, 7.0f * (i + 1), 0.0f));
    const int ring = 16;
    for (int i = 0; i < ring; ++i)
    {
        const float a0 = 6.2831853f * i / ring, a1 = 6.2831853f * (i + 1) / ring;
        slots.push_back(Segment(30 * std::cos(a0), 100 + 30 * std::sin(a0), 30 * std::cos(a1),
                                100 + 30 * std::sin(a1)));
    }
    std::vector<bool> in(slots.size(), false);
    for (int round = 0; round < 60; ++round)
    {
        std::vector<PathPartRef> add, remove;
        const int edits = 1 + int(random() % 8);
        std::set<size_t> touched;
        for (int k = 0; k < edits; ++k)
        {
            const size_t i = random() % slots.size();
            if (!touched.insert(i).second)
                continue;
            (in[i] ? remove : add).push_back(slots[i]);
            in[i] = !in[i];
        }
        Commit(add, remove);
        ExpectPartition();
        if (HasFailure())
            return;
    }
}
