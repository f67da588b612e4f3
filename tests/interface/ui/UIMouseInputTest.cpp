// The mouse for movies over a scripted pointer: which movie hears what, each frame, and the
// pointer's claim lock while a button is held over the interface.
#include "interface/input/LogicalControlStates.h"
#include "interface/input/Pointer.h"
#include "interface/input/PointerWindowSource.h"
#include "interface/ui/UIMouseInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct FakeWindow final : PointerWindowSource
{
    bool GetCursorPixels(int32_t& x, int32_t& y) override
    {
        x = px, y = py;
        return has;
    }
    void GetClientSize(uint16_t& width, uint16_t& height) override { width = 100, height = 100; }
    bool ClientToScreen(int32_t&, int32_t&) override { return false; }
    void MoveCursor(int32_t, int32_t) override {}
    float GetFrameWheel() override { return wheel; }
    bool has = true;  // the device layer's cursor
    int32_t px = 50, py = 50;
    float wheel = 0.0f;
};

// A pointer that can lose its position (the window has none to give).
struct LosablePointer final : Pointer
{
    bool GetPositionUV(float& u, float& v) override { return !lost && Pointer::GetPositionUV(u, v); }
    bool lost = false;
};

struct FakeButton final : ILogicalButton
{
    int32_t GetId() const override { return 0; }
    bool IsDown() const override { return down; }
    bool IsPressed() const override { return down; }
    void SetRepeatListener(ButtonRepeatListener*) override {}
    void SetRepeatPeriod(float) override {}
    bool down = false;
};

// Two movies side by side: A over the left half, B over the right half of the window's top
// half; nothing below. Movies are tags here, never dereferenced.
movies::UIMovie* const kA = reinterpret_cast<movies::UIMovie*>(0x10);
movies::UIMovie* const kB = reinterpret_cast<movies::UIMovie*>(0x20);

struct Delivery
{
    movies::UIMovie* movie;
    bool inside;
    float x, y;
    std::string changes;  // "index=value" pairs
};

class TestMouseInput final : public ui::UIMouseInput
{
public:
    using UIMouseInput::UIMouseInput;
    std::vector<Delivery> deliveries;

protected:
    movies::UIMovie* MovieAt(float u, float v) override { return v >= 0.5f ? nullptr : u < 0.5f ? kA : kB; }
    void Deliver(movies::UIMovie* movie, const ui::UIMouseState& state, bool inside) override
    {
        std::string changes;
        for (const auto& c : state.buttonChanges)
            changes += std::to_string(c.Key()) + "=" + std::to_string(c.value) + " ";
        deliveries.push_back({movie, inside, state.x, state.y, changes});
    }
};

class MouseForMovies : public ::testing::Test
{
protected:
    MouseForMovies()
    {
        pointer.SetWindow(&window);
        ILogicalButton* const buttons[3] = {&left, nullptr, &right};
        input.StartWithButtons(buttons);
    }
    // One frame as the application runs it: pointer, mouse input, then the manager's dispatch of
    // every movie taking the mouse.
    void Frame(int32_t x, int32_t y)
    {
        window.px = x, window.py = y;
        input.deliveries.clear();
        pointer.Update();
        input.Update();
        input.Dispatch(kA);
        input.Dispatch(kB);
    }

    FakeWindow window;
    LosablePointer pointer;
    FakeButton left, right;
    TestMouseInput input{nullptr, &pointer};
};

TEST_F(MouseForMovies, BeforeTheFirstUpdateTheStateIsInsideAtTheCentreWithNothingMoved)
{
    const ui::UIMouseState& s = input.State();
    EXPECT_TRUE(s.inside);
    EXPECT_FALSE(s.moved);
    EXPECT_FLOAT_EQ(s.x, 0.5f);
    EXPECT_FLOAT_EQ(s.y, 0.5f);
    EXPECT_FALSE(s.wheelMoved);
    EXPECT_EQ(s.buttonChanges.Size(), 0u);
}

