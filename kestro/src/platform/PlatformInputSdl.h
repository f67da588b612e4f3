// SDL2 input back end: game controllers fill the four player slots, other joysticks are further
// pads, and the system keyboard and mouse are read from the SDL events the window thread takes.
// Events are queued per device under the back end's lock and taken by the game thread.
#pragma once

#include "kestro/src/platform/PlatformInputQueues.h"

union SDL_Event;
struct _SDL_GameController;

class PlatformInputSdl final : public PlatformInputQueues
{
public:
    static constexpr uint64_t kMouseId = 1;
    static constexpr uint64_t kKeyboardId = 2;

    const char* Name() const override { return "sdl"; }
    bool Start() override;
    void Stop() override;
    uint32_t EnumerateDevices(PlatformInputDeviceInfo* out, uint32_t capacity) override;
    bool OpenDevice(uint64_t id, uint32_t bufferSize) override;
    bool GetPadState(uint32_t slot, PlatformPadState* out) override;
    void SetPadVibration(uint32_t slot, uint16_t low, uint16_t high) override;
    bool MouseButtonsSwapped() override { return false; }

    // The joystick events of an SDL joystick in joystick-state offsets (axes -1000..1000,
    // sliders 0..1000, hats in hundredths of a degree or 0xFFFFFFFF centred, buttons 0x80).
    static bool TranslateJoystickEvent(const SDL_Event& event, uint32_t* offset, uint32_t* data);

private:
    static void Observe(const SDL_Event& event);
    Device* FindInstance(int32_t instance);

    bool m_started = false;
    _SDL_GameController* m_pads[4] = {};
};
