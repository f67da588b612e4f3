// The input back end: pads in the four player slots, further joysticks, the system mouse and
// keyboard, behind one interface. Devices hand out buffered events in the record layout the
// engine's devices read (offset into the device's data format, data, time, sequence); pads in
// the player slots are read as one state per poll.
#pragma once

#include <cstddef>
#include <cstdint>

// One buffered device event (24 bytes).
struct PlatformInputEvent
{
    uint32_t offset = 0;
    uint32_t data = 0;
    uint32_t timeStamp = 0;
    uint32_t sequence = 0;
    uint64_t appData = 0;
};
static_assert(sizeof(PlatformInputEvent) == 24, "event records keep their 24-byte layout");

// The polled state of a pad in a player slot: button bits as the pads report them, signed
// 16-bit sticks (Y positive up) and 8-bit triggers.
struct PlatformPadState
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// Device types in the low byte of the original type codes.
constexpr uint32_t kPlatformInputTypeMouse = 0x12;
constexpr uint32_t kPlatformInputTypeKeyboard = 0x13;
constexpr uint32_t kPlatformInputTypeJoystick = 0x14;
constexpr uint32_t kPlatformInputTypeGamepad = 0x15;

struct PlatformInputDeviceInfo
{
    uint64_t id = 0;
    uint32_t type = 0;
    // Product id in the high 16 bits, vendor id in the low 16 bits.
    uint32_t productVendor = 0;
    bool systemMouse = false;
    bool systemKeyboard = false;
    // The device also serves a player slot (it must not appear twice).
    bool playerSlotDevice = false;
    char instanceName[260] = {};
    char productName[260] = {};
};

// Result codes with the values the engine compares against.
constexpr int32_t kPlatformInputOk = 0;
constexpr int32_t kPlatformInputNotAcquired = int32_t(0x8007000C);
constexpr int32_t kPlatformInputLost = int32_t(0x8007001E);
constexpr int32_t kPlatformInputFailed = int32_t(0x80004005);

class PlatformInputBackend
{
public:
    virtual ~PlatformInputBackend() = default;
    virtual const char* Name() const = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    // Devices other than the player-slot pads; returns how many there are.
    virtual uint32_t EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity) = 0;
    // Creation with a buffer of `bufferSize` events; false when the device cannot be opened.
    virtual bool OpenDevice(uint64_t id, uint32_t bufferSize) = 0;
    virtual void CloseDevice(uint64_t id) = 0;
    virtual int32_t Acquire(uint64_t id) = 0;
    virtual void Unacquire(uint64_t id) = 0;
    // Takes up to `capacity` buffered events, oldest first; a failure code leaves `*count` 0.
    virtual int32_t ReadEvents(uint64_t id, PlatformInputEvent* out, uint32_t capacity, uint32_t* count) = 0;

    // Player slots 0-3. False while no pad is connected there.
    virtual bool GetPadState(uint32_t slot, PlatformPadState* out) = 0;
    virtual void SetPadVibration(uint32_t slot, uint16_t low, uint16_t high) = 0;
    // Mouse buttons reported swapped by the system.
    virtual bool MouseButtonsSwapped() = 0;
};

class PlatformInputHeadless;

namespace PlatformInput
{
// The back end of the process, chosen on first use with the window back end: KESTRO_WINDOW=sdl
// gives SDL2 (headless when SDL2 cannot start); anything else gives headless.
PlatformInputBackend* Get();
// Replaces the back end (tests); returns the previous one.
PlatformInputBackend* Set(PlatformInputBackend* backend);
PlatformInputHeadless* Headless();
}  // namespace PlatformInput