TEST_F(MouseForMovies, TheMovieUnderThePointerHearsItAndTheOneJustLeftHearsOnceThatItLeft)
{
    Frame(20, 20);
    ASSERT_EQ(input.deliveries.size(), 1u);
    EXPECT_EQ(input.deliveries[0].movie, kA);
    EXPECT_TRUE(input.deliveries[0].inside);
    EXPECT_TRUE(pointer.IsClaimant(0));
    EXPECT_TRUE(input.State().moved);

    // Straight from A to B: both in the same frame, A as not inside.
    Frame(70, 20);
    ASSERT_EQ(input.deliveries.size(), 2u);
    EXPECT_EQ(input.deliveries[0].movie, kA);
    EXPECT_FALSE(input.deliveries[0].inside);
    EXPECT_EQ(input.deliveries[1].movie, kB);
    EXPECT_TRUE(input.deliveries[1].inside);
    EXPECT_FLOAT_EQ(input.deliveries[1].x, 0.7f);

    Frame(70, 20);
    ASSERT_EQ(input.deliveries.size(), 1u);
    EXPECT_EQ(input.deliveries[0].movie, kB);
    EXPECT_FALSE(input.State().moved);

    // Off every movie: B hears once that it was left, then nobody hears anything.
    Frame(70, 80);
    ASSERT_EQ(input.deliveries.size(), 1u);
    EXPECT_EQ(input.deliveries[0].movie, kB);
    EXPECT_FALSE(input.deliveries[0].inside);
    EXPECT_TRUE(input.State().inside);  // the last state a left movie gets still has its position
    EXPECT_FALSE(pointer.IsClaimant(0));
    Frame(70, 90);
    EXPECT_TRUE(input.deliveries.empty());
    EXPECT_FALSE(input.State().inside);
    EXPECT_FALSE(input.State().moved);
}

TEST_F(MouseForMovies, AHeldButtonKeepsThePointerAndReadsReleasedOnceTheInterfaceLosesIt)
{
    Frame(20, 20);
    left.down = true;
    Frame(20, 20);
    ASSERT_EQ(input.deliveries.size(), 1u);
    EXPECT_EQ(input.deliveries[0].changes, "0=1 ");
    // Held: the pointer stays with the interface even off the movies.
    Frame(20, 90);
    EXPECT_TRUE(pointer.IsClaimant(0));
    EXPECT_EQ(input.State().buttonChanges.Size(), 0u);
    left.down = false;
    Frame(20, 90);
    EXPECT_EQ(input.State().buttonChanges.Size(), 1u);
    Frame(20, 90);
    EXPECT_FALSE(pointer.IsClaimant(0));

    // Pressed over A, then the pointer has no position: the press ends with a release although
    // the device still holds the button.
    Frame(20, 20);
    right.down = true;
    Frame(20, 20);
    EXPECT_EQ(input.deliveries[0].changes, "2=1 ");
    pointer.lost = true;
    Frame(20, 20);
    EXPECT_FALSE(input.State().inside);
    ASSERT_EQ(input.State().buttonChanges.Size(), 1u);
    EXPECT_EQ(*input.State().buttonChanges.FindValue(2), 0u);
    // Back over A with the button still down: a new press, and the claim lock counts it once.
    pointer.lost = false;
    Frame(20, 20);
    EXPECT_EQ(input.deliveries[0].changes, "2=1 ");
    Frame(20, 20);
    EXPECT_EQ(input.deliveries[0].changes, "");
    right.down = false;
    Frame(20, 20);
    Frame(20, 90);
    EXPECT_FALSE(pointer.IsClaimant(0)) << "every lock raised for a press was lowered";
}

TEST_F(MouseForMovies, APressOutsideTheClaimNeverLowersALockItDidNotRaise)
{
    // Pressed in the frame the pointer left A (inside through the movie just left, but not the
    // claimant): no lock raised, so the release must lower none.
    Frame(20, 20);
    left.down = true;
    Frame(20, 80);
    EXPECT_EQ(input.deliveries[0].changes, "0=1 ");
    EXPECT_FALSE(pointer.IsClaimant(0));
    left.down = false;
    Frame(20, 20);
    // A later press over A must still hold the pointer off the movies.
    left.down = true;
    Frame(20, 20);
    Frame(20, 90);
    EXPECT_TRUE(pointer.IsClaimant(0));
    left.down = false;
    Frame(20, 90);
    Frame(20, 90);
    EXPECT_FALSE(pointer.IsClaimant(0));
}

TEST_F(MouseForMovies, TheWheelCountsAsMovedWhenNotZeroOrNotANumberAndAMissingButtonIsNeverDown)
{
    for (float wheel : {0.0f, 1.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        window.wheel = wheel;
        Frame(20, 20);
        EXPECT_EQ(input.State().wheelMoved, wheel != 0.0f || std::isnan(wheel)) << wheel;
    }
    // Button index 1 has no logical button: nothing of it ever shows.
    EXPECT_EQ(input.State().buttonChanges.FindValue(1), nullptr);
}

TEST(MouseForMoviesClaim, TheInputHoldsClaimSlotZeroFromConstructionToDestruction)
{
    Pointer pointer;
    {
        ui::UIMouseInput input(nullptr, &pointer);
        pointer.Update();
        EXPECT_FALSE(pointer.IsClaimant(0));  // no manager, no movie
    }
    pointer.Update();  // the slot is empty again: nothing dangling is offered the pointer
    EXPECT_EQ(pointer.Claimant(), Pointer::kNoClaimant);
}
}  // namespace
