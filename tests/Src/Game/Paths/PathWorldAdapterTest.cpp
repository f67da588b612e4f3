// The path network on the spatial database through the world adapter: entries of the commit
// categories block a list, other categories do not, a join part is not blocked by the owner it
// joins (the registry gives its shape entity), and a new entry makes a cached answer stale.
#include "Src/Game/Paths/PathWorldAdapter.h"

#include "PathTestJoinSource.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathPlacedHull.h"
#include "Src/Game/Paths/PathSystem.h"
#include "data/prefab/PropertyValues.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "Src/Game/Paths/PathCommitMessages.h"

using namespace PathsTest;

namespace
{
class PathWorldAdapterFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        PathWorldLinks links;
        links.spatial = &database;
        links.joins = &joins;
        adapter = std::make_unique<PathWorldAdapter>(links);
        system = std::make_unique<PathSystem>(7, adapter.get());
    }
    void TearDown() override
    {
        system.reset();
        database.Shutdown();
        PathsFixture::TearDown();
    }

    // A 1 x 1 x 1 box entry at (x, 0.5, z).
    void AddBox(EntityID e, float x, float z, uint16_t category)
    {
        const fTransform at{fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(x, 0.5f, z, 1)};
        const fTransform identity{fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
        SpatialChangeAccumulator changes;
        ASSERT_TRUE(database.AddEntry(e, 0, new fBoxShape(fVector3(0.5f, 0.5f, 0.5f), at, identity), category, changes));
    }

    static PathPartRef Part(float x, float z, int32_t kind = PathPartType_Plaza, uint64_t owner = ~uint64_t(0))
    {
        TestPartDesc d = RectanglePart(x, z, 0.5f, 0.5f);
        d.kind = kind;
        if (kind == PathPartType_JoinPart)
        {
            d.joinKind = PathJoinPartType_RideEntranceBooth;
            d.joinOwner = owner;
        }
        return TestPathPart::Make(d);
    }

    bool CanCommit(const std::vector<PathPartRef>& parts, std::unordered_set<EntityID>* colliding = nullptr)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : parts)
            list->AddPathPart(p, false);
        const bool result = list->CanCommit();
        if (colliding)
            *colliding = list->GetCollidingEntities();
        return result;
    }

    SpatialDatabase database;
    PathJoinPartRegistry joins;
    std::unique_ptr<PathWorldAdapter> adapter;
    std::unique_ptr<PathSystem> system;
};
} // namespace

TEST_F(PathWorldAdapterFixture, CommitCategoriesBlockAndOthersDoNot)
{
    AddBox(100, 0.0f, 0.0f, Flag_FlatRide);
    AddBox(101, 5.0f, 0.0f, Flag_Scenery);
    AddBox(102, 10.0f, 0.0f, Flag_Obstruction);
    std::unordered_set<EntityID> colliding;
    EXPECT_FALSE(CanCommit({Part(0.2f, 0.0f)}, &colliding));
    EXPECT_EQ(colliding, std::unordered_set<EntityID>{100});
    // Scenery and obstructions are outside the commit filter (405).
    EXPECT_TRUE(CanCommit({Part(5.2f, 0.0f), Part(10.2f, 0.0f)}));
    // Beside the ride, clear of its box.
    EXPECT_TRUE(CanCommit({Part(1.6f, 0.0f)}));
}

TEST_F(PathWorldAdapterFixture, AJoinPartIsNotBlockedByTheOwnerItJoins)
{
    AddBox(300, 0.0f, 0.0f, Flag_FlatRide);  // the ride's shape entity
    joins.SetJoinPart(PathJoinPartSourceRef(new TestJoinSource(77, 300)), 77);
    std::unordered_set<EntityID> colliding;
    EXPECT_TRUE(CanCommit({Part(0.6f, 0.0f, PathPartType_JoinPart, 77)}));
    // A join part of another owner, and a plain part beside it, are blocked by the ride.
    EXPECT_FALSE(CanCommit({Part(0.6f, 0.0f, PathPartType_JoinPart, 78)}, &colliding));
    EXPECT_EQ(colliding, std::unordered_set<EntityID>{300});
    EXPECT_FALSE(CanCommit({Part(0.6f, 0.0f)}));
}

TEST_F(PathWorldAdapterFixture, ANewEntryMakesTheCachedAnswerStale)
{
    PathChangeListRef list = system->CreateChangeList();
    list->AddPathPart(Part(20.0f, 0.0f), false);
    EXPECT_TRUE(list->CanCommit());
    AddBox(500, 20.0f, 0.0f, Flag_Track);
    EXPECT_FALSE(list->CanCommit());
    EXPECT_EQ(list->GetCollidingEntities(), std::unordered_set<EntityID>{500});
}

