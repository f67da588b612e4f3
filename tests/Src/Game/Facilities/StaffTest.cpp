// Staff: drawn vendor attributes, the characters by guest count and requirements, the attempt
// interval, repeated reachability news, and entrances off the crowd grid.
#include "Src/Game/Facilities/StaffComponentManagers.h"

#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace Game::Staff;

namespace
{
// Answers the spawner's questions from plain fields and records each spawn, so a test steers the
// world by setting fields and then reads the list.
struct SpawnWorld final : StaffSpawnWorld
{
    uint64_t guests = 0;
    bool entrance = true;
    fVector3 entranceAt = fVector3(10.0f, 0.5f, 10.0f);
    // Cells are numbered row * 250 + column, the same index that StaffGridCellIndex returns.
    std::set<uint32_t> segmentCells;  // cells holding a grid segment
    // Centred on the origin, 1000 m a side with 4 m cells, hence 250 by 250 cells covering -500 to
    // 500 on both axes.
    StaffGridLayout grid{0.0f, 0.0f, 1000.0f, 1000.0f, 1.0f, 4.0f, 250, 250};
    uint32_t nextGroup = 1;
    struct Spawned
    {
        std::string prefab;
        fTransformQ at;
        uint32_t group;
    };
    std::vector<Spawned> spawned;

    bool CrowdGoalsHaveRoom() override { return true; }
    uint64_t GuestCount() override { return guests; }
    bool FirstEntrance(fTransformQ& out) override
    {
        out = fTransformQ{fQuaternion::Identity(), entranceAt};
        return entrance;
    }
    bool Grid(StaffGridLayout& out) override
    {
        out = grid;
        return true;
    }
    bool CellHasGridSegment(uint32_t cell) override { return segmentCells.count(cell) != 0; }
    uint32_t AllocateGroup() override { return nextGroup++; }
    // Differs from the entrance's own height of 0.5, so a test can tell which of the two a
    // character was placed at.
    float GroundHeight(float, float, float) override { return 2.0f; }
    void SpawnCharacter(const char* prefab, const fTransformQ& at, uint32_t group) override
    {
        spawned.push_back({prefab, at, group});
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const Spawned& s : spawned)
            out.push_back(s.prefab);
        return out;
    }
};

struct StaffSpawner : ::testing::Test
{
    PrivateMessageTypes types;
    // Declared before the spawner, which holds its address, and after the registry it is built on.
    Messaging::Manager messaging{nullptr, types.registry};
    SpawnWorld world;
    StaffDebugSpawnerComponentManager spawner;

    StaffSpawner()
    {
        messaging.Init();
        spawner.SetServices(&messaging, &world);
        spawner.Start();
        // The entrance at (10, 10) of a 1000 m grid centred on the origin: column 127, row 127.
        world.segmentCells.insert(127 * 250 + 127);
    }
    ~StaffSpawner() override
    {
        spawner.Stop();
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            // Swapping and then releasing discards messages that were posted but not delivered, so
            // no queue is torn down with messages in it. The spawner is stopped first.
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    void AddSpawner()
    {
        Entity::NativeAddBatch batch;
        // The spawner component has no data of its own, so a null spec is accepted.
        batch.PushBack(Entity::AddComponentRequest<const void*>{900, nullptr});
        ASSERT_TRUE(spawner.AddComponentsToEntities(batch, nullptr));
    }
    void Reachable(EntityID e, bool accessible)
    {
        ASSERT_TRUE(Game::Guests::GuestDestinationBecameAccessibleMessage::Post(messaging, e, accessible));
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(Game::Guests::GuestDestinationBecameAccessibleMessage::kCode)->typeIndex);
        // Posted messages sit in the write buffer. The swap makes them readable, delivery calls
        // the spawner before returning, and the release frees the buffer for the next swap. The
        // effect is therefore visible as soon as this helper returns.
        q.SwapBuffers();
        q.DeliverToReceiverList(Messaging::ReceiverKind::Any);
        q.ReleaseReadBuffer();
    }
    // Advances over the seconds in frames of a quarter second.
    void Run(float seconds)
    {
        // A quarter is exact in binary, so the sum doesn't drift: Run(5.25f) is 21 frames, one
        // more than a 5 s interval needs.
        for (float t = 0.0f; t < seconds; t += 0.25f)
            spawner.Advance(0.25f);
    }
};
} // namespace

