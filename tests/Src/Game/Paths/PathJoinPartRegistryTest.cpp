// The join part registry: source registration both ways, join shapes from specs and resource
// blocks, the up-hierarchy lookup and join-part groups kept from 'pjcc' deliveries.
#include "Src/Game/Paths/PathJoinPartRegistry.h"

#include "PathTestJoinSource.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

using namespace PathsTest;

namespace
{
class PathJoinRegistryFixture : public PathsFixture
{
protected:
    // Every call makes a new part, so registry lookups that take a part from here can only succeed
    // through its join owner. The x offset merely sets parts of one owner apart.
    static PathPartRef JoinPart(EntityID owner, float x = 0.0f)
    {
        TestPartDesc d = RectanglePart(x, 0, 1, 1);
        d.kind = PathPartType_JoinPart;
        d.joinKind = PathJoinPartType_FacilityJoin;
        d.joinOwner = owner;
        return TestPathPart::Make(d);
    }
};
} // namespace

// Follows one group id through registering, replacing, registering again and removing, checking
// the lookup from the shape entity and the reference counts at each stage where they matter.
TEST_F(PathJoinRegistryFixture, SourcesAreRegisteredBothWaysAndReplaced)
{
    PathJoinPartRegistry registry;
    PathJoinPartSourceRef first(new TestJoinSource(10, 500));
    PathJoinPartSourceRef second(new TestJoinSource(10, 501));
    registry.SetJoinPart(first, 10);
    EXPECT_EQ(registry.FindJoinPart(10), first);
    EXPECT_EQ(registry.GetPathJoinPartGroupIDFromEntityID(500), 10u);
    EXPECT_EQ(registry.GetJoinPartShapeEntity(JoinPart(10)), 500u);

    registry.SetJoinPart(second, 10);
    EXPECT_EQ(registry.FindJoinPart(10), second);
    // Replacing the source must also drop the old shape entity's way back to the group; otherwise
    // entity 500 would still lead to group 10, whose source now has entity 501.
    EXPECT_EQ(registry.GetPathJoinPartGroupIDFromEntityID(500), kNoJoinGroup);
    EXPECT_EQ(first->RefCount(), 1);  // the registry let it go
    registry.SetJoinPart(second, 10);
    // The two references are the local handle and the registry's one. Registering the same source
    // again must neither add a reference nor let the source go.
    EXPECT_EQ(second->RefCount(), 2);

    registry.RemoveJoinPart(77);  // not registered: nothing changes
    EXPECT_EQ(registry.FindJoinPart(10), second);
    registry.RemoveJoinPart(10);
    EXPECT_FALSE(registry.FindJoinPart(10));
    EXPECT_EQ(second->RefCount(), 1);
    // With no source left under the owner there is no shape entity to give, and the answer is 0,
    // the same as for a null part.
    EXPECT_EQ(registry.GetJoinPartShapeEntity(JoinPart(10)), 0u);
    EXPECT_EQ(registry.GetJoinPartShapeEntity(PathPartRef()), 0u);
}

// A join part's source still gives shapes from its shape entity's component, or from the records
// it holds itself (a ride's station); an unregistered owner or an emptied record set gives none.
TEST_F(PathJoinRegistryFixture, AJoinPartsSourceGivesShapesFromItsEntityOrItsOwnRecords)
{
    PathJoinPartRegistry registry;
    registry.SetJoinPart(PathJoinPartSourceRef(new TestJoinSource(10, 500)), 10);
    // The typed handle is kept so that a record can be added to the source after it has been
    // registered.
    fRefHandle<TestJoinSource> held(new TestJoinSource(11, 600, PathJoinPartSource::kShapeRecords));
    registry.SetJoinPart(PathJoinPartSourceRef(held.Get()), 11);
    // Registration alone is not enough: entity 500 has no shapes yet and the second source holds
    // no records.
    EXPECT_FALSE(registry.JoinPartSourceHasShapes(JoinPart(10)));
    EXPECT_FALSE(registry.JoinPartSourceHasShapes(JoinPart(11)));
    PathJoinShapeSpec shape;
    shape.endPositions.PushBack(fVector3(0.0f, 0.0f, 1.0f, 0.0f));
    // The shapes go to the shape entity 500, not to owner 10; the lookup has to pass from the
    // part's owner through its source to that entity.
    ASSERT_TRUE(registry.AddJoinShapesFromSpec(500, {shape}));
    held->records.EmplaceBack();
    EXPECT_TRUE(registry.JoinPartSourceHasShapes(JoinPart(10)));
    EXPECT_TRUE(registry.JoinPartSourceHasShapes(JoinPart(11)));
    EXPECT_FALSE(registry.JoinPartSourceHasShapes(JoinPart(12)));
    EXPECT_FALSE(registry.JoinPartSourceHasShapes(JoinPart(kNoJoinGroup)));
    EXPECT_FALSE(registry.JoinPartSourceHasShapes(PathPartRef()));
}

