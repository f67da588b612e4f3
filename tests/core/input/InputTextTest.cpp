/*
 * Feeds key, character and wheel messages or injected keys to the input manager and checks the
 * typed codes, soft keyboard text and mouse events that come out. TextFixture starts the manager
 * and runs one frame before each test. Its helpers inject messages, which a pump then delivers.
 * Codes() pumps but does not update the manager, so typed codes can be read without a frame, while
 * soft keyboard text and key values are read after Frame(). The wheel test uses InputFixture
 * directly, because it has to start the manager with the message mouse switched on.
 */
#include "InputTestFixture.h"

#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/core/input/WindowMessageMouse.h"
#include "kestro/src/core/input/Win32SoftKeyboard.h"
#include "kestro/src/platform/KeyConstants.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class TextFixture : public InputFixture
{
protected:
    // The base set-up must come first, since Start() needs its back end and focused window. A
    // failed ASSERT here keeps the test body from running, so tests use manager unchecked.
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_NE(Start(), nullptr);
        Frame();
    }
    // The codes the keyboard queued since the last call, without the terminating 0.
    std::vector<uint32_t> Codes()
    {
        Pump();
        fArray<uint32_t> text;
        manager->GetText(text);
        // Relies on the terminating 0 being there even when nothing was typed; the result is then
        // empty.
        return std::vector<uint32_t>(text.begin(), text.end() - 1);
    }
    void Press(uint32_t vk) { Send(fWin::kWmKeyDown, vk); }
    void Release(uint32_t vk) { Send(fWin::kWmKeyUp, vk); }
    void Type(char16_t c) { Send(fWin::kWmChar, c); }
};

class RecordingDrawer final : public InputOverlayDrawer
{
public:
    // Each character is 10 wide at every height, which makes text positions predictable.
    float MeasureText(const char* text, float) override { return float(std::string(text).size()) * 10.0f; }
    void DrawTriangle(const InputOverlayPoint*, uint32_t colour) override { calls.push_back("tri " + Hex(colour)); }
    void DrawLine(const InputOverlayPoint&, const InputOverlayPoint&, uint32_t colour) override
    {
        calls.push_back("line " + Hex(colour));
    }
    void DrawText(const char* text, float height, const InputOverlayPoint& origin, uint32_t) override
    {
        calls.push_back(std::string("text ") + text);
        textHeight = height;
        textOrigin = origin;
    }
    static std::string Hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof(b), "%08X", v);
        return b;
    }
    std::vector<std::string> calls;
    float textHeight = 0;
    InputOverlayPoint textOrigin{};
};
}  // namespace

TEST_F(TextFixture, KeysAndCharactersGiveOneCodeEach)
{
    // Key and character messages both arrive for one keystroke, but only one code may result:
    // three keystrokes, six messages, three codes.
    Press('A');
    Type(u'a');
    Press(fVk::kBack);
    Type(8);
    Press('B');
    Type(u'b');
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x61, InputCodes::kBackspace, 0x62}));

    Press(fVk::kReturn);
    Type(13);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{InputCodes::kEnter}));

    // With Ctrl down, M gives 13 ('M' is 77, less 64) without a character message. Once Shift is
    // down too, M gives nothing, and releasing a letter never gives a code.
    Press(fVk::kControl);
    Press('M');
    Release('M');
    Press(fVk::kShift);
    Press('M');
    Release(fVk::kShift);
    Release(fVk::kControl);
    Release('A');
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{InputCodes::kCtrlPressed, 13, InputCodes::kShiftPressed,
                                              InputCodes::kShiftReleased, InputCodes::kCtrlReleased}));
}

// Ctrl released in another window sends no key-up here: after the focus comes back, M is a
// plain key again and gives no control code.
TEST_F(TextFixture, ControlStateEndsWhenTheFocusIsLost)
{
    Press(fVk::kControl);
    Send(fWin::kWmKillFocus, 0);
    Press('M');
    Release('M');
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{InputCodes::kCtrlPressed}));
}

TEST_F(TextFixture, HandledKeyMessagesSkipTheDefaultProcessing)
{
    Press(fVk::kF1 + 2);
    Press('Q');  // no code: left to the window
    // The pump must come before the read, or no message has reached the window yet. Of the two
    // key-downs only Q's is left for default processing.
    Pump();
    const std::vector<uint32_t> defaults = headless->DefaultProcessed();
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), fWin::kWmKeyDown), 1);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{InputCodes::kF1 + 2}));
}