TEST_F(StaffSpawner, NothingIsSpawnedWithoutASpawnerEntity)
{
    // More guests than either threshold used below, so only the lack of a spawner entity can hold
    // the characters back.
    world.guests = 1000;
    Run(30.0f);
    EXPECT_TRUE(world.spawned.empty());
}

TEST_F(StaffSpawner, CharactersComeByGuestCountOncePerWorld)
{
    AddSpawner();
    Run(10.0f);
    EXPECT_TRUE(world.spawned.empty()) << "no guests yet";
    world.guests = 1;
    Run(5.0f);
    ASSERT_EQ(world.Names(), (std::vector<std::string>{"VodiZovavar"}));
    const SpawnWorld::Spawned& first = world.spawned[0];
    // The character is placed up to 1 m to either side of the entrance at (10, 10) on both axes.
    EXPECT_GE(first.at.position.X(), 9.0f);
    EXPECT_LT(first.at.position.X(), 11.0f);
    EXPECT_GE(first.at.position.Z(), 9.0f);
    EXPECT_LT(first.at.position.Z(), 11.0f);
    EXPECT_FLOAT_EQ(first.at.position.Y(), 2.0f) << "the crowd's ground height";
    EXPECT_EQ(first.group, 1u);
    // One guest short of the second character's threshold of 500. The 20 s hold several attempts,
    // so this also shows that the first character isn't spawned again.
    world.guests = 499;
    Run(20.0f);
    EXPECT_EQ(world.spawned.size(), 1u);
    world.guests = 500;
    Run(5.25f);
    EXPECT_EQ(world.Names(), (std::vector<std::string>{"VodiZovavar", "ZudoziDira"}));
    Run(60.0f);
    EXPECT_EQ(spawner.TotalSpawned(), 2u);
}

TEST_F(StaffSpawner, TheRequiredCharacterComesOnlyWhileItsRequirementIsAccessible)
{
    AddSpawner();
    world.guests = 1;
    // The true passed here doesn't make the requirement accessible: its count is still 0 below,
    // until a message reports entity 50 as reachable.
    spawner.AddRequirement(50, "RaradAdev", true);
    spawner.AddRequirement(51, "Other", false);
    Run(20.0f);
    EXPECT_EQ(world.Names(), (std::vector<std::string>{"VodiZovavar"}));
    EXPECT_EQ(spawner.AccessibleRequirements("RaradAdev"), 0u);
    Reachable(50, true);
    // If messages were counted instead of entities, the count would be 2 here, and a single loss
    // of access would leave it at 1.
    Reachable(50, true);
    EXPECT_EQ(spawner.AccessibleRequirements("RaradAdev"), 1u) << "a repeated message changes nothing";
    Reachable(77, true);  // no requirement
    Reachable(50, false);
    // The repeated loss must not lower the count a second time; an unsigned count would wrap from
    // 0 to a huge number and the character would come.
    Reachable(50, false);
    EXPECT_EQ(spawner.AccessibleRequirements("RaradAdev"), 0u);
    Run(20.0f);
    EXPECT_EQ(world.spawned.size(), 1u);
    Reachable(50, true);
    Run(5.25f);
    EXPECT_EQ(world.Names(), (std::vector<std::string>{"VodiZovavar", "RaradAdev"}));
    fLiteArray<EntityID> gone;
    gone.PushBack(50);
    // Entity 50 is still accessible at this point, so removal has to take it out of the count
    // without waiting for a message.
    spawner.RemoveRequirements(gone);
    EXPECT_EQ(spawner.AccessibleRequirements("RaradAdev"), 0u);
}

