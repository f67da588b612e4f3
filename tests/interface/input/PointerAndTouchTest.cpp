// The pointer's coordinates and claims, the touch router's slot order on fake touches, the timed
// device effects' expiry and the input system's frame step before and after start-up.
#include "application/fConfigurable.h"
#include "interface/input/CursorService.h"
#include "interface/input/InputSystem.h"
#include "interface/input/PointerWindowSource.h"
#include "interface/input/TouchRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct FakePointerWindow final : PointerWindowSource
{
    bool GetCursorPixels(int32_t& px, int32_t& py) override
    {
        px = x;
        py = y;
        return true;
    }
    void GetClientSize(uint16_t& w, uint16_t& h) override
    {
        w = width;
        h = height;
    }
    bool ClientToScreen(int32_t& px, int32_t& py) override
    {
        px += 100;
        py += 50;
        return true;
    }
    void MoveCursor(int32_t px, int32_t py) override { moves.push_back({px, py}); }
    float GetFrameWheel() override { return wheel; }

    int32_t x = 0, y = 0;
    uint16_t width = 1280, height = 720;
    float wheel = 0.0f;
    std::vector<std::pair<int32_t, int32_t>> moves;
};

struct FakeClaimHandler final : PointerClaimHandler
{
    bool Offer(float, float) override
    {
        ++offers;
        return accept;
    }
    bool accept = true;
    int offers = 0;
};
} // namespace

TEST(Pointer, CornersCursorMovesAndClaims)
{
    FakePointerWindow window;
    Pointer pointer;
    pointer.SetWindow(&window);
    pointer.Update();
    EXPECT_EQ(pointer.Claimant(), Pointer::kNoClaimant);
    EXPECT_FALSE(pointer.IsClaimant(0) || pointer.IsClaimant(1));
    float x = 0, y = 0;
    ASSERT_TRUE(pointer.GetPositionNDC(x, y));
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, 1.0f);
    window.x = 1280;
    window.y = 720;
    window.wheel = 2.0f;
    pointer.Update();
    ASSERT_TRUE(pointer.GetPositionNDC(x, y));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, -1.0f);
    EXPECT_EQ(pointer.GetWheelDelta(), 2.0f);
    pointer.SetPositionUV(0.5f, 0.5f);
    ASSERT_EQ(window.moves.size(), 1u);
    EXPECT_EQ(window.moves[0], std::make_pair(640 + 100, 360 + 50));  // client (640, 360) on screen

    FakeClaimHandler interfaceSide, scripts;
    pointer.SetClaimant(0, &interfaceSide);
    pointer.SetClaimant(1, &scripts);
    pointer.Update();
    EXPECT_TRUE(pointer.IsClaimant(0));
    interfaceSide.accept = false;
    pointer.Update();
    EXPECT_TRUE(pointer.IsClaimant(1));
    // Slot 1 locks: it keeps the pointer although slot 0 would take it again.
    pointer.LockClaim();
    interfaceSide.accept = true;
    pointer.Update();
    EXPECT_TRUE(pointer.IsClaimant(1));
    // Clearing slot 1 drops the lock at the next update, and slot 0 wins.
    pointer.ClearClaimant(1);
    pointer.Update();
    EXPECT_TRUE(pointer.IsClaimant(0));
    pointer.Update();
    EXPECT_TRUE(pointer.IsClaimant(0));
}

namespace
{
struct FakeTouchHandler final : TouchHandler
{
    bool Offer(const TouchPoint&) override
    {
        ++offers;
        return accept;
    }
    bool accept = false;
    int offers = 0;
};
} // namespace

// The world's cursor service over the pointer is what the scripts see: their listener is claim
// slot 1, their focus the pointer's claimant, retaining it a lock, their positions the pointer's
// (kept on the client), and the slot goes with the service.
TEST(Pointer, TheCursorServiceIsTheScriptsFaceOverClaimSlotOne)
{
    struct ScriptClaim final : CursorListener
    {
        bool OnCursorNotification() override { return accept; }
        bool accept = true;
    };
    FakePointerWindow window;
    Pointer pointer;
    pointer.SetWindow(&window);
    FakeClaimHandler ui;
    ui.accept = false;
    pointer.SetClaimant(0, &ui);
    ScriptClaim scripts;
    {
        WindowCursorService service(&pointer);
        service.AddListener(1, &scripts);
        window.x = 640;
        window.y = 180;
        pointer.Update();
        EXPECT_TRUE(service.HasFocus(1));
        EXPECT_FALSE(service.HasFocus(0));
        float u = 0.0f, v = 0.0f;
        ASSERT_TRUE(service.GetPositionUV(u, v));
        EXPECT_EQ(u, 0.5f);
        EXPECT_EQ(v, 0.25f);

        // Retained, the scripts keep the pointer while the interface would take it.
        service.RetainFocus(1);
        ui.accept = true;
        pointer.Update();
        EXPECT_TRUE(service.HasFocus(1));
        service.RelinquishFocus(1);
        pointer.Update();
        EXPECT_TRUE(service.HasFocus(0));
        EXPECT_FALSE(service.HasFocus(1));

        service.SetPositionUV(0.5f, 0.5f);
        service.SetPositionUV(2.0f, -1.0f);
        service.SetPositionUV(std::nanf(""), 1.0e30f);
        const std::vector<std::pair<int32_t, int32_t>> moves = {{740, 410}, {1380, 50}, {100, 770}};
        EXPECT_EQ(window.moves, moves);
        ui.accept = false;
    }
    pointer.Update();
    EXPECT_EQ(pointer.Claimant(), Pointer::kNoClaimant) << "the scripts' slot went with the service";
}

