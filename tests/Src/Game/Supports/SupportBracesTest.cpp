/*
 * Tests how neighbouring supports are joined by braces, through a harness that solves a support,
 * registers its nodes and then builds its braces. All supports share one registry, which reports
 * those affected by a change back to the harness as dirty. Settle rebuilds the dirty ones until
 * none are left, so a test adds its supports, settles, and only then reads the segments and
 * models. Small layouts check single rules, and a random field of 500 supports checks the
 * neighbour search and removals against plain scans.
 */
#include "Src/Game/Supports/SupportBraces.h"
#include "tests/Src/Game/Supports/SupportTestFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace Game::Supports;

namespace
{
// Forward along +x (a quarter turn about y).
const fQuaternion kBraceAlongX(0.0f, 0.70710677f, 0.0f, 0.70710677f);

// What the tube-support manager does with braces, on flat ground: solve, register, brace.
class BraceHarness final : public SupportBraceListener
{
public:
    explicit BraceHarness(const SupportSetContentWriter::Set& s) : built(s)
    {
        // The registry receives the addresses of the harness and of its set, so the harness has to
        // stay in place for its whole life.
        registry.Bind(this, &built.set);
    }
    ~BraceHarness()
    {
        // The nodes belong to the chains in supports, which are destroyed before the registry, so
        // they are taken out first. Notifications raised by this still find the members alive.
        for (auto& [e, support] : supports)
            registry.RemoveBraceNodes(support.chain);
    }
    void MarkSupportDirty(EntityID entity) override
    {
        // Counts every call, while the set merges repeats. The rebuild waits for Settle, since
        // this call comes from the registry during its own work.
        ++notifications;
        dirty.insert(entity);
    }
    void Add(EntityID e, float x, float y, float z, const fQuaternion& q = kBraceAlongX)
    {
        // Adding an id that exists moves that support. The map keeps its elements at fixed
        // addresses, which the registered chains need.
        supports[e].transform = SupportTest::SupportAt(x, y, z, q);
        Rebuild(e);
    }
    void Remove(EntityID e)
    {
        // The nodes leave the registry before the erase destroys the chain that holds them.
        registry.RemoveBraceNodes(supports[e].chain);
        supports.erase(e);
    }
    void Rebuild(EntityID e)
    {
        Support& s = supports[e];
        s.build.Clear();
        SupportSolver solver(world, built.set, s.build);
        // The nodes are registered before the braces are built from the same chain. If solving
        // fails, the old nodes are withdrawn, so that no neighbour goes on bracing towards a
        // support that has no build.
        if (solver.Solve(s.transform, fVector3(0, 0, 0, 0)))
        {
            registry.RegisterBraceNodes(s.chain, s.transform, e, s.build);
            registry.BuildBraces(world, s.chain, s.build);
        }
        else
            registry.RemoveBraceNodes(s.chain);
    }
    // Rebuild passes until nothing is dirty; the number of passes.
    int Settle(int limit = 50)
    {
        // The limit ends the loop if supports keep waking each other. Callers therefore check the
        // returned count or that dirty is empty.
        int passes = 0;
        while (!dirty.empty() && passes < limit)
        {
            std::set<EntityID> local;
            // Swapping first sends the notifications raised during this pass to the next one, and
            // the set being walked does not change.
            local.swap(dirty);
            // A removed support may still be listed as dirty. Without the test, Rebuild would
            // create it again through the map's operator[].
            for (EntityID e : local)
                if (supports.count(e))
                    Rebuild(e);
            ++passes;
        }
        return passes;
    }
    int32_t Tube(const char* name) const { return built.Tube(name); }

    struct Support
    {
        fTransformQ transform;
        SupportBraceChain chain;
        SupportBuild build;
    };
    SupportTest::BuiltSet built;
    SupportTest::FakeWorld world;
    SupportBraceRegistry registry;
    std::map<EntityID, Support> supports;
    std::set<EntityID> dirty;
    int notifications = 0;
};

std::vector<const SupportSegment*> BraceSegments(const BraceHarness& h, EntityID e, const char* tube)
{
    // The pointers lead into the support's segment list and hold only until its next rebuild.
    std::vector<const SupportSegment*> out;
    for (const SupportSegment& s : h.supports.at(e).build.segments)
        if (s.tube == h.Tube(tube))
            out.push_back(&s);
    return out;
}

int ModelCount(const BraceHarness& h, EntityID e, const char* model)
{
    int n = 0;
    for (const SupportModelPlacement& m : h.supports.at(e).build.models)
        n += m.model == h.built.Model(model);
    return n;
}
} // namespace

