/*
 * Drives the input manager through a headless back end: a test pushes device events or window
 * messages, runs Frame(), and then reads values, logical controls, event lists or listeners.
 * Pushed events take effect at the next Frame(), so what a test puts between two frames counts as
 * one batch. Extra devices are added before Start(), and a Frame() follows it before key events
 * count, because the first batch after acquiring is dropped. The last test swaps in a wrapper back
 * end and makes the manager from a second thread.
 */
#include "InputTestFixture.h"

#include "kestro/src/core/input/XInputPad.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr uint32_t kScanCtrl = 0x1D;
constexpr uint32_t kScanS = 0x1F;
// Pad slots name the player-slot pads, so further pads are read as "any pad of the kind".
constexpr InputControlId kPadX = InputIds::kKindDirectInputPad | 48;
constexpr InputControlId kPadY = InputIds::kKindDirectInputPad | 49;

// Returns the id that PushEvent() takes. A name that is too long for the field is cut and still
// terminated.
uint64_t AddJoystick(PlatformInputHeadless* input, const char* name)
{
    PlatformInputDeviceInfo info;
    info.type = kPlatformInputTypeJoystick;
    std::snprintf(info.instanceName, sizeof(info.instanceName), "%s", name);
    return input->AddDevice(info);
}
}  // namespace

TEST_F(InputFixture, ChordSuppressesItsSubsetWhileHeldAndTheSubsetFiresAlone)
{
    ASSERT_NE(Start(), nullptr);
    LogicalControl save, s;
    const InputControlId chord[2] = {KeyId(kScanCtrl), KeyId(kScanS)};
    const InputControlId single[1] = {KeyId(kScanS)};
    save.SetEnabled(true);
    s.SetEnabled(true);
    save.AddBinding(chord, 2);
    s.AddBinding(single, 1);
    Frame();  // the first batch after acquiring is dropped

    Key(kScanCtrl, true);
    Key(kScanS, true);
    Frame();
    EXPECT_TRUE(save.down);
    EXPECT_EQ(save.pressesThisFrame, 1u);
    EXPECT_FALSE(s.down);
    EXPECT_EQ(s.pressesThisFrame, 0u);

    // Letting go of Ctrl breaks the chord while S stays down. The single binding then takes over
    // and counts a press, although S sent no new event in this frame.
    Key(kScanCtrl, false);
    Frame();
    EXPECT_FALSE(save.down);
    EXPECT_TRUE(s.down);
    EXPECT_EQ(s.pressesThisFrame, 1u);
    Frame();
    EXPECT_TRUE(s.down);
    EXPECT_EQ(s.pressesThisFrame, 0u);
    EXPECT_GT(s.heldTime, 0.0f);
    // The press happened a frame earlier; this count is kept until taken, whereas pressesThisFrame
    // is already back at 0.
    EXPECT_EQ(s.TakePresses(), 1u);
}

TEST_F(InputFixture, NegativeThresholdNeedsTheAxisAtOrBelowIt)
{
    const uint64_t pad = AddJoystick(input, "Stick");
    ASSERT_NE(Start(), nullptr);
    LogicalControl left;
    const InputControlId id[1] = {0x80000000u | kPadX};  // selector 8: -1.0
    left.SetEnabled(true);
    left.AddBinding(id, 1);
    Frame();
    // Axis data is in thousandths: -900 reads as -0.9 and is still above the threshold, while
    // -1000 reads as -1.0 and meets it.
    struct Case
    {
        int32_t data;
        bool down;
    } cases[] = {{-900, false}, {-1000, true}, {0, false}, {1000, false}};
    for (const Case& c : cases)
    {
        input->PushEvent(pad, 0, uint32_t(c.data));
        Frame();
        EXPECT_EQ(left.down, c.down) << c.data;
    }
}

