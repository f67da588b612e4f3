// SDL2 input back end (KESTRO_WINDOW=sdl), chosen beside the SDL2 window back end.
#include "kestro/src/platform/PlatformInputSdl.h"

#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/SdlEventTranslation.h"
#include "kestro/src/platform/SdlLibrary.h"
#include "kestro/src/platform/SdlKeyTables.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The started back end. Observe is static and gets no object from SDL's side, so it finds its
// instance here; Start sets it and Stop clears it.
PlatformInputSdl* g_input = nullptr;

// SDL game-controller buttons to the pad button bits, in the pad's own order.
constexpr struct
{
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},      {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL's stick Y grows downwards and the pad's upwards. -32768 has no positive counterpart in 16
// bits, so it becomes 32767 instead of wrapping.
int16_t FlipY(int16_t v)
{
    return v == -32768 ? int16_t(32767) : int16_t(-v);
}

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// read as released.
uint8_t Trigger(int16_t v)
{
    return v <= 0 ? 0 : uint8_t(int32_t(v) * 255 / 32767);
}
}  // namespace

// Returns null unless the window back end is SDL too, because keyboard and mouse input comes from
// the events that window takes.
PlatformInputBackend* fChooseSdlInputBackend()
{
    if (std::strcmp(PlatformWindow::Get()->Name(), "sdl") != 0)
        return nullptr;
    // Built in static storage and never destroyed, so no destructor runs at process exit. The
    // static pointer makes the construction happen once, on the first call that gets this far.
    alignas(PlatformInputSdl) static unsigned char s_storage[sizeof(PlatformInputSdl)];
    static PlatformInputSdl* s_sdl = new (s_storage) PlatformInputSdl;
    return s_sdl;
}

bool PlatformInputSdl::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started)
        return true;
    if (!fSdlLibrary::Get())
        return false;
    // Without this hint SDL withholds joystick events while the application has no focus. It is
    // set before the subsystems start.
    fSdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!fSdlStartSubsystems(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK))
        return false;
    m_started = true;
    m_devices.clear();
    // These two records need only an id: they give Find something to return for keyboard and mouse
    // events. Their handle stays null, which keeps them out of FindInstance and of the closing
    // loop in Stop.
    Device mouse;
    mouse.info.id = kMouseId;
    Device keyboard;
    keyboard.info.id = kKeyboardId;
    m_devices.push_back(mouse);
    m_devices.push_back(keyboard);
    g_input = this;
    fSetSdlEventObserver(&PlatformInputSdl::Observe);
    return true;
}

void PlatformInputSdl::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started)
        return;
    // Teardown runs in reverse: the event source is detached first, then the controllers and
    // joysticks are closed, and only then do the subsystems that own them stop.
    fSetSdlEventObserver(nullptr);
    g_input = nullptr;
    for (SDL_GameController*& c : m_pads)
    {
        if (c)
            fSdl().SDL_GameControllerClose(c);
        c = nullptr;
    }
    for (Device& d : m_devices)
        if (d.handle)
            fSdl().SDL_JoystickClose(static_cast<SDL_Joystick*>(d.handle));
    m_devices.clear();
    fSdlStopSubsystems(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    m_started = false;
}

// Matches opened joysticks only, since a record without a handle is passed over. Null for an
// unknown instance, which Push accepts and ignores.
PlatformInputSdl::Device* PlatformInputSdl::FindInstance(int32_t instance)
{
    for (Device& d : m_devices)
        if (d.handle && d.instance == instance)
            return &d;
    return nullptr;
}