// The group counter hands out ids from 1, and never one at or below an id a save reserved.
TEST_F(PathJoinRegistryFixture, GroupIdsStayAboveReservedOnes)
{
    PathJoinPartRegistry registry;
    EXPECT_EQ(registry.TakeGroupID(), 1u);
    // The reserved id needs more than 32 bits, so a counter cut to 32 bits would give 9 here
    // instead of 0x5C00000009.
    registry.ReserveGroupIDsUpTo(0x5C00000008ull);
    EXPECT_EQ(registry.TakeGroupID(), 0x5C00000009ull);
    registry.ReserveGroupIDsUpTo(3);  // below what was handed out: nothing changes
    EXPECT_EQ(registry.TakeGroupID(), 0x5C0000000Aull);
}

// The spec's direction and width arrays may be shorter than the positions: only what each holds
// is read, and missing entries read as 0.
TEST_F(PathJoinRegistryFixture, ShortSpecArraysReadOnlyWhatTheyHold)
{
    PathJoinPartRegistry registry;
    // Three positions, but one direction and one width: the number of positions decides how many
    // ends the record has, and the other arrays are filled up to 3 with zeros.
    PathJoinShapeSpec s;
    s.endPositions.PushBack(P3(1, 0, 0));
    s.endPositions.PushBack(P3(-1, 0, 0));
    s.endPositions.PushBack(P3(0, 0, 1));
    s.endDirections.PushBack(P3(1, 0, 0));
    s.endWidths.PushBack(3.0f);
    s.outline.PushBack(P3(0, 0, 0));
    s.typeName = fStringA("Booth");
    s.joinKind = PathJoinPartType_RideEntranceBooth;
    EXPECT_TRUE(registry.AddJoinShapesFromSpec(20, {s}));
    const fArray<ShapeRecord>* shapes = registry.JoinShapes(20);
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(shapes->Count(), 1u);
    const ShapeRecord& r = (*shapes)[0];
    ASSERT_EQ(r.endDirections.Count(), 3u);
    ASSERT_EQ(r.endWidths.Count(), 3u);
    // The width that was given is kept for end 0, while ends 1 and 2 have no entry of their own
    // and do not repeat it.
    EXPECT_FLOAT_EQ(r.endWidths[0].X(), 3.0f);
    EXPECT_FLOAT_EQ(r.endWidths[2].X(), 0.0f);
    EXPECT_FLOAT_EQ(r.endDirections[1].X(), 0.0f);
    EXPECT_STREQ(r.typeName.CStr(), "Booth");
    EXPECT_EQ(r.joinKind, PathJoinPartType_RideEntranceBooth);
}

// Builds a resource block by hand in memory, with two entries of 56 bytes each, and reads it back.
// The offsets below must match the ones the registry reads.
TEST_F(PathJoinRegistryFixture, ResourceBlocksGiveOneRecordPerEntry)
{
    const float positions[] = {1, 2, 3, 4, 5, 6};
    const float directions[] = {0, 0, 1, 0, 0, -1};
    const float widths[] = {3.0f, 4.0f};
    const float outline[] = {0, 0, 0, 1, 0, 0, 1, 0, 1};
    const char* names[] = {"Guide_A"};
    const char* typeName = "Platform";
    // The alignment suits the 8-byte pointers that fill the first 48 bytes of an entry. Starting
    // from zero leaves every pointer and count that is not written null or 0, which is what the
    // second entry relies on.
    alignas(8) uint8_t entries[2 * 56] = {};
    // Copies the pointer itself, not what it points to, so the arrays above have to stay alive
    // until the block has been read.
    auto put = [](uint8_t* at, const void* p) { memcpy(at, &p, sizeof(p)); };
    put(entries + 0, positions);
    put(entries + 8, directions);
    put(entries + 16, widths);
    put(entries + 24, outline);
    put(entries + 32, names);
    put(entries + 40, typeName);
    entries[48] = PathJoinPartType_RidePlatform;
    entries[49] = 1;
    entries[50] = 2;
    entries[53] = 3;
    entries[54] = 1;
    // The second entry has no ends, a null type name and one outline point.
    put(entries + 56 + 24, outline);
    // Byte 53 is the outline's point count, as in the first entry, where 3 matches the nine floats
    // of the outline. Here only the first of those points is taken.
    entries[56 + 53] = 1;
    alignas(8) uint8_t block[16] = {};
    // The block's head is a pointer to the entries followed by their number, 2, at byte 8.
    put(block, entries);
    block[8] = 2;

    fArray<ShapeRecord> out;
    PathJoinPartRegistry::AppendJoinShapesFromResourceData(block, out);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(out[0].endPositions.Count(), 2u);
    // Positions are packed three floats to an end, so the second end is (4, 5, 6).
    EXPECT_FLOAT_EQ(out[0].endPositions[1].Z(), 6.0f);
    EXPECT_FLOAT_EQ(out[0].endWidths[1].X(), 4.0f);
    EXPECT_EQ(out[0].outline.Count(), 3u);
    EXPECT_STREQ(out[0].splineNames[0].CStr(), "Guide_A");
    EXPECT_STREQ(out[0].typeName.CStr(), "Platform");
    EXPECT_TRUE(out[0].drawAsPath);
    EXPECT_EQ(out[0].joinKind, PathJoinPartType_RidePlatform);
    EXPECT_TRUE(out[1].endPositions.IsEmpty());
    EXPECT_EQ(out[1].outline.Count(), 1u);
    EXPECT_TRUE(out[1].typeName.IsEmpty());
}