TEST_F(InputFixture, AxisControlTakesTheLargestMagnitudeAndTiesKeepTheFirst)
{
    const uint64_t pad = AddJoystick(input, "Stick");
    ASSERT_NE(Start(), nullptr);
    InputAxisControl axis;
    axis.AddInput(0x30000000u | kPadX);  // the selector is dropped
    axis.AddInput(kPadY);
    axis.SetEnabled(true);
    EXPECT_EQ(axis.ids[0], kPadX);
    Frame();
    // The sign survives the comparison by size: 0.3 against -0.7 gives -0.7. At 500 and -500 the
    // sizes are equal and X, added first, wins with 0.5.
    struct Case
    {
        int32_t x, y;
        float value;
    } cases[] = {{300, -700, -0.7f}, {500, -500, 0.5f}, {-500, 500, -0.5f}, {0, 0, 0.0f}};
    for (const Case& c : cases)
    {
        input->PushEvent(pad, 0, uint32_t(c.x));
        input->PushEvent(pad, 4, uint32_t(c.y));
        Frame();
        EXPECT_FLOAT_EQ(axis.value, c.value) << c.x << " " << c.y;
    }
    // Disabling clears the value and the registration at once, with no Frame() in between.
    axis.SetEnabled(false);
    EXPECT_EQ(axis.value, 0.0f);
    EXPECT_FALSE(axis.registered);
}

TEST_F(InputFixture, PressAndReleaseOfTheMessageMouseInOneFrameCountOnce)
{
    ASSERT_NE(Start(true), nullptr);
    LogicalControl click;
    const InputControlId id[1] = {InputIds::kKindWindowMessageMouse | InputIds::kSlotWindowMessageMouse | 0};
    click.SetEnabled(true);
    click.AddBinding(id, 1);
    // Both messages arrive before a single Frame(), so the final state alone would show no click;
    // the press has to be counted from the events.
    Send(fWin::kWmLButtonDown, fWin::kMkLButton, fWin::MakeLParam(10, 20));
    Send(fWin::kWmLButtonUp, 0, fWin::MakeLParam(10, 20));
    Frame();
    EXPECT_EQ(click.pressesThisFrame, 1u);
    EXPECT_FALSE(click.down);
    EXPECT_EQ(click.TakePresses(), 1u);
}

TEST_F(InputFixture, MouseMovesCoalesceAroundOtherEvents)
{
    ASSERT_NE(Start(), nullptr);
    manager->SetMouseRecording(true);
    Frame();  // the hook reads the frame copy of the flag
    // The move to 3,4 replaces the one to 1,2 as nothing came between them. The button press ends
    // that run, so the move to 5,6 is kept apart and the four messages become three events.
    Send(fWin::kWmMouseMove, 0, fWin::MakeLParam(1, 2));
    Send(fWin::kWmMouseMove, 0, fWin::MakeLParam(3, 4));
    Send(fWin::kWmLButtonDown, fWin::kMkLButton, fWin::MakeLParam(3, 4));
    Send(fWin::kWmMouseMove, 0, fWin::MakeLParam(5, 6));
    Frame();
    const fArray<InputMouseEvent>& events = manager->FrameMouseEvents();
    ASSERT_EQ(events.Count(), 3u);
    EXPECT_EQ(events[0].message, fWin::kWmMouseMove);
    EXPECT_EQ(events[0].x, 3);
    EXPECT_EQ(events[1].message, fWin::kWmLButtonDown);
    EXPECT_EQ(events[2].x, 5);
    EXPECT_EQ(events[2].y, 6);
    EXPECT_EQ(manager->LastRecordedMouseEvent().x, 5);
    Frame();
    EXPECT_TRUE(manager->FrameMouseEvents().IsEmpty());
}

TEST_F(InputFixture, FocusLossZeroesValuesAndEventsBufferedAwayAreNotReplayed)
{
    ASSERT_NE(Start(), nullptr);
    const InputControlId s = KeyId(kScanS);
    Frame();
    Key(kScanS, true);
    Frame();
    EXPECT_EQ(manager->GetValue(s), 1.0f);

    headless->SetFocusWindow(nullptr);
    Frame();
    EXPECT_EQ(manager->GetValue(s), 0.0f);
    EXPECT_FALSE(input->IsAcquired(PlatformInputHeadless::kKeyboardId));

    // These events wait in the device while the window is away. The first frame after focus
    // returns drops them as the first batch after acquiring, so S reads 0 although its last event
    // was a press.
    Key(kScanS, false);
    Key(kScanS, true);  // typed while away
    headless->SetFocusWindow(main->handle);
    Frame();
    EXPECT_EQ(manager->GetValue(s), 0.0f);
    Key(kScanCtrl, true);
    Frame();
    EXPECT_EQ(manager->GetValue(KeyId(kScanCtrl)), 1.0f);
    EXPECT_EQ(manager->GetValue(s), 0.0f);
}