// Returns the number of devices found, which may exceed capacity; only the first capacity entries
// are written. It also has lasting effects: it opens game controllers into free player slots and
// adds the joystick records that OpenDevice looks up.
uint32_t PlatformInputSdl::EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started)
        return 0;
    uint32_t n = 0;
    auto add = [&](const PlatformInputDeviceInfo& info) {
        if (n < capacity)
            out[n] = info;
        ++n;
    };
    PlatformInputDeviceInfo mouse;
    mouse.id = kMouseId;
    mouse.type = kPlatformInputTypeMouse;
    mouse.systemMouse = true;
    std::strcpy(mouse.instanceName, "Mouse");
    std::strcpy(mouse.productName, "Mouse");
    add(mouse);
    PlatformInputDeviceInfo keyboard;
    keyboard.id = kKeyboardId;
    keyboard.type = kPlatformInputTypeKeyboard;
    keyboard.systemKeyboard = true;
    std::strcpy(keyboard.instanceName, "Keyboard");
    std::strcpy(keyboard.productName, "Keyboard");
    add(keyboard);
    // Lets SDL notice devices plugged in or removed before they are counted.
    fSdl().SDL_JoystickUpdate();
    uint32_t slot = 0;
    for (int i = 0; i < fSdl().SDL_NumJoysticks(); ++i)
    {
        PlatformInputDeviceInfo info;
        const char* name = fSdl().SDL_JoystickNameForIndex(i);
        std::snprintf(info.instanceName, sizeof(info.instanceName), "%s", name ? name : "Joystick");
        std::snprintf(info.productName, sizeof(info.productName), "%s", name ? name : "Joystick");
        // Product in the high half, vendor in the low: product 0x1234 and vendor 0xABCD give
        // 0x1234ABCD.
        info.productVendor = uint32_t(fSdl().SDL_JoystickGetDeviceProduct(i)) << 16 | fSdl().SDL_JoystickGetDeviceVendor(i);
        const int32_t instance = fSdl().SDL_JoystickGetDeviceInstanceID(i);
        // Starting at 100 keeps joystick ids clear of the mouse (1) and keyboard (2): instance 3
        // becomes id 103. The instance id is used because the index i can shift when devices come
        // and go.
        info.id = 100 + uint64_t(uint32_t(instance));
        // Game controllers are the player-slot pads; they never appear twice.
        if (fSdl().SDL_IsGameController(i))
        {
            info.type = kPlatformInputTypeGamepad;
            info.playerSlotDevice = true;
            bool present = false;
            // A controller that already holds a slot keeps it and is not opened again.
            for (SDL_GameController* c : m_pads)
                present |= c && fSdl().SDL_JoystickInstanceID(fSdl().SDL_GameControllerGetJoystick(c)) == instance;
            // The slot cursor carries over from one controller to the next, so it moves on to the
            // first empty slot. With all four taken, a further controller is still listed but gets
            // no slot.
            while (!present && slot < 4 && m_pads[slot])
                ++slot;
            if (!present && slot < 4)
                m_pads[slot] = fSdl().SDL_GameControllerOpen(i);
        }
        else
        {
            info.type = kPlatformInputTypeJoystick;
            // An existing record is kept, so enumerating again does not lose its handle, open
            // state or queued events. Game controllers get no record, so OpenDevice returns false
            // for them.
            if (!Find(info.id))
            {
                Device d;
                d.info = info;
                d.instance = instance;
                m_devices.push_back(d);
            }
        }
        add(info);
    }
    return n;
}

// The buffer size is ignored; queues are bounded by kQueueLimit. A joystick must have been
// enumerated first, or Find has no record of it. CloseDevice leaves the handle in place, so
// opening again reuses it.
bool PlatformInputSdl::OpenDevice(uint64_t id, uint32_t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device* d = Find(id);
    if (!d)
        return false;
    if (id >= 100 && !d->handle)
    {
        // SDL opens by index, so the current index is looked up from the stored instance id.
        for (int i = 0; i < fSdl().SDL_NumJoysticks() && !d->handle; ++i)
            if (fSdl().SDL_JoystickGetDeviceInstanceID(i) == d->instance)
                d->handle = fSdl().SDL_JoystickOpen(i);
        if (!d->handle)
            return false;
    }
    d->open = true;
    return true;
}

