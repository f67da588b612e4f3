// Night lighting: the light level of the day phase, the lamps it switches and the lamps it
// leaves alone, lamps added at night, and entities without a render transform.
#include "Src/Game/Park/NightLightingComponentManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using Game::Park::NightLightingComponentManager;

namespace
{
struct Lights final : Game::Park::LightSwitch
{
    void SetLightEnabled(int32_t renderTransform, bool enabled) override
    {
        state[renderTransform] = enabled;
        ++calls;
    }
    std::map<int32_t, bool> state;
    int calls = 0;
};

struct RenderTransforms final : Game::Park::RenderTransformTable
{
    int32_t GetRenderTransformID(EntityID entity) override
    {
        auto t = ids.find(entity);
        return t == ids.end() ? -1 : t->second;
    }
    std::map<EntityID, int32_t> ids;
};

struct Clock final : Game::Park::ParkDayPhaseSource
{
    float CurrentDayPhase() const override { return phase; }
    float phase = 0.5f;
};

struct NightLighting : ::testing::Test
{
    Lights lights;
    RenderTransforms renderTransforms;
    Clock clock;
    NightLightingComponentManager manager;

    NightLighting()
    {
        manager.SetRenderSide(&lights, &renderTransforms);
        manager.SetParkTime(&clock);
    }
    // Lamps 1..n with render transforms 1001.., in one batch.
    bool AddLamps(EntityID first, EntityID last, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        static const uint8_t spec = 0;
        for (EntityID e = first; e <= last; ++e)
            batch.PushBack(Entity::AddComponentRequest<const void*>{e, &spec});
        return manager.AddComponentsToEntities(batch, error);
    }
    void At(float phase)
    {
        clock.phase = phase;
        manager.Advance();
    }
    // Every lamp is on exactly when the level reaches its threshold.
    void ExpectLampsMatch(uint8_t level)
    {
        for (const auto& [entity, renderTransform] : renderTransforms.ids)
        {
            const uint8_t t = manager.Threshold(entity);
            if (t == 0)
                continue;
            ASSERT_TRUE(lights.state.count(renderTransform)) << entity;
            EXPECT_EQ(lights.state[renderTransform], level >= t) << "threshold " << int(t) << " level " << int(level);
        }
    }
};
} // namespace

TEST(NightLightingLevel, TheLevelFollowsTheDayPhase)
{
    struct Case
    {
        float phase;
        uint8_t level;
    } cases[] = {{0.0f, 255}, {0.07f, 255}, {0.0875f, 127}, {0.1f, 0}, {0.5f, 0}, {0.9f, 0},
                 {0.9125f, 127}, {0.925f, 255}, {1.5f, 255}, {1.999f, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(NightLightingComponentManager::LightLevelOf(c.phase), c.level) << c.phase;
}

TEST_F(NightLighting, HalfwayIntoTheEveningLampsUpTo127AreOn)
{
    for (EntityID e = 1; e <= 400; ++e)
        renderTransforms.ids[e] = int32_t(1000 + e);
    ASSERT_TRUE(AddLamps(1, 400));
    for (EntityID e = 1; e <= 400; ++e)
    {
        ASSERT_GE(manager.Threshold(e), 1);
        EXPECT_FALSE(lights.state[int32_t(1000 + e)]) << "switched off at once: level 0";
    }
    At(0.9125f);
    EXPECT_EQ(manager.LightLevel(), 127);
    ExpectLampsMatch(127);

    // Evening into night switches only the lamps between the levels, then the morning step
    // from full to none switches every lamp off in one advance.
    lights.calls = 0;
    At(0.95f);
    int between = 0;
    for (EntityID e = 1; e <= 400; ++e)
        between += manager.Threshold(e) >= 127 ? 1 : 0;
    EXPECT_EQ(lights.calls, between);
    ExpectLampsMatch(255);
    At(0.5f);
    for (EntityID e = 1; e <= 400; ++e)
        EXPECT_FALSE(lights.state[int32_t(1000 + e)]);

    lights.calls = 0;
    At(0.6f);
    At(0.6f);
    EXPECT_EQ(lights.calls, 0) << "the same level switches nothing";
}

TEST_F(NightLighting, ALampAddedAtNightComesOnAtOnce)
{
    At(1.5f);
    ASSERT_EQ(manager.LightLevel(), 255);
    renderTransforms.ids[5] = 77;
    ASSERT_TRUE(AddLamps(5, 5));
    EXPECT_TRUE(lights.state[77]);
    // Through a day: off in the morning, on again at dusk.
    At(0.05f);
    EXPECT_TRUE(lights.state[77]);
    At(0.2f);
    EXPECT_FALSE(lights.state[77]);
    At(0.93f);
    EXPECT_TRUE(lights.state[77]);
}

TEST_F(NightLighting, AnEntityWithoutARenderTransformFailsAndKeepsTheLampsBeforeIt)
{
    renderTransforms.ids[1] = 11;
    renderTransforms.ids[2] = 12;
    renderTransforms.ids[4] = 14;
    fStringA error;
    EXPECT_FALSE(AddLamps(1, 4, &error));
    EXPECT_EQ(std::string(error.CStr()), "No RenderTransformID available for Entity 3");
    EXPECT_EQ(manager.Count(), 2u);
    EXPECT_NE(manager.Threshold(2), 0);
    EXPECT_EQ(manager.Threshold(4), 0);

    // A render transform of -1 counts as none.
    renderTransforms.ids[9] = -1;
    EXPECT_FALSE(AddLamps(9, 9, &error));
    EXPECT_EQ(std::string(error.CStr()), "No RenderTransformID available for Entity 9");

    // A removed lamp keeps its last state.
    At(1.0f);
    fLiteArray<EntityID> gone;
    gone.PushBack(1);
    manager.RemoveComponentFromEntities(gone);
    At(0.5f);
    EXPECT_TRUE(lights.state[11]);
    EXPECT_FALSE(lights.state[12]);
}