TEST(SupportBraceCases, InLineSupportsEachDrawHalfOfTheirLevelBraces)
{
    BraceHarness h(SupportTest::ColumnOnlySet());
    // Two supports stand 3 apart along their forward axis, so each draws its braces only to the
    // middle at x = 1.5 and the other draws the rest.
    h.Add(1, 0, 10, 0);
    h.Add(2, 3, 10, 0);
    h.Settle();
    for (EntityID e : {EntityID(1), EntityID(2)})
    {
        const auto level = BraceSegments(h, e, "BraceTube");
        ASSERT_EQ(level.size(), 3u) << e;  // nodes at 4, 6 and 8
        for (const SupportSegment* s : level)
        {
            EXPECT_FLOAT_EQ(s->end.point.X(), 1.5f);
            EXPECT_EQ(s->start.point.Y(), s->end.point.Y());
        }
        // Each of the three nodes carries a brace, so it gets a joint and not the cap of a free
        // node.
        EXPECT_EQ(ModelCount(h, e, "BraceJoint"), 3);
        EXPECT_EQ(ModelCount(h, e, "SupportCapB"), 0);
    }
    // The bounds reach the neighbour's nodes.
    EXPECT_GE(h.supports[1].build.bounds.max[0], 3.0f);
}

TEST(SupportBraceCases, SlantedBracesJoinNodesOfDifferentHeights)
{
    BraceHarness h(SupportTest::ColumnOnlySet());
    // Nodes at 4, 6, 8 beside 4, 6, 8, 10: level pairs and slanted pairs one spacing apart.
    h.Add(1, 0, 10, 0);
    // The greater height adds a node at 10, and the distance of 2 puts the middle at x = 1.
    h.Add(2, 2, 13, 0);
    h.Settle();
    EXPECT_EQ(BraceSegments(h, 1, "BraceTube").size(), 3u);
    EXPECT_GE(BraceSegments(h, 1, "SlantTube").size(), 1u);
    EXPECT_GE(ModelCount(h, 1, "SlantEnd"), 1);
    // A slanted half runs from one up axis above (or below) the node towards the other's.
    for (const SupportSegment* s : BraceSegments(h, 1, "SlantTube"))
        EXPECT_FLOAT_EQ(s->end.point.X(), 1.0f);
}

TEST(SupportBraceCases, SideBySideAloneAndBlockedSupportsGetNoBraces)
{
    {
        // Forward axes along z, the neighbour along x: not in line.
        BraceHarness h(SupportTest::ColumnOnlySet());
        // Without a partner in line, the three nodes each end in a cap, just as for a support that
        // stands alone.
        h.Add(1, 0, 10, 0, fQuaternion::Identity());
        h.Add(2, 3, 10, 0, fQuaternion::Identity());
        h.Settle();
        EXPECT_TRUE(BraceSegments(h, 1, "BraceTube").empty());
        EXPECT_EQ(ModelCount(h, 1, "SupportCapB"), 3);
    }
    {
        BraceHarness h(SupportTest::ColumnOnlySet());
        h.Add(1, 0, 10, 0);
        h.Settle();
        EXPECT_EQ(ModelCount(h, 1, "SupportCapB"), 3);
        EXPECT_EQ(ModelCount(h, 1, "BraceJoint"), 0);
    }
    {
        // A third support almost on the line between two blocks the brace between them.
        BraceHarness h(SupportTest::ColumnOnlySet());
        h.Add(1, 0, 10, 0);
        h.Add(2, 3, 10, 0);
        // The third support stands 0.05 beside the line. Only the brace between 1 and 2 would end
        // at x = 1.5; one from 1 to the third would end at 0.75 and is allowed.
        h.Add(3, 1.5f, 10, 0.05f);
        h.Settle();
        for (const SupportSegment* s : BraceSegments(h, 1, "BraceTube"))
            EXPECT_NE(s->end.point.X(), 1.5f);
    }
    {
        // A shape of the blocking categories between the nodes refuses the brace.
        BraceHarness h(SupportTest::ColumnOnlySet());
        // The shape crosses the line at height 6 only. It is placed before the supports because
        // Add already builds braces.
        h.world.blockers.push_back({fVector3(1.5f, 6, -1, 0), fVector3(1.5f, 6, 1, 0), 0.05f, 0x200});
        h.Add(1, 0, 10, 0);
        h.Add(2, 3, 10, 0);
        h.Settle();
        EXPECT_EQ(BraceSegments(h, 1, "BraceTube").size(), 2u);  // 4 and 8, not 6
    }
}