// Layout of the offsets: six axes at 0..20, two sliders at 24 and 28, four hats at 32..44, 32
// buttons at 48..79. Returns false, with the outputs untouched, for anything that has no place
// there.
bool PlatformInputSdl::TranslateJoystickEvent(const SDL_Event& event, uint32_t* offset, uint32_t* data)
{
    switch (event.type)
    {
    case SDL_JOYAXISMOTION:
    {
        const int32_t v = event.jaxis.value;
        // Each sign has its own divisor because the range is lopsided: -32768 gives exactly -1000
        // and 32767 exactly 1000. Negative results travel as two's complement in the unsigned
        // data.
        if (event.jaxis.axis < 6)
        {
            *offset = uint32_t(event.jaxis.axis) * 4;
            *data = uint32_t(v >= 0 ? v * 1000 / 32767 : v * 1000 / 32768);
            return true;
        }
        // Axes 6 and 7 are shifted to start at zero: -32768 gives 0, 0 gives 500 and 32767 gives
        // 1000.
        if (event.jaxis.axis < 8)
        {
            *offset = 24 + uint32_t(event.jaxis.axis - 6) * 4;
            *data = uint32_t((v + 32768) * 1000 / 65535);
            return true;
        }
        return false;
    }
    case SDL_JOYHATMOTION:
    {
        if (event.jhat.hat >= 4)
            return false;
        static constexpr struct
        {
            uint8_t hat;
            uint32_t angle;
        } kAngles[] = {{SDL_HAT_UP, 0},         {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
                       {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500},
                       {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500}};
        *offset = 32 + uint32_t(event.jhat.hat) * 4;
        *data = 0xFFFFFFFFu;
        // A value that matches no direction, such as centred, leaves the 0xFFFFFFFF set above.
        for (const auto& a : kAngles)
            if (a.hat == event.jhat.value)
                *data = a.angle;
        return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event.jbutton.button >= 32)
            return false;
        *offset = 48 + event.jbutton.button;
        *data = event.type == SDL_JOYBUTTONDOWN ? 0x80 : 0;
        return true;
    default:
        return false;
    }
}

// Turns one SDL event into at most two queued events. Push drops those for a device that is not
// open, so nothing piles up before OpenDevice.
void PlatformInputSdl::Observe(const SDL_Event& event)
{
    PlatformInputSdl* self = g_input;
    if (!self)
        return;
    std::lock_guard<std::mutex> lock(self->m_mutex);
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat is dropped, so a held key yields one press and one release.
        if (event.key.repeat)
            return;
        // A scan code of 0 means the key has no counterpart, and nothing is queued.
        if (const uint32_t scan = fSdlScancodeToScanCode(event.key.keysym.scancode))
            self->Push(self->Find(kKeyboardId), scan, event.type == SDL_KEYDOWN ? 0x80 : 0, event.key.timestamp);
        return;
    case SDL_MOUSEMOTION:
    {
        Device* mouse = self->Find(kMouseId);
        // Each axis is an event of its own, and an axis that did not move sends none. A move of
        // (3, -2) queues 3 at offset 0 and 0xFFFFFFFE at offset 4.
        if (event.motion.xrel)
            self->Push(mouse, 0, uint32_t(event.motion.xrel));
        if (event.motion.yrel)
            self->Push(mouse, 4, uint32_t(event.motion.yrel));
        return;
    }
    case SDL_MOUSEWHEEL:
        // One wheel notch counts as 120, the Windows unit; scrolling back gives -120.
        if (event.wheel.y)
            self->Push(self->Find(kMouseId), 8, uint32_t(event.wheel.y * 120));
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        uint32_t button;
        // SDL numbers the middle button before the right one; here right is 1 and middle is 2,
        // giving offsets 12 to 15.
        switch (event.button.button)
        {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        case SDL_BUTTON_X1: button = 3; break;
        default: return;
        }
        self->Push(self->Find(kMouseId), 12 + button, event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
        return;
    }
    default:
    {
        uint32_t offset = 0, data = 0;
        if (!TranslateJoystickEvent(event, &offset, &data))
            return;
        // Joystick events carry the instance id at the same place for every kind.
        self->Push(self->FindInstance(event.jaxis.which), offset, data);
        return;
    }
    }
}

// Reads the controller's present state directly, without the event queues. Slots are filled by
// EnumerateDevices, so before that call every slot reads as absent. On false, *out is left as it
// was.
bool PlatformInputSdl::GetPadState(uint32_t slot, PlatformPadState* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot >= 4 || !m_pads[slot] || !fSdl().SDL_GameControllerGetAttached(m_pads[slot]))
        return false;
    SDL_GameController* c = m_pads[slot];
    PlatformPadState s;
    for (const auto& b : kButtons)
        if (fSdl().SDL_GameControllerGetButton(c, b.button))
            s.buttons |= b.bit;
    s.thumbLX = fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.thumbLY = FlipY(fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = FlipY(fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    s.leftTrigger = Trigger(fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = Trigger(fSdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    *out = s;
    return true;
}

void PlatformInputSdl::SetPadVibration(uint32_t slot, uint16_t low, uint16_t high)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The rumble runs for 100 milliseconds, so a longer vibration needs repeated calls.
    if (slot < 4 && m_pads[slot])
        fSdl().SDL_GameControllerRumble(m_pads[slot], low, high, 100);
}