// The search starts at the entity itself and goes on through its parents until one has shapes or
// the parent is 0.
TEST_F(PathJoinRegistryFixture, UpHierarchyFindsTheNearestEntityWithShapes)
{
    std::map<EntityID, EntityID> parents{{3, 2}, {2, 1}};
    // The registry is handed the parent lookup as a function. It refers to the map by reference,
    // so the map is declared first and outlives the registry.
    PathJoinPartRegistry registry([&](EntityID e) {
        auto it = parents.find(e);
        return it == parents.end() ? EntityID(0) : it->second;
    });
    // A spec with nothing filled in still counts as having shapes; the search does not look at
    // what the record holds.
    registry.AddJoinShapesFromSpec(2, {PathJoinShapeSpec()});
    EXPECT_EQ(registry.GetJunctionJoinEntityUpHierarchy(3), 2u);
    EXPECT_EQ(registry.GetJunctionJoinEntityUpHierarchy(2), 2u);
    // Entity 1 is the parent of the one with shapes, but the search never goes down, and its own
    // parent is 0.
    EXPECT_EQ(registry.GetJunctionJoinEntityUpHierarchy(1), 0u);
    EXPECT_EQ(registry.GetJunctionJoinEntityUpHierarchy(0), 0u);
}

// A group is a plain list of the parts delivered for its owner: adding does not look for
// duplicates, while removing takes out every match.
TEST_F(PathJoinRegistryFixture, GroupsFollowJoinPartCommits)
{
    PathJoinPartRegistry registry;
    PathPartRef a = JoinPart(30), b = JoinPart(30, 5);
    registry.OnJoinPartChangeCommitted(30, a, true);
    registry.OnJoinPartChangeCommitted(30, b, true);
    registry.OnJoinPartChangeCommitted(30, a, true);
    // Three deliveries give three entries, a twice and b once.
    EXPECT_EQ(registry.GetJoinPartsFromGroupID(30).size(), 3u);
    registry.OnJoinPartChangeCommitted(30, a, false);  // every copy of it leaves
    ASSERT_EQ(registry.GetJoinPartsFromGroupID(30).size(), 1u);
    EXPECT_EQ(registry.GetJoinPartsFromGroupID(30)[0], b);
    // b is in group 30, so a removal sent for group 31 must not touch it.
    registry.OnJoinPartChangeCommitted(31, b, false);  // no such group: nothing
    registry.OnJoinPartChangeCommitted(30, b, false);
    // Asking for a group whose last part has left gives an empty list.
    EXPECT_TRUE(registry.GetJoinPartsFromGroupID(30).empty());
}

// 'pjcc' arrives on any thread: groups filled and emptied from several threads at once end as a
// single thread would leave them.
TEST_F(PathJoinRegistryFixture, ConcurrentJoinPartMessagesKeepGroupsConsistent)
{
    PathJoinPartRegistry registry;
    constexpr int kThreads = 8;
    // The parts are made before any thread starts, and each thread only reads its own row, so the
    // registry is the one thing the threads change together.
    std::vector<std::vector<PathPartRef>> parts(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 50; ++i)
            parts[t].push_back(JoinPart(EntityID(100 + t % 3), float(i)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Eight threads share three owners: 100 and 101 get three threads each and 102 gets
            // two, so several threads change the same group at once.
            const EntityID owner = EntityID(100 + t % 3);
            for (const PathPartRef& p : parts[t])
                registry.OnJoinPartChangeCommitted(owner, p, true);
            // A thread removes only parts it has already added itself, so each removal finds its
            // part whatever the other threads are doing. Of 50 parts the 25 with an even index
            // leave.
            for (size_t i = 0; i < parts[t].size(); i += 2)
                registry.OnJoinPartChangeCommitted(owner, parts[t][i], false);
            // The result is not used; the call is there to read a group while other threads may be
            // changing it.
            registry.GetJoinPartsFromGroupID(owner);
        });
    for (std::thread& th : threads)
        th.join();
    size_t total = 0;
    for (EntityID g = 100; g < 103; ++g)
        total += registry.GetJoinPartsFromGroupID(g).size();
    // 75 parts remain in each of groups 100 and 101 and 50 in group 102, 200 together.
    EXPECT_EQ(total, size_t(kThreads * 25));
}