TEST(TouchRouter, SlotsAreAskedInOrderOnceAndOwnersKeepTheirTouches)
{
    TouchRouter router;
    FakeTouchHandler handlers[5];
    for (uint32_t i = 0; i < 5; ++i)
        router.SetHandler(i, &handlers[i]);
    handlers[3].accept = true;
    const TouchPoint one[] = {{7, 0.25f, 0.5f}};
    for (int frame = 0; frame < 3; ++frame)
    {
        router.Update(true, one, 1);
        EXPECT_EQ(router.GetTouchCount(3), 1u);
        EXPECT_EQ(router.GetTouches(3)[0].id, 7);
        EXPECT_EQ(router.GetTouchCount(0) + router.GetTouchCount(1) + router.GetTouchCount(2), 0u);
    }
    EXPECT_EQ(handlers[0].offers, 1);
    EXPECT_EQ(handlers[1].offers, 1);
    EXPECT_EQ(handlers[3].offers, 1);
    // Passed on: slot 4 is asked next frame; it refuses, so the touch belongs to nobody.
    router.PassOn(7);
    router.Update(true, one, 1);
    EXPECT_EQ(handlers[4].offers, 1);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(router.GetTouchCount(i), 0u);
    router.Update(true, one, 1);
    EXPECT_EQ(handlers[4].offers, 1);
    // Lifted, then the id again: it starts at slot 0.
    router.Update(true, nullptr, 0);
    router.Update(true, one, 1);
    EXPECT_EQ(handlers[0].offers, 2);
    EXPECT_EQ(router.GetTouchCount(3), 1u);
    // No touch input: every slot is empty.
    router.Update(false, one, 1);
    EXPECT_FALSE(router.IsTouchAvailable());
    EXPECT_EQ(router.GetTouchCount(3), 0u);
    router.PassOn(12345);  // not tracked: ignored
}

namespace
{
struct FakeEffect final : DeviceTimedEffect
{
    void SetFirst(float v) override { first.push_back(v); }
    void SetSecond(float v) override { second.push_back(v); }
    std::vector<float> first, second;
};
} // namespace

TEST(InputSystem, TheFrameStepWaitsForStartUpAndEffectsExpireOnTheirFrame)
{
    FakePointerWindow window;
    FakeClaimHandler handler;
    InputSystem input;
    input.GetPointer().SetClaimant(0, &handler);
    FakeEffect effect;
    input.EffectTimers().maps[0][&effect] = 0.016f;
    input.EffectTimers().maps[1][&effect] = 0.05f;
    input.EffectTimers().maps[2][&effect] = 0.01f;
    input.SetActive(true);
    input.FrameStep(0.016f);  // not initialised: nothing runs
    EXPECT_EQ(handler.offers, 0);
    EXPECT_EQ(input.EffectTimers().maps[0].size(), 1u);

    input.Init({}, {}, nullptr, &window);
    EXPECT_TRUE(input.IsRunning());
    EXPECT_NE(input.Definitions().DeviceSet("XB360 Keyboard"), nullptr);
    input.FrameStep(0.016f);
    EXPECT_EQ(handler.offers, 1);
    EXPECT_EQ(effect.first, std::vector<float>{0.0f});
    EXPECT_TRUE(effect.second.empty());
    EXPECT_TRUE(input.EffectTimers().maps[2].empty());
    EXPECT_EQ(input.EffectTimers().maps[1].size(), 1u);
}

namespace
{
struct CountingPresets final : fConfigPresetSource
{
    bool ApplyCurrentPreset(fConfigurable* object, fStringA*) override
    {
        ++applied;
        return object != nullptr;
    }
    int applied = 0;
};
} // namespace

TEST(InputSystem, AnUnknownDeviceResourceKeepsTheConfigurationOut)
{
    CountingPresets presets;
    const InputDeviceRecord odd{"Odd", "", nullptr, nullptr, 0, 0, 42, {}};
    InputSystem withOdd;
    withOdd.Init({&odd}, {}, &presets, nullptr);
    EXPECT_EQ(presets.applied, 0);
    EXPECT_NE(withOdd.Definitions().DeviceSet("Mouse"), nullptr);
    InputSystem plain;
    plain.Init({}, {}, &presets, nullptr);
    EXPECT_EQ(presets.applied, 1);
}
