// The park theming grid: the secondary theme rule, the grid over the park bounds, saturation,
// the two strongest themes of a cell, the 5 s rebuild period and boxes that are no box.
#include "Src/Game/Park/ParkTestFakes.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"

#include "core/entity/EntityTestSupport.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Game::Park::ParkThemeGrid;
using Game::Park::ParkThemingComponentManager;
using Game::Park::ParkThemingSpec;

namespace
{
struct Theming : ::testing::Test
{
    GlobalSymbols symbols;
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    ParkBoundsService bounds;
    ParkThemingComponentManager theming;
    EntityID next = 1;

    Theming()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        theming.SetSources(&transforms, &bounds);
    }

    EntityID Place(float x, float z)
    {
        const EntityID e = next++;
        TransformSpec spec;
        spec.position = fVector3(x, 0.0f, z);
        EXPECT_TRUE(transforms.AddComponentToEntity(e, spec, nullptr));
        return e;
    }
    bool Add(EntityID e, const ParkThemingSpec& spec, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{e, &spec});
        return theming.AddComponentsToEntities(batch, error);
    }
    void Advance(float step)
    {
        theming.SetFrameTimes(step, step, 0, 0);
        theming.Advance();
    }
    const ParkThemeGrid& Grid() const { return theming.PublishedGrid(); }
};

const ParkThemingSpec kRock{"Rock", nullptr, 10.0f, 200, 0};
} // namespace

TEST_F(Theming, ASecondaryThemeIsValidIfAndOnlyIfItsWeightIsAboveZero)
{
    struct Case
    {
        const char* secondary;
        uint8_t weight;
        bool accepted;
    } cases[] = {{"Pirate", 0, false}, {nullptr, 3, false}, {"", 3, false}, {"Pirate", 3, true}, {nullptr, 0, true}, {"", 0, true}};
    for (const Case& c : cases)
    {
        fStringA error;
        const EntityID e = Place(0, 0);
        EXPECT_EQ(Add(e, ParkThemingSpec{"Rock", c.secondary, 4.0f, 10, c.weight}, &error), c.accepted)
            << (c.secondary ? c.secondary : "null") << " " << int(c.weight);
        if (!c.accepted)
        {
            EXPECT_NE(std::string(error.CStr()).find(c.secondary ? c.secondary : ""), std::string::npos);
            EXPECT_NE(std::string(error.CStr()).find(std::to_string(c.weight)), std::string::npos) << error.CStr();
        }
    }
    EXPECT_EQ(theming.Count(), 3u);
}

TEST_F(Theming, TheGridCoversTheBoundsInEightMetreCellsAndSaturates)
{
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
    Add(Place(0, 0), kRock);
    Advance(4.9f);
    EXPECT_EQ(Grid().width, 0u) << "nothing before 5 s";
    Advance(0.2f);
    ASSERT_EQ(Grid().width, 17u);
    ASSERT_EQ(Grid().height, 17u);
    EXPECT_FLOAT_EQ(Grid().cellSize, 8.0f);
    const uint16_t rock = theming.FindTheme("Rock");
    ASSERT_NE(rock, 0);
    for (uint64_t z = 0; z < 17; ++z)
        for (uint64_t x = 0; x < 17; ++x)
        {
            const bool inside = x >= 6 && x <= 9 && z >= 6 && z <= 9;
            const uint64_t c = Grid().Cell(x, z);
            ASSERT_EQ(Grid().totalWeight[c], inside ? 200 : 0) << x << "," << z;
            ASSERT_EQ(Grid().topTheme[c], inside ? rock : 0);
        }

    // A second entity of the same theme saturates the cells at 255, at the next rebuild only.
    Add(Place(0, 0), kRock);
    Advance(1.0f);
    EXPECT_EQ(Grid().topWeight[Grid().Cell(6, 6)], 200);
    Advance(4.0f);
    EXPECT_EQ(Grid().topWeight[Grid().Cell(6, 6)], 255);
    EXPECT_EQ(Grid().totalWeight[Grid().Cell(9, 9)], 255);
    EXPECT_EQ(Grid().secondWeight[Grid().Cell(9, 9)], 0);

    // Nothing changed: no rebuild, however long.
    const ParkThemeGrid* before = &Grid();
    Advance(30.0f);
    EXPECT_EQ(&Grid(), before);
}

TEST_F(Theming, TheTwoStrongestThemesOfACellWhateverTheirOrder)
{
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
    for (bool strongFirst : {true, false})
    {
        const ParkThemingSpec strong{"Western", nullptr, 2.0f, 100, 0};
        const ParkThemingSpec weak{"Space", nullptr, 2.0f, 50, 0};
        const EntityID a = Place(20, 20), b = Place(20, 20);
        Add(a, strongFirst ? strong : weak);
        Add(b, strongFirst ? weak : strong);
        Advance(5.0f);
        const uint64_t c = Grid().Cell(10, 10);
        EXPECT_EQ(Grid().totalWeight[c], 150);
        EXPECT_EQ(Grid().topWeight[c], 100);
        EXPECT_EQ(Grid().topTheme[c], theming.FindTheme("Western"));
        EXPECT_EQ(Grid().secondWeight[c], 50);
        EXPECT_EQ(Grid().secondTheme[c], theming.FindTheme("Space"));
        fLiteArray<EntityID> both;
        both.PushBack(a);
        both.PushBack(b);
        theming.RemoveComponentFromEntities(both);
        EXPECT_EQ(theming.FindTheme("Western"), 0) << "names go with their last component";
    }

    // One entity with both themes: the secondary weight lands on the same square.
    Add(Place(20, 20), ParkThemingSpec{"Western", "Space", 2.0f, 30, 60});
    Advance(5.0f);
    const uint64_t c = Grid().Cell(10, 10);
    EXPECT_EQ(Grid().topTheme[c], theming.FindTheme("Space"));
    EXPECT_EQ(Grid().secondTheme[c], theming.FindTheme("Western"));
}

