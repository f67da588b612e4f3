// The park rating: the sum of every component's points recomputed every 5 s and on the frame
// after a change, float precision above 2^24, the guests' arrival factor, and a world whose
// content has no "Default" settings.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"

#include <gtest/gtest.h>

using namespace Game::Park;

TEST(ParkRating, TheRatingSumsThePointsEveryFiveSecondsAndAfterEachChange)
{
    ParkRatingComponentManager rating;
    ParkRatingSpec a{10}, b{20}, c{30}, d{5};
    Entity::NativeAddBatch batch;
    for (auto [entity, spec] : {std::pair<EntityID, ParkRatingSpec*>{1, &a}, {2, &b}, {3, &c}})
        batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
    fStringA error;
    ASSERT_TRUE(rating.AddComponentsToEntities(batch, &error));
    EXPECT_EQ(rating.GetParkRating(), 0u);
    rating.AdvanceBy(0.1f);
    EXPECT_EQ(rating.GetParkRating(), 60u);

    // A second later another component comes: counted at the next frame, not 4 s later.
    rating.AdvanceBy(1.0f);
    ASSERT_TRUE(AddOne(rating, 4, &d));
    rating.AdvanceBy(0.1f);
    EXPECT_EQ(rating.GetParkRating(), 65u);

    // A change of a record without an add or remove waits for the period.
    c.RatingPoints = 130;
    rating.AdvanceBy(4.9f);
    EXPECT_EQ(rating.GetParkRating(), 65u);
    rating.AdvanceBy(0.1f);
    EXPECT_EQ(rating.GetParkRating(), 165u);

    // Re-adding an entity replaces its record; removing all keeps the rating until the next frame.
    ParkRatingSpec e{1};
    ASSERT_TRUE(AddOne(rating, 1, &e));
    EXPECT_EQ(rating.ComponentCount(), 4u);
    rating.AdvanceBy(0.0f);
    EXPECT_EQ(rating.GetParkRating(), 156u);
    fLiteArray<EntityID> all;
    for (EntityID id : {1, 2, 3, 4})
        all.PushBack(id);
    rating.RemoveComponentFromEntities(all);
    EXPECT_EQ(rating.GetParkRating(), 156u);
    rating.AdvanceBy(0.0f);
    EXPECT_EQ(rating.GetParkRating(), 0u);
}

TEST(ParkRating, TotalsAboveTwoToTheTwentyFourKeepFloatPrecision)
{
    struct Case
    {
        uint32_t a, b;
        uint64_t rating;
    } cases[] = {{16777216, 1, 16777216}, {16777216, 2, 16777218}, {4000000000u, 4000000000u, 8000000000u},
                 {16777215, 0, 16777215}, {16777216, 3, 16777220}};
    for (const Case& c : cases)
    {
        ParkRatingComponentManager rating;
        ParkRatingSpec a{c.a}, b{c.b};
        ASSERT_TRUE(AddOne(rating, 1, &a));
        ASSERT_TRUE(AddOne(rating, 2, &b));
        rating.AdvanceBy(1.0f);
        EXPECT_EQ(rating.GetParkRating(), c.rating) << c.a << " + " << c.b;
    }
}

TEST(ParkRating, GuestsArriveOnlyWhenTheScaledLimitedRatingIsNotZero)
{
    struct Case
    {
        float scale;
        uint32_t limit, points;
        float factor;
    } cases[] = {{0.5f, 100, 1, 0.0f}, {0.5f, 100, 2, 1.0f},   {1.0f, 0, 500, 0.0f},
                 {1.0f, 1, 500, 1.0f}, {0.0f, 100, 500, 0.0f}, {-1.0f, 100, 500, 0.0f},
                 {1e30f, 5, 4000000000u, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.limit << " " << c.points);
        ParkRatingComponentManager rating;
        ParkRatingSettings settings{c.scale, c.limit};
        rating.SetSettings(&settings);
        ParkRatingSpec spec{c.points};
        ASSERT_TRUE(AddOne(rating, 1, &spec));
        rating.AdvanceBy(0.0f);
        EXPECT_EQ(rating.GetGuestArrivalFactor(), c.factor);
    }
}

// Content without the "Default" settings kept whatever the unresolved reference gave and read
// through it: the settings stay null and guests never arrive.
TEST(ParkRating, AWorldWithoutTheDefaultSettingsHasNoneAndNoArrivals)
{
    GameWorldApp game;
    auto world = game.Make("Park");
    ParkRatingComponentManager* rating = world->Managers().parkRating;
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->Settings(), nullptr);
    ParkRatingSpec spec{1000};
    ASSERT_TRUE(AddOne(*rating, 1, &spec));
    rating->AdvanceBy(0.0f);
    EXPECT_EQ(rating->GetParkRating(), 1000u);
    EXPECT_EQ(rating->GetGuestArrivalFactor(), 0.0f);
}
