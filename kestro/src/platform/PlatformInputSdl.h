// SDL2 input back end: game controllers fill the four player slots, other joysticks are further
// pads, and the system keyboard and mouse are read from the SDL events the window thread takes.
// Events are queued per device under the back end's lock and taken by the game thread.
#pragma once

#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/RuntimeAllocator.h"

#include <deque>
#include <mutex>

union SDL_Event;
struct _SDL_GameController;
struct _SDL_Joystick;

class PlatformInputSdl final : public PlatformInputBackend
{
public:
    static constexpr uint64_t kMouseId = 1;
    static constexpr uint64_t kKeyboardId = 2;
    static constexpr uint32_t kQueueLimit = 1024;

    const char* Name() const override { return "sdl"; }
    bool Start() override;
    void Stop() override;
    uint32_t EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity) override;
    bool OpenDevice(uint64_t id, uint32_t bufferSize) override;
    void CloseDevice(uint64_t id) override;
    int32_t Acquire(uint64_t id) override;
    void Unacquire(uint64_t id) override;
    int32_t ReadEvents(uint64_t id, PlatformInputEvent* out, uint32_t capacity, uint32_t* count) override;
    bool GetPadState(uint32_t slot, PlatformPadState* out) override;
    void SetPadVibration(uint32_t slot, uint16_t low, uint16_t high) override;
    bool MouseButtonsSwapped() override { return false; }

    // The joystick events of an SDL joystick in joystick-state offsets (axes -1000..1000,
    // sliders 0..1000, hats in hundredths of a degree or 0xFFFFFFFF centred, buttons 0x80).
    static bool TranslateJoystickEvent(const SDL_Event& event, uint32_t* offset, uint32_t* data);

private:
    struct Device
    {
        uint64_t id = 0;
        int32_t instance = -1;  // SDL joystick instance for pads
        _SDL_Joystick* joystick = nullptr;
        bool open = false;
        bool acquired = false;
        std::deque<PlatformInputEvent, RuntimeAllocator<PlatformInputEvent>> events;
    };
    static void Observe(const SDL_Event& event);
    Device* Find(uint64_t id);
    Device* FindInstance(int32_t instance);
    void Push(Device* d, uint32_t offset, uint32_t data);

    std::mutex m_mutex;
    bool m_started = false;
    RuntimeVector<Device> m_devices;
    _SDL_GameController* m_pads[4] = {};
};