TEST_F(Theming, ASquareOutsideTheBoundsAddsNothing)
{
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
    Add(Place(200, 0), kRock);
    Add(Place(0, -80), kRock);
    Advance(5.0f);
    ASSERT_EQ(Grid().width, 17u);
    for (uint64_t c = 0; c < 17 * 17; ++c)
        ASSERT_EQ(Grid().totalWeight[c], 0) << c;
}

TEST_F(Theming, WithoutABoxTheGridIsOneCellAtTheOrigin)
{
    Add(Place(0, 0), kRock);
    Advance(5.0f);
    EXPECT_EQ(Grid().width, 1u);
    EXPECT_EQ(Grid().height, 1u);
    EXPECT_EQ(Grid().minimum[0], 0.0f);
    EXPECT_EQ(Grid().maximum[1], 0.0f);
}

// A box whose half size is negative or whose values are not finite would put the maximum below
// the minimum: it counts as no box, and the last layout stays.
TEST_F(Theming, ABoxWithANegativeOrNonFiniteHalfSizeIsNoBox)
{
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
    Add(Place(0, 0), kRock);
    Advance(5.0f);
    ASSERT_EQ(Grid().width, 17u);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const fVector3 bad[][2] = {{fVector3(0, 0, 0), fVector3(-64, 10, 64)}, {fVector3(0, 0, 0), fVector3(64, 10, -1)},
                               {fVector3(0, 0, 0), fVector3(nan, 10, 64)}, {fVector3(0, 0, 0), fVector3(64, 10, inf)},
                               {fVector3(inf, 0, 0), fVector3(64, 10, 64)}, {fVector3(0, 0, nan), fVector3(64, 10, 64)}};
    for (const auto& box : bad)
    {
        bounds.SetBox(box[0], box[1]);
        Add(Place(8, 8), kRock);  // something to rebuild for
        Advance(5.0f);
        EXPECT_EQ(Grid().width, 17u);
        EXPECT_EQ(Grid().height, 17u);
        EXPECT_FLOAT_EQ(Grid().minimum[0], -64.0f);
        EXPECT_FLOAT_EQ(Grid().maximum[1], 64.0f);
    }
    // A sound box again moves the grid.
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(8.0f, 10.0f, 16.0f));
    Advance(5.0f);
    EXPECT_EQ(Grid().width, 3u);
    EXPECT_EQ(Grid().height, 5u);
}

// A finite box whose grid would pass the cell limit (half size 2^65 wrapped the cell count to 1
// and the layers were written far past their end) is refused by the bounds, and the grid keeps
// its last layout; a box right at the limit is taken.
TEST_F(Theming, ABoxPastTheCellLimitIsRefusedAndTheGridKeepsItsLayout)
{
    ASSERT_TRUE(bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f)));
    Add(Place(0, 0), kRock);
    Advance(5.0f);
    ASSERT_EQ(Grid().width, 17u);
    const float huge = std::ldexp(1.0f, 65);
    const fVector3 refused[] = {fVector3(huge, 10, huge), fVector3(huge, 10, 8), fVector3(8, 10, huge), fVector3(4096, 10, 4096)};
    for (const fVector3& half : refused)
    {
        EXPECT_FALSE(bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), half)) << half.X() << " " << half.Z();
        ParkBoundsService::Box box;
        ASSERT_TRUE(bounds.GetBox(box));
        EXPECT_FLOAT_EQ(box.halfSize.X(), 64.0f) << "the old box stays";
        Add(Place(8, 8), kRock);
        Advance(5.0f);
        EXPECT_EQ(Grid().width, 17u);
        EXPECT_EQ(Grid().height, 17u);
    }
    // 8184 / 8 + 1 = 1024 cells a side: exactly the limit.
    ASSERT_TRUE(bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(4092.0f, 10.0f, 4092.0f)));
    Advance(5.0f);
    EXPECT_EQ(Grid().width * Grid().height, ParkThemingComponentManager::kMaxGridCells);
}

// The cell limit never wraps: huge, reversed and non-finite extents do not fit.
TEST(ParkThemingLayout, GridFitsOnlyExtentsWithinTheCellLimit)
{
    const float huge = std::ldexp(1.0f, 65);
    const struct
    {
        float minimum[2], maximum[2];
        bool fits;
    } cases[] = {{{-huge, -huge}, {huge, huge}, false}, {{-huge, 0}, {huge, 8}, false}, {{0, 0}, {8192, 8192}, false},
                 {{0, 0}, {INFINITY, 8}, false},        {{8, 0}, {0, 8}, false},       {{0, 0}, {8184, 8184}, true},
                 {{0, 0}, {0, 0}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(ParkThemingComponentManager::GridFits(c.minimum, c.maximum), c.fits) << c.maximum[0] << " " << c.maximum[1];
}

// fmax and fmin skip a NaN, so a NaN radius themed every cell: such a component is refused.
TEST_F(Theming, ANaNRadiusIsRefused)
{
    bounds.SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
    fStringA error;
    EXPECT_FALSE(Add(Place(0, 0), ParkThemingSpec{"Rock", nullptr, std::numeric_limits<float>::quiet_NaN(), 200, 0}, &error));
    EXPECT_NE(error.Length(), 0u);
    Add(Place(60, 60), ParkThemingSpec{"Rock", nullptr, 1.0f, 10, 0});
    Advance(5.0f);
    ASSERT_EQ(Grid().width, 17u);
    EXPECT_EQ(Grid().totalWeight[Grid().Cell(8, 8)], 0) << "the middle of the park is not themed";
}