// An entrance off the segments, or outside the grid altogether, spawns nothing and waits a whole
// interval; outside the grid no column or row may wrap into another cell.
TEST_F(StaffSpawner, AnEntranceWithoutAGridSegmentSpawnsNothingAndWaits)
{
    AddSpawner();
    world.guests = 1;
    struct Case
    {
        // The first case lies inside the grid, in column 128 beside the segment's 127. The others
        // are off the east, west, north and south edges in turn, on the Z axis taking larger as
        // north.
        float x, z;
    } off[] = {{14.5f, 10.0f}, {510.0f, 10.0f}, {-510.0f, 10.0f}, {10.0f, 600.0f}, {10.0f, -9000.0f}};
    for (const Case& c : off)
        if (c.x != 14.5f)
        {
            // The cell an unchecked column and row would name, where it lies in the table.
            const int64_t column = int64_t(std::floor((c.x + 500.0f) / 4.0f)), row = int64_t(std::floor((c.z + 500.0f) / 4.0f));
            const int64_t wrapped = row * 250 + column;
            // At x = 510 the column is 252, and 127 * 250 + 252 = 32002 is really row 128, column
            // 2. At x = -510 the column is -3, which lands in row 126. Segments are put in both,
            // so a wrapped index would spawn someone. The two Z cases fall outside the table and
            // add nothing.
            if (wrapped >= 0 && wrapped < 250 * 250)
                world.segmentCells.insert(uint32_t(wrapped));
        }
    for (const Case& c : off)
    {
        world.entranceAt = fVector3(c.x, 0.0f, c.z);
        // Runs the timer down to less than a quarter second without reaching zero, so the
        // half-second step that follows triggers exactly one attempt.
        while (spawner.Timer() >= 0.25f)
            spawner.Advance(0.25f);
        spawner.Advance(0.5f);  // the attempt
        EXPECT_TRUE(world.spawned.empty()) << c.x << ", " << c.z;
        // The timer restarts at the full 5 s; the time by which the step overshot zero is not
        // carried over.
        EXPECT_FLOAT_EQ(spawner.Timer(), 5.0f) << "the next attempt is a whole interval away";
    }
    EXPECT_EQ(StaffGridCellIndex(world.grid, 510.0f, 10.0f), -1);
    // (10 + 500) / 4 = 127.5, which rounds down to 127 for both column and row.
    EXPECT_EQ(StaffGridCellIndex(world.grid, 10.0f, 10.0f), 127 * 250 + 127);
    // The lower edge belongs to the grid. The next check takes the far corner: 999.99 / 4 rounds
    // down to 249, giving 249 * 250 + 249 = 62499, the last cell.
    EXPECT_EQ(StaffGridCellIndex(world.grid, -500.0f, -500.0f), 0);
    EXPECT_EQ(StaffGridCellIndex(world.grid, 499.99f, 499.99f), 250 * 250 - 1);
}

TEST(StaffData, AttributeNineDrawsFromZeroToEight)
{
    StaffDataComponentManager staff;
    // Entity 1 has a fixed attribute of 4 and the other 199 ask for a draw with 9. The batch
    // stores pointers into this vector, so it must not grow before the add.
    std::vector<StaffDataSpec> specs(200, StaffDataSpec{3, 9});
    specs[0] = StaffDataSpec{1, 4};
    Entity::NativeAddBatch batch;
    for (uint32_t i = 0; i < specs.size(); ++i)
        batch.PushBack(Entity::AddComponentRequest<const void*>{EntityID(i + 1), &specs[i]});
    ASSERT_TRUE(staff.AddComponentsToEntities(batch, nullptr));
    EXPECT_EQ(staff.Find(1)->vendorAttributeA, 1);
    EXPECT_EQ(staff.Find(1)->vendorAttributeB, 4);
    std::set<uint8_t> drawn;
    for (uint32_t i = 2; i <= specs.size(); ++i)
    {
        EXPECT_EQ(staff.Find(i)->vendorAttributeA, 3);
        // The 9 is a request and never a result: the stored value is at most 8.
        EXPECT_LE(staff.Find(i)->vendorAttributeB, 8);
        drawn.insert(staff.Find(i)->vendorAttributeB);
    }
    // With 199 draws over nine values, getting the same one each time is practically impossible,
    // so this fails only if nothing is drawn at random.
    EXPECT_GT(drawn.size(), 1u);
    fLiteArray<EntityID> gone;
    gone.PushBack(1);
    staff.RemoveComponentFromEntities(gone);
    EXPECT_EQ(staff.Find(1), nullptr);
}