TEST_F(InputFixture, LostInputIsTakenBackInTheSameFrame)
{
    ASSERT_NE(Start(), nullptr);
    Frame();
    Key(kScanS, true);
    // The next read reports lost input. The manager has to acquire the keyboard and read it again
    // within this Frame(), and here the waiting key press is kept, unlike the batch after a first
    // acquire.
    input->FailNextRead(PlatformInputHeadless::kKeyboardId, kPlatformInputLost);
    Frame();
    EXPECT_EQ(manager->GetValue(KeyId(kScanS)), 1.0f);
    EXPECT_TRUE(input->IsAcquired(PlatformInputHeadless::kKeyboardId));
}

TEST_F(InputFixture, DeviceValuesFollowTheirLayouts)
{
    const uint64_t pad = AddJoystick(input, "Stick");
    input->SetMouseButtonsSwapped(true);
    ASSERT_NE(Start(), nullptr);
    Frame();
    const InputControlId mouse = InputIds::kKindMouse | InputIds::kSlotMouse;
    const InputControlId hat = InputIds::kKindDirectInputPad | 32;
    // Hat angles are hundredths of a degree clockwise from up, split into four directions that do
    // not go below 0: 4500 gives 0.7071 for up and for right, and 0 for down. A slider runs from 0
    // to 1000 with its middle reading 0. Buttons start at offset 48, so offset 50 is index 2. With
    // swapped buttons the second mouse button, at offset 13, reads as index 0.
    struct Case
    {
        const char* what;
        uint64_t device;
        uint32_t offset, data;
        InputControlId id;
        float value;
    } cases[] = {
        {"hat 45 degrees up", pad, 32, 4500, hat + 0, 0.70710677f},
        {"hat 45 degrees right", pad, 32, 4500, hat + 1, 0.70710677f},
        {"hat 45 degrees down", pad, 32, 4500, hat + 2, 0.0f},
        {"hat 225 degrees left", pad, 32, 22500, hat + 3, 0.70710677f},
        {"hat centred", pad, 32, 0xFFFF, hat + 0, 0.0f},
        {"slider half", pad, 24, 500, InputIds::kKindDirectInputPad | 54, 0.0f},
        {"button 3", pad, 50, 0x80, InputIds::kKindDirectInputPad | 2, 1.0f},
        {"physical right button with swapped buttons", PlatformInputHeadless::kMouseId, 13, 0x80, mouse | 0, 1.0f},
        {"wheel", PlatformInputHeadless::kMouseId, 8, uint32_t(-120), mouse | 6, -120.0f},
    };
    for (const Case& c : cases)
    {
        input->PushEvent(c.device, c.offset, c.data);
        Frame();
        EXPECT_NEAR(manager->GetValue(c.id), c.value, 1e-5f) << c.what;
    }
    // Movement within a frame adds up, 5 - 2 = 3, and falls back to 0 in a frame without movement,
    // unlike a key, which holds its value.
    input->PushEvent(PlatformInputHeadless::kMouseId, 0, 5);
    input->PushEvent(PlatformInputHeadless::kMouseId, 0, uint32_t(-2));
    Frame();
    EXPECT_EQ(manager->GetValue(mouse | 4), 3.0f);
    Frame();
    EXPECT_EQ(manager->GetValue(mouse | 4), 0.0f);
}