// The list's hulls asked at once: each hull's hits are those of its own query, and the list's
// colliding entities those of its parts checked one by one, for a close group (one walk) and for
// one with a far part among them (walked query by query).
TEST_F(PathWorldAdapterFixture, HullsAskedAtOnceAnswerAsEachAlone)
{
    AddBox(100, 0.0f, 0.0f, Flag_FlatRide);
    AddBox(101, 1.2f, 0.0f, Flag_FlatRide);
    AddBox(102, 3.0f, 0.0f, Flag_Track);
    AddBox(103, 6.0f, 0.0f, Flag_Scenery);
    AddBox(104, 40.0f, 0.0f, Flag_Track);
    const std::vector<std::vector<float>> groups = {{0.6f, 2.6f, 4.5f, 6.0f}, {0.6f, 2.6f, 4.5f, 40.3f}};
    for (const std::vector<float>& xs : groups)
    {
        std::vector<PathPartRef> parts;
        std::vector<std::unique_ptr<PathPlacedHull>> placed;
        std::vector<PathWorldServices::HullQuery> queries;
        std::vector<std::vector<EntityID>> hits(xs.size()), alone(xs.size());
        for (uint64_t i = 0; i < xs.size(); ++i)
        {
            parts.push_back(Part(xs[i], 0.0f));
            placed.push_back(std::make_unique<PathPlacedHull>((*parts[i]->GetCollisionHulls())[0], *parts[i]->Centre()));
            queries.push_back({placed[i]->Data(), placed[i]->Count(), &hits[i]});
            adapter->QueryConvexHull(placed[i]->Data(), placed[i]->Count(), kPathCommitHullFilter, alone[i]);
        }
        adapter->QueryConvexHulls(queries.data(), queries.size(), kPathCommitHullFilter);
        EXPECT_EQ(hits, alone) << "last part at " << xs.back();
        std::unordered_set<EntityID> colliding, partByPart;
        EXPECT_FALSE(CanCommit(parts, &colliding));
        for (const PathPartRef& p : parts)
        {
            std::unordered_set<EntityID> one;
            CanCommit({p}, &one);
            partByPart.insert(one.begin(), one.end());
        }
        EXPECT_EQ(colliding, partByPart);
        EXPECT_EQ(colliding, (std::unordered_set<EntityID>{100, 101, 102, xs.back() > 10.0f ? 104u : 102u}));
    }
}

// The requests the adapter queues: the part's entity at its centre with hull 0's vertices as an
// array property, every further hull a child with "Vertices", all on the caller's token.
TEST_F(PathWorldAdapterFixture, SpatialEntryRequestsCarryEachHullsVertices)
{
    TestPartDesc d;
    d.centre = P3(2, 0, 0);
    d.grounded = false;
    // An L-shaped outline carves into two convex hulls.
    for (const fVector3& p : {P3(0, 0, 0), P3(3, 0, 0), P3(3, 0, 1), P3(1, 0, 1), P3(1, 0, 3), P3(0, 0, 3)})
        d.outline.PushBack(p);
    PathPartRef part = TestPathPart::Make(d);
    const uint64_t hulls = part->GetCollisionHulls()->Count();
    ASSERT_GE(hulls, 2u);
    std::vector<Prefabs::EntityCreateParams> params = MakePathSpatialEntryParams(*part, 9);
    ASSERT_EQ(params.size(), hulls);
    EXPECT_STREQ(params[0].prefabName.CStr(), "ElevatedPathPart");
    EXPECT_STREQ(params[1].prefabName.CStr(), "ElevatedPathSpatialEntryChild");
    EXPECT_EQ(params[0].position.X(), 2.0f);
    EXPECT_EQ(params[1].position.X(), 0.0f);
    for (size_t i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ(params[i].token, 9);
        auto* values = static_cast<Prefabs::PropertyValues*>(params[i].propertyValues);
        ASSERT_NE(values, nullptr);
        const char* array = i == 0 ? "SpatialDatabase/Vertices" : "Vertices";
        const fArray<fVector3>& hull = (*part->GetCollisionHulls())[i];
        const uint16_t* tag = values->types.Find(fStringA(array));
        ASSERT_NE(tag, nullptr) << array;
        EXPECT_EQ(*tag, Prefabs::PropertyArrayTag(Prefabs::PropertyVector3, uint32_t(hull.Count())));
        const fVector3* first = values->vector3s.Find(String::Format("0/%s", array));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->X(), hull[0].X());
        delete values;
        params[i].Release();
    }
}

// A world's messaging manager numbers its queues from its own registry, which need not be the
// process-wide table (tests and tools run worlds on private copies): a committed join part's
// 'pjcc' lands on the posting manager's queue of that type. It was built with the process-wide
// record, whose index the manager does not know, and the post wrote outside the queue array.
TEST_F(PathWorldAdapterFixture, AJoinPartCommitPostsOnTheWorldsOwnQueue)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    PathWorldLinks links;
    links.spatial = &database;
    links.joins = &joins;
    links.messaging = &messaging;
    adapter->SetLinks(links);
    PathChangeListRef list = system->CreateChangeList();
    list->AddPathPart(Part(40.0f, 0.0f, PathPartType_JoinPart, 77), false);
    list->Do(Kestro::Undo::CompletionView());
    const MessageTypeInfo* type = messaging.FindType(PathJoinPartChangeCommitedMessage::kCode);
    ASSERT_NE(type, nullptr);
    const Messaging::MessageBatch& posted = messaging.GetQueue(type->typeIndex).WriteBuffer();
    ASSERT_EQ(posted.Count(), 1u);
    EXPECT_EQ(posted[0]->typeIndex, type->typeIndex);
    EXPECT_EQ(static_cast<const PathJoinPartChangeCommitedMessage*>(posted[0])->added, 1);
    system.reset();  // the system's parts go before the queue gives the message back
}
