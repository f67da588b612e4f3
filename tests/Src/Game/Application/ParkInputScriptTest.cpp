// The input script's forms: every event kind parses (a press making two events), a line the
// script cannot play names itself, and pad events reach the headless back end's first pad with
// their values kept to the control's range.
#include "Src/Game/Application/ParkInputScript.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformInputHeadless.h"

#include <gtest/gtest.h>

TEST(ParkInputScript, EveryEventKindParsesAndABadLineNamesItself)
{
    ParkInputScript script;
    fStringA error;
    ASSERT_TRUE(script.Parse("# a player\n"
                             "hour 2 key Key_Space press\n"
                             "hour 2+600 mouse Button1 down   # held\n"
                             "frame 10 mouse button2 press\n"
                             "frame 11 wheel -3\n"
                             "frame 12 uv 0.5 1.5\n"
                             "frame 13 pad But_A press\n"
                             "frame 14 pad Axis_LStickY -0.25\n"
                             "frame 15 pad Axis_RTrigger 2\n",
                             error))
        << error.CStr();
    EXPECT_EQ(script.EventCount(), 11u);
    // Typed text: a press per key, a capital's shift held around its key's press.
    ParkInputScript typed;
    ASSERT_TRUE(typed.Parse("hour 2+5 type Ab  1\n", error)) << error.CStr();
    EXPECT_EQ(typed.EventCount(), 10u);

    const char* const bad[] = {
        "frame 1 key Key_Nothing press", "frame 1 key Key_A hold",       "frame 1 mouse Button5 down",
        "frame 1 wheel 1.5",             "frame 1 wheel 5000",           "frame 1 uv 0.5",
        "frame 1 uv nan 0",              "frame 1 pad But_Unplugged down", "frame 1 pad Axis_LStickX fast",
        "frame 1 pad But_A 1",           "hour 0 key Key_A press",       "moment 1 key Key_A press",
        "frame 1 key Key_A press extra",
        "frame 1 type",                  "frame 1 type Fun-Park",
    };
    for (const char* line : bad)
    {
        ParkInputScript other;
        fStringA why;
        EXPECT_FALSE(other.Parse((std::string("frame 0 key Key_B press\n") + line).c_str(), why)) << line;
        EXPECT_EQ(std::string(why.CStr() ? why.CStr() : "").rfind("line 2: ", 0), 0u) << line << ": " << why.CStr();
    }
}

TEST(ParkInputScript, PadEventsSetTheFirstPadWithinTheirRanges)
{
    PlatformInputHeadless* headless = PlatformInput::Headless();
    ASSERT_NE(headless, nullptr);
    PlatformInputBackend* previous = PlatformInput::Set(headless);
    headless->Reset();
    ParkInputScript script;
    fStringA error;
    ASSERT_TRUE(script.Parse("frame 0 pad But_A press\nframe 0 pad Axis_LStickX -2\nframe 1 pad Axis_RTrigger 0.5\n"
                             "frame 1 pad But_DPadLeft down\n",
                             error))
        << error.CStr();
    script.Step(1);
    PlatformPadState s;
    ASSERT_TRUE(headless->GetPadState(0, &s));
    EXPECT_EQ(s.buttons, 0x1000);  // But_A
    EXPECT_EQ(s.thumbLX, -32767);
    script.Step(1);
    ASSERT_TRUE(headless->GetPadState(0, &s));
    EXPECT_EQ(s.buttons, 0x0004);  // A up a frame after its press; the left of the pad down
    EXPECT_EQ(s.rightTrigger, 127);
    EXPECT_EQ(script.Sent(), 5u);
    headless->Reset();
    PlatformInput::Set(previous);
}