TEST_F(InputFixture, PlayerSlotPadsReadSticksTriggersAndUnplugged)
{
    ASSERT_NE(Start(), nullptr);
    // 6553 is almost a fifth of the full range and still reads as exactly 0 on both sides. The
    // ends give exactly 1 and -1, though the negative side reaches one step further.
    struct Case
    {
        int16_t raw;
        float value;
    } sticks[] = {{6553, 0.0f}, {32767, 1.0f}, {-32768, -1.0f}, {-6553, 0.0f}};
    for (const Case& c : sticks)
        EXPECT_EQ(XInputPad::StickValue(c.raw), c.value) << c.raw;

    // Slots count from 1 in ids and from 0 in the back end, so PadSlot(1) goes with SetPad(0,
    // ...).
    const InputControlId pad1 = InputIds::kKindXInputPad | InputIds::PadSlot(1);
    EXPECT_EQ(manager->GetValue(InputIds::kKindXInputPad | 20), 0.0f);  // no pad connected
    PlatformPadState s;
    s.buttons = 0x1000;  // A
    s.thumbLX = 32767;
    s.rightTrigger = 255;
    input->SetPad(0, true, s);
    Frame();
    EXPECT_EQ(manager->GetValue(pad1 | 10), 1.0f);
    EXPECT_EQ(manager->GetValue(pad1 | 14), 1.0f);
    EXPECT_EQ(manager->GetValue(pad1 | 19), 1.0f);
    EXPECT_EQ(manager->GetValue(pad1 | 20), 0.0f);
    EXPECT_EQ(manager->GetValue(pad1 | 0x10000 | 14), 1.0f);  // player 1
    EXPECT_EQ(manager->GetValue(pad1 | 0x20000 | 14), 0.0f);  // player 2
    EXPECT_EQ(manager->GetValue(InputIds::kKindXInputPad | 14), 1.0f);  // any pad

    // Half of 65535 is 32767.5, cut to 32767 in the last check. That check comes after the pad was
    // pulled out and put back, so the setting must outlast both.
    manager->GetDevice(pad1)->SetVibrationLow(0.5f);
    input->SetPad(0, false);
    Frame();
    // Asking the device itself goes round the manager, which gives 0 for a disconnected pad; the
    // unplugged flag at index 20 can be seen this way.
    auto* device = static_cast<InputValueDevice*>(manager->GetDevice(pad1));
    EXPECT_EQ(device->Value(20), 1.0f);
    EXPECT_EQ(device->Value(10), 1.0f);  // frozen at the last reading
    EXPECT_EQ(manager->GetValue(pad1 | 10), 0.0f);  // a disconnected pad reads 0
    input->SetPad(0, true, s);
    Frame();
    uint16_t low = 0, high = 0;
    input->GetPadVibration(0, &low, &high);
    EXPECT_EQ(low, 32767);
}

TEST_F(InputFixture, EnumerationSkipsPlayerSlotPadsAndAFifthPad)
{
    PlatformInputDeviceInfo slotPad;
    slotPad.type = kPlatformInputTypeGamepad;
    slotPad.playerSlotDevice = true;
    input->AddDevice(slotPad);
    for (int i = 0; i < 5; ++i)
        AddJoystick(input, "Stick");
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(manager->DirectInputPadCount(), 4u);
    // Four of the five joysticks, plus the keyboard and the mouse.
    EXPECT_EQ(manager->DirectInputDeviceCount(), 6u);
    // Pad slots name the player-slot pads first.
    EXPECT_EQ(manager->GetDevice(InputIds::kKindDirectInputPad | InputIds::PadSlot(1))->GetKind(),
              InputIds::kKindXInputPad);
    EXPECT_EQ(manager->GetDevice(0x00080000u | InputIds::PadSlot(1)), nullptr);  // bit 19 names no slot
}

TEST_F(InputFixture, ActiveControlsListNonZeroValuesAndRawListenersReceiveThem)
{
    ASSERT_NE(Start(), nullptr);
    InputRawListener raw;
    raw.Register();
    Frame();
    // The key is pushed first but listed second, so the list does not follow the order of the
    // events. Idle controls have value 0 and stay out, which leaves two entries.
    Key(kScanS, true);
    input->PushEvent(PlatformInputHeadless::kMouseId, 4, uint32_t(-3));
    Frame();
    ASSERT_EQ(raw.count, 2u);
    EXPECT_EQ(raw.ids[0], InputIds::kKindMouse | InputIds::kSlotMouse | 5);
    EXPECT_EQ(raw.values[0], -3.0f);
    EXPECT_EQ(raw.ids[1], KeyId(kScanS));
}

TEST_F(InputFixture, TextListenerKeepsTheLast31Codes)
{
    ASSERT_NE(Start(), nullptr);
    InputTextListener listener;
    listener.Register();
    for (uint32_t i = 0; i < 40; ++i)
        manager->Keyboard()->PushCode('a' + (i % 26));
    Frame();
    // The keyboard queue holds 63, so all 40 arrive; the ring keeps the last 31.
    uint32_t code = 0, n = 0, first = 0;
    // first keeps the oldest code still stored. 40 codes into 31 places lose the first 9, so it is
    // the one pushed at i = 9, a 'j'.
    while (listener.Read(&code))
        first = n++ == 0 ? code : first;
    EXPECT_EQ(n, 31u);
    EXPECT_EQ(first, uint32_t('a' + (9 % 26)));
}

