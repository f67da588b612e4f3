#include "render/views/VelocityComponentManager.h"

#include "kestro/src/core/entity/TransformMessages.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace
{
struct VelocityFixture : testing::Test
{
    SceneGraphTestWorld world;
    VelocityComponentManager velocity;
    VelocityFixture()
    {
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &world.messaging;
        velocity.ConstructInWorld(int32_t(world.registries.components.FindOrRegister("Velocity")), &world.registries, context);
        velocity.ConnectMessageHandlers();
        velocity.Bind(&world.transforms, &world.messaging);
    }
    ~VelocityFixture() override { velocity.StopAndDisconnect(); }

    // One subset-3 report of (entity, x, y, z) entries, keyed by each entity's row.
    void Report(const std::vector<std::pair<EntityID, fVector3>>& entries, uint8_t subset = 3)
    {
        TransformSubsetMessage* m = TransformSubsetMessage::Create(&world.messaging, subset);
        ASSERT_NE(m, nullptr);
        m->data = TransformBroadphaseData::Create();
        for (const auto& [entity, position] : entries)
            m->data->Append(entity, fTransformQ{fQuaternion::Identity(), position}, velocity.RowOf(entity));
        world.messaging.Post(m);
    }
    // Delivers the reports, updates, and gives what the frame's 'velo' messages listed (-1 entries
    // for no message at all).
    std::map<EntityID, std::vector<float>> Frame(int* messages = nullptr)
    {
        world.Deliver(TransformSubsetMessage::kCode);
        velocity.Update();
        std::map<EntityID, std::vector<float>> listed;
        int count = 0;
        for (Messaging::Message* m : world.Posted(VelocityMessage::kCode))
        {
            ++count;
            const VelocityList* list = static_cast<VelocityMessage*>(m)->list;
            for (uint32_t i = 0; i < list->Count(); ++i)
                listed[list->Entity(i)].assign(list->Displacement(i), list->Displacement(i) + 3);
        }
        world.Drop(VelocityMessage::kCode);
        if (messages)
            *messages = count;
        return listed;
    }
};
} // namespace

// Added at frame N and first reported at N + 5, an entity is not listed; reported again at N + 6 it
// is, with the difference of the two reports, and it stays listed with it until its next report.
// Two reports at one position, or one row twice in a report, list nothing.
TEST_F(VelocityFixture, OnlyReportsInConsecutiveFramesAtDifferentPlacesGiveAVelocity)
{
    world.AddTransform(1);
    world.AddTransform(2);
    velocity.AddEntity(1);
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(1), 3), velocity.RowOf(1));
    int messages = -1;
    for (int f = 0; f < 4; ++f)
        EXPECT_TRUE(Frame(&messages).empty());
    EXPECT_EQ(messages, 1) << "rows without movement still post an empty list";
    Report({{1, fVector3(1.0f, 2.0f, 3.0f, 0.0f)}});
    EXPECT_TRUE(Frame().empty());
    Report({{1, fVector3(1.5f, 2.0f, 1.0f, 0.0f)}});
    auto listed = Frame();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[1], (std::vector<float>{0.5f, 0.0f, -2.0f}));
    EXPECT_EQ(Frame()[1], (std::vector<float>{0.5f, 0.0f, -2.0f})) << "kept until a new report";
    Report({{1, fVector3(7.0f, 7.0f, 7.0f, 0.0f)}});
    Report({{1, fVector3(1.5f, 2.0f, 1.0f, 0.0f)}});  // the later report wins: the same place again
    EXPECT_TRUE(Frame().empty());
    Report({{1, fVector3(2.0f, 2.0f, 1.0f, 0.0f)}, {1, fVector3(3.0f, 2.0f, 1.0f, 0.0f)}});
    EXPECT_TRUE(Frame().empty()) << "both buffers written in one frame";
    Report({{1, fVector3(4.0f, 2.0f, 1.0f, 0.0f)}}, 2);  // another subset's report is not ours
    EXPECT_TRUE(Frame().empty());

    // A released row goes to the next entity with identity transforms and new stamps.
    const uint32_t row = velocity.RowOf(1);
    velocity.RemoveEntity(1);
    velocity.RemoveEntity(1);
    velocity.AddEntity(2);
    EXPECT_EQ(velocity.RowOf(2), row);
    Report({{2, fVector3(0.0f, 0.0f, 0.0f, 0.0f)}});
    EXPECT_TRUE(Frame().empty());
    velocity.RemoveEntity(2);
    EXPECT_TRUE(Frame(&messages).empty());
    EXPECT_EQ(messages, 0) << "no rows, no message";
}

// Random additions, removals and reports (none, one or two a frame, rows repeated, places
// repeated) against a model that keeps each entity's whole report history.
TEST_F(VelocityFixture, RandomReportsListWhatTheReportHistoryGives)
{
    std::mt19937 rng(20261230);
    constexpr EntityID kEntities = 24;
    for (EntityID e = 1; e <= kEntities; ++e)
        world.AddTransform(e);
    struct Seen
    {
        uint32_t frame;
        float x, y, z;
    };
    std::map<EntityID, std::vector<Seen>> history;  // entities with a row
    uint32_t frame = 0;
    for (int step = 0; step < 3000; ++step, ++frame)
    {
        for (int k = 0; k < 2; ++k)
        {
            const EntityID e = 1 + rng() % kEntities;
            if (rng() % 8 != 0)
                continue;
            if (history.count(e))
            {
                velocity.RemoveEntity(e);
                history.erase(e);
            }
            else
            {
                velocity.AddEntity(e);
                history[e] = {{frame, 0, 0, 0}, {frame, 0, 0, 0}};
            }
        }
        const int reports = history.empty() ? 0 : int(rng() % 3);
        std::vector<std::pair<EntityID, fVector3>> applied;
        for (int r = 0; r < reports; ++r)
        {
            std::vector<std::pair<EntityID, fVector3>> entries;
            for (const auto& entry : history)
                if (rng() % 2)
                {
                    const float x = float(rng() % 3), y = float(rng() % 2);
                    entries.push_back({entry.first, fVector3(x, y, 1.0f, 0.0f)});
                    if (rng() % 6 == 0)  // the same row again in this report
                        entries.push_back({entry.first, fVector3(y, x, 0.0f, 0.0f)});
                }
            Report(entries);
            applied = entries;  // only the frame's last report counts
        }
        for (const auto& [e, p] : applied)
            history[e].push_back({frame, p.X(), p.Y(), p.Z()});
        int messages = -1;
        const auto listed = Frame(&messages);
        ASSERT_EQ(messages, history.empty() ? 0 : 1) << "frame " << frame;
        std::map<EntityID, std::vector<float>> expected;
        for (const auto& [e, reportsOf] : history)
        {
            const Seen& last = reportsOf[reportsOf.size() - 1];
            const Seen& before = reportsOf[reportsOf.size() - 2];
            if (last.frame == before.frame + 1 && (last.x != before.x || last.y != before.y || last.z != before.z))
                expected[e] = {last.x - before.x, last.y - before.y, last.z - before.z};
        }
        ASSERT_EQ(listed, expected) << "frame " << frame;
    }
}