TEST_F(TextFixture, SoftKeyboardCollectsTypedTextUntilEnter)
{
    Win32SoftKeyboard* soft = manager->GetSoftKeyboard();
    bool accepted = true;
    // Starts at 1 so that the 0 expected at the end shows that Poll wrote it.
    int32_t value = 1;
    EXPECT_FALSE(soft->Poll(&accepted, &value));  // nothing begun
    char16_t buffer[16];
    soft->Begin(u"", buffer, 16);
    Type(u'a');
    // The Backspace key message alone, without character 8, removes the a.
    Press(fVk::kBack);
    Type(u'b');
    Frame();
    EXPECT_FALSE(soft->Poll(&accepted, &value));
    EXPECT_EQ(std::u16string(buffer), u"b");

    RecordingDrawer drawer;
    const float area[4] = {800, 450, 2, 4};
    soft->Draw(&drawer, area);
    EXPECT_EQ(drawer.calls, (std::vector<std::string>{"tri FFFFFFFF", "tri FFFFFFFF", "line FF000000", "line FF000000",
                                                      "line FF000000", "line FF000000", "text b"}));
    EXPECT_FLOAT_EQ(drawer.textHeight, 40.0f);
    // The middle of the 800 by 450 area is 400, 225. The one character measures 10, and x lies a
    // quarter of that to the left.
    EXPECT_FLOAT_EQ(drawer.textOrigin.v[0], 400.0f - 2.5f);
    EXPECT_FLOAT_EQ(drawer.textOrigin.v[1], 225.0f - 10.0f);

    Press(fVk::kReturn);
    Frame();
    EXPECT_TRUE(soft->Poll(&accepted, &value));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(soft->Poll(&accepted, &value));  // reported once
    drawer.calls.clear();
    soft->Draw(&drawer, area);
    EXPECT_TRUE(drawer.calls.empty());
}

TEST_F(TextFixture, SoftKeyboardCutsTheInitialTextAndEscapeEndsWithoutAccepting)
{
    Win32SoftKeyboard* soft = manager->GetSoftKeyboard();
    char16_t buffer[4];
    // The size counts the terminator: 4 leaves room for three characters.
    soft->Begin(u"abcdef", buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    Type(u'x');  // no room
    Press(fVk::kEscape);
    Frame();
    bool accepted = true;
    int32_t value = 0;
    EXPECT_TRUE(soft->Poll(&accepted, &value));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    soft->Begin(u"", buffer, 4);
    // Cancel needs no frame; the next Poll reports the end.
    soft->Cancel();
    EXPECT_TRUE(soft->Poll(&accepted, &value));
    EXPECT_FALSE(accepted);
}

TEST_F(TextFixture, InjectedShiftReachesTheLayoutOnlyAfterAFrame)
{
    InputKeyInjector* injector = manager->GetKeyInjector();
    ASSERT_NE(injector, nullptr);
    injector->InjectKey(fVk::kShift, true);
    injector->InjectKey('A', true);
    // Shift already gives its code here, but the letter is still small because only Frame()
    // updates the key state that the layout uses.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{InputCodes::kShiftPressed, 'a'}));
    Frame();
    EXPECT_EQ(manager->GetValue(KeyId(0x2A)), 1.0f);
    injector->InjectKey('A', true);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{'A'}));
    injector->InjectKey('A', false);
    injector->InjectKey(fVk::kShift, false);
    Frame();
    EXPECT_EQ(manager->GetValue(KeyId(0x1E)), 0.0f);
}

TEST_F(TextFixture, TypedCodeQueueHoldsAtMost63)
{
    for (int i = 0; i < 70; ++i)
        Type(u'z');
    EXPECT_EQ(Codes().size(), 63u);
}

TEST_F(InputFixture, WheelNotchesAddUpInTheMessageMouseAndArriveAsNotches)
{
    ASSERT_NE(Start(true), nullptr);
    manager->SetMouseRecording(true);
    Frame();
    const InputControlId wheel = InputIds::kKindWindowMessageMouse | InputIds::kSlotWindowMessageMouse | 6;
    const float before = manager->GetValue(wheel);
    Send(fWin::kWmMouseWheel, uint64_t(uint32_t(120) << 16));
    Send(fWin::kWmMouseWheel, uint64_t(uint32_t(120) << 16));
    // The wheel delta is the signed high word of wParam. Going through uint16_t turns -120 into
    // 0xFF88, so the sign does not spill into higher bits.
    Send(fWin::kWmMouseWheel, uint64_t(uint32_t(uint16_t(-120)) << 16));
    Frame();
    // The control sums raw deltas, 120 + 120 - 120 = 120, while each event carries its own delta
    // divided by 120.
    EXPECT_EQ(manager->GetValue(wheel) - before, 120.0f);
    const fArray<InputMouseEvent>& events = manager->FrameMouseEvents();
    ASSERT_EQ(events.Count(), 3u);
    EXPECT_EQ(events[0].wheel, 1.0f);
    EXPECT_EQ(events[1].wheel, 1.0f);
    EXPECT_EQ(events[2].wheel, -1.0f);
}