TEST(SupportBraceCases, UnchangedNodesNotifyNobody)
{
    BraceHarness h(SupportTest::ColumnOnlySet());
    h.Add(1, 0, 10, 0);
    h.Add(2, 3, 10, 0);
    h.Settle();
    // The count is taken after settling. Rebuilding a support at the same place must not wake its
    // neighbour, or two supports could keep rebuilding each other.
    const int before = h.notifications;
    h.Rebuild(1);
    EXPECT_EQ(h.notifications, before);
    EXPECT_TRUE(h.dirty.empty());
}

// Neighbour lists against a scan of every node; rebuilds of 500 random supports come to rest, and
// removals leave no brace towards a removed support.
TEST(SupportBraceRandom, NeighboursRestAndRemovals)
{
    BraceHarness h(SupportTest::ColumnOnlySet());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> along(0.0f, 150.0f), height(4.0f, 16.0f);
    std::uniform_int_distribution<int> line(0, 9);
    // The x positions are rounded to multiples of 3 so that many supports stand in line, then
    // shifted by 0, 0.01 or 0.02. The rows are 5 apart, and every seventh support is turned away
    // from its row.
    for (EntityID e = 1; e <= 500; ++e)
        h.Add(e, std::round(along(rng) / 3.0f) * 3.0f + 0.01f * float(e % 3), height(rng), float(line(rng)) * 5.0f,
              e % 7 == 0 ? fQuaternion::Identity() : kBraceAlongX);
    const int passes = h.Settle();
    // Well below the limit of 50, so the loop ended by itself and was not cut off.
    EXPECT_LE(passes, 6);
    EXPECT_TRUE(h.dirty.empty());

    // These are addresses of nodes inside the chains, so no support may be rebuilt or removed
    // until the comparison is done.
    std::vector<const SupportBraceNode*> all;
    for (const auto& [e, s] : h.supports)
        for (const SupportBraceNode* n = s.chain.head; n; n = n->next)
            all.push_back(n);
    ASSERT_GT(all.size(), 1000u);
    std::vector<const SupportBraceNode*> got;
    for (const SupportBraceNode* n : all)
    {
        h.registry.Neighbours(*n, got);
        std::vector<const SupportBraceNode*> want;
        // The radius is asked for each node, and a node at exactly that distance does not count as
        // a neighbour.
        const float r = h.registry.NeighbourRadius(*n);
        for (const SupportBraceNode* m : all)
        {
            const float dx = m->position.X() - n->position.X(), dy = m->position.Y() - n->position.Y(),
                        dz = m->position.Z() - n->position.Z();
            if (m != n && dx * dx + dy * dy + dz * dz < r * r)
                want.push_back(m);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want);
    }

    // Remove a fifth; every level brace left must point at a registered node.
    for (EntityID e = 5; e <= 500; e += 5)
        h.Remove(e);
    // The neighbours of the removed supports have to be notified and rebuilt here, or their old
    // halves would still point at empty places.
    EXPECT_LE(h.Settle(), 6);
    std::set<std::tuple<float, float, float>> nodes;
    for (const auto& [e, s] : h.supports)
        for (const SupportBraceNode* n = s.chain.head; n; n = n->next)
            nodes.insert({n->position.X(), n->position.Y(), n->position.Z()});
    int braces = 0;
    for (const auto& [e, s] : h.supports)
        for (const SupportSegment* seg : BraceSegments(h, e, "BraceTube"))
        {
            ++braces;
            // A half ends midway, so the far node lies at twice the end minus the start: from 0 to
            // 1.5 it is 3. Doubling may round, hence the tolerance in x and z, while the height of
            // a level brace has to match exactly.
            const float fx = 2.0f * seg->end.point.X() - seg->start.point.X();
            const float fz = 2.0f * seg->end.point.Z() - seg->start.point.Z();
            bool found = false;
            for (const auto& [x, y, z] : nodes)
                found = found || (std::fabs(x - fx) < 1e-4f && std::fabs(z - fz) < 1e-4f && y == seg->start.point.Y());
            EXPECT_TRUE(found) << "a brace from support " << e << " towards a removed node";
        }
    // Makes sure that the loop above had braces to check after the removals.
    EXPECT_GT(braces, 100);
}
