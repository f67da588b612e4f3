// The SDL2 back ends under SDL's dummy video driver: a virtual SDL game controller and pushed
// SDL key events reach the same values and codes as the headless devices.
#include "core/window/WindowTestFixture.h"
#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/core/input/Win32InputDeviceManager.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformInputSdl.h"
#include "kestro/src/platform/PlatformWindowSdl.h"
#include "kestro/src/platform/SdlLibrary.h"

#include <cstdlib>
#include <vector>

namespace
{
class SdlInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL reads these when it starts its video and audio, so they are set before anything
        // opens a window; the dummy drivers need no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        RegisterWindowThread();
        // Both back ends go in before the window system starts, and the returned ones are kept so
        // that TearDown() can restore them.
        previousWindow = PlatformWindow::Set(&windows);
        previousInput = PlatformInput::Set(&input);
        ASSERT_TRUE(fWindowSystem::Init());
        fWindowDesc d;
        d.title = fStringA("OrvaneApp");
        d.width = 320;
        d.height = 240;
        d.monitor = fWindowSystem::PrimaryMonitor();
        int32_t result = 0;
        main = fWindow::Create(d, &result);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(InputDeviceManager::Create());
        manager = static_cast<Win32InputDeviceManager*>(InputDeviceManager::Get());
        windowId = fSdl().SDL_GetWindowID(static_cast<SDL_Window*>(main->handle));
        // The focus gain is pushed by hand, because the manager takes keyboard input only while
        // its window has focus. Pump() delivers it before the first Frame().
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.windowID = windowId;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        fSdl().SDL_PushEvent(&focus);
        Pump();
    }
    void TearDown() override
    {
        // The joystick is closed before its virtual device is detached, and both before the
        // manager goes.
        if (joystick)
            fSdl().SDL_JoystickClose(joystick);
        // -1 means nothing was attached; 0 is a valid index.
        if (virtualIndex >= 0)
            fSdl().SDL_JoystickDetachVirtual(virtualIndex);
        InputDeviceManager::Destroy();
        fWindowSystem::Shutdown();
        fThreadMessages::DestroyQueue();
        // Restored last, since the shutdown above still works through the back ends held by this
        // fixture.
        PlatformWindow::Set(previousWindow);
        PlatformInput::Set(previousInput);
    }
    // Runs until a call finds nothing left to handle.
    static void Pump()
    {
        while (PumpWindowMessagesOnce())
        {
        }
    }
    // Pumping first brings pushed events to the back end, so that the update in the same frame
    // already sees them.
    void Frame()
    {
        Pump();
        manager->FrameUpdate(1.0f / 30.0f);
    }
    // SDL copies the event into its queue, so a local one is enough.
    void PushKey(uint32_t type, SDL_Scancode code)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId;
        e.key.keysym.scancode = code;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        fSdl().SDL_PushEvent(&e);
    }

    PlatformWindowSdl windows;
    PlatformInputSdl input;
    PlatformWindowBackend* previousWindow = nullptr;
    PlatformInputBackend* previousInput = nullptr;
    fWindow* main = nullptr;
    Win32InputDeviceManager* manager = nullptr;
    uint32_t windowId = 0;
    int virtualIndex = -1;
    SDL_Joystick* joystick = nullptr;
};
}  // namespace

TEST_F(SdlInputTest, PushedKeysReachTheKeyboardValuesAndTypedCodes)
{
    manager->EnumerateDevices();
    InputTextListener listener;
    listener.Register();
    Frame();  // acquires; the first batch is dropped
    const InputControlId s = InputIds::kKindKeyboard | InputIds::kSlotKeyboard | DirectInputKeyboard::ValueOfScanCode(0x1F);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_S);
    // The zeroed event also ends the text after its one character.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowId;
    text.text.text[0] = 's';
    fSdl().SDL_PushEvent(&text);
    // The 's' comes from the text event and Enter from the key press. The S key press gives no
    // code of its own, or the list would hold two entries for it.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(manager->GetValue(s), 1.0f);
    std::vector<uint32_t> codes;
    for (uint32_t code = 0; listener.Read(&code);)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{'s', InputCodes::kEnter}));
    PushKey(SDL_KEYUP, SDL_SCANCODE_S);
    Frame();
    EXPECT_EQ(manager->GetValue(s), 0.0f);
}

TEST_F(SdlInputTest, AVirtualGameControllerIsThePadOfTheFirstSlot)
{
    // Six axes, fifteen buttons and no hats. The result is a device index, or negative on failure.
    virtualIndex = fSdl().SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(virtualIndex, 0) << fSdl().SDL_GetError();
    joystick = fSdl().SDL_JoystickOpen(virtualIndex);
    ASSERT_NE(joystick, nullptr);
    ASSERT_TRUE(fSdl().SDL_IsGameController(virtualIndex));
    manager->EnumerateDevices();
    EXPECT_EQ(manager->DirectInputPadCount(), 0u);  // a controller is never a further pad too
    // These calls only store the virtual state; SDL_JoystickUpdate() applies it, and Frame() then
    // carries it to the manager.
    fSdl().SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    fSdl().SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    fSdl().SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL's up
    fSdl().SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    fSdl().SDL_JoystickUpdate();
    Frame();
    const InputControlId pad = InputIds::kKindXInputPad | InputIds::PadSlot(1);
    EXPECT_EQ(manager->GetValue(pad | 10), 1.0f);  // A
    EXPECT_EQ(manager->GetValue(pad | 14), 1.0f);
    EXPECT_EQ(manager->GetValue(pad | 15), 1.0f);  // Y positive up
    EXPECT_EQ(manager->GetValue(pad | 19), 1.0f);
    EXPECT_EQ(manager->GetValue(pad | 20), 0.0f);
}

TEST(SdlJoystickEvents, JoystickEventsUseTheJoystickStateLayout)
{
    struct Case
    {
        SDL_Event event;
        uint32_t offset, data;
    };
    auto axis = [](uint8_t a, int16_t v) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.axis = a;
        e.jaxis.value = v;
        return e;
    };
    auto hat = [](uint8_t h, uint8_t v) {
        SDL_Event e{};
        e.type = SDL_JOYHATMOTION;
        e.jhat.hat = h;
        e.jhat.value = v;
        return e;
    };
    SDL_Event button{};
    button.type = SDL_JOYBUTTONDOWN;
    button.jbutton.button = 3;
    // Each axis and hat takes four bytes, with hats from offset 32 and buttons from 48: hat 1 is
    // at 36, button 3 at 51. At -32768 axis 1 gives -1000 but axis 6 gives 0, because a slider
    // runs from 0 to 1000. Up-right is 4500, 45 degrees in hundredths, and a centred hat sets all
    // bits.
    const Case cases[] = {
        {axis(0, 32767), 0, 1000},
        {axis(1, -32768), 4, uint32_t(-1000)},
        {axis(6, -32768), 24, 0},
        {axis(7, 32767), 28, 1000},
        {hat(1, SDL_HAT_RIGHTUP), 36, 4500},
        {hat(0, SDL_HAT_CENTERED), 32, 0xFFFFFFFFu},
        {button, 51, 0x80},
    };
    for (const Case& c : cases)
    {
        uint32_t offset = 0, data = 0;
        ASSERT_TRUE(PlatformInputSdl::TranslateJoystickEvent(c.event, &offset, &data));
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(data, c.data);
    }
}