TEST_F(InputFixture, KeyboardScanCodeTableMapsBothWays)
{
    struct Case
    {
        uint32_t value, scan;
    } cases[] = {{1, 1}, {83, 83}, {84, 86}, {144, 237}, {145, 0}, {146, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DirectInputKeyboard::ScanCodeOfValue(c.value), c.scan) << c.value;
    // The way back is not a plain inverse: 145 and 146 both give scan code 0, but 0 gives 146. A
    // scan code without a value, such as 85, gives 0.
    EXPECT_EQ(DirectInputKeyboard::ValueOfScanCode(0), 146u);
    EXPECT_EQ(DirectInputKeyboard::ValueOfScanCode(237), 144u);
    EXPECT_EQ(DirectInputKeyboard::ValueOfScanCode(85), 0u);
}

namespace
{
// The headless back end, noting on which thread it was started and stopped.
class ThreadNotingInput final : public PlatformInputBackend
{
public:
    explicit ThreadNotingInput(PlatformInputBackend* inner) : m_inner(inner) {}
    const char* Name() const override { return "thread-noting"; }
    bool Start() override
    {
        startedOnWindowThread.store(IsWindowThread() ? 1 : 0);
        return m_inner->Start();
    }
    void Stop() override
    {
        stoppedOnWindowThread.store(IsWindowThread() ? 1 : 0);
        m_inner->Stop();
    }
    uint32_t EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity) override { return m_inner->EnumerateDevices(out, capacity); }
    bool OpenDevice(uint64_t id, uint32_t bufferSize) override { return m_inner->OpenDevice(id, bufferSize); }
    void CloseDevice(uint64_t id) override { m_inner->CloseDevice(id); }
    int32_t Acquire(uint64_t id) override { return m_inner->Acquire(id); }
    void Unacquire(uint64_t id) override { m_inner->Unacquire(id); }
    int32_t ReadEvents(uint64_t id, PlatformInputEvent* out, uint32_t capacity, uint32_t* count) override
    {
        return m_inner->ReadEvents(id, out, capacity, count);
    }
    bool GetPadState(uint32_t slot, PlatformPadState* out) override { return m_inner->GetPadState(slot, out); }
    void SetPadVibration(uint32_t slot, uint16_t low, uint16_t high) override { m_inner->SetPadVibration(slot, low, high); }
    bool MouseButtonsSwapped() override { return m_inner->MouseButtonsSwapped(); }

    // -1 means not called yet, 1 called on the window thread, 0 called on another. Atomic because
    // in the last case the store comes from that other thread.
    std::atomic<int> startedOnWindowThread{-1};
    std::atomic<int> stoppedOnWindowThread{-1};

private:
    // Borrowed: the wrapper never deletes it, so it must outlive the wrapper.
    PlatformInputBackend* m_inner;
};

class InputBackEndThreads : public WindowSystemFixture
{
};
}  // namespace

// SDL's event pump on the window thread reads the joysticks, so their start and stop happen
// there too even when the game thread makes and ends the input manager (a stop elsewhere
// destroyed a lock the pump was waiting on, and the program hung at quit).
TEST_F(InputBackEndThreads, StartAndStopRunOnTheWindowThreadWhenTheGameThreadMakesTheManager)
{
    ThreadNotingInput backend(PlatformInput::Headless());
    // The new back end is a local of this test, so the previous one has to be put back before the
    // test returns.
    PlatformInputBackend* previous = PlatformInput::Set(&backend);
    std::atomic<bool> done{false};
    bool created = false;
    std::thread game([&] {
        created = InputDeviceManager::Create();
        InputDeviceManager::Destroy();
        done.store(true);
    });
    // The start and stop are carried out on this thread while it pumps. Joining right away would
    // end the pumping with the game thread still needing it.
    while (!done.load())
        PumpWindowMessagesOnce();
    game.join();
    PlatformInput::Set(previous);
    EXPECT_TRUE(created);
    EXPECT_EQ(backend.startedOnWindowThread.load(), 1);
    EXPECT_EQ(backend.stoppedOnWindowThread.load(), 1);
}
