// The input and interface layer's input manager as the shell drives it: made by start-up with its
// start flag, told the screen size once the start-up content is in, updated once per frame on the
// game thread. The layer's own evaluation comes with that layer; until then this keeps what the
// shell hands it.
#pragma once

#include <cstdint>

class InputManager
{
public:
    explicit InputManager(bool flag) : m_flag(flag) {}
    virtual ~InputManager() = default;
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    void SetScreenSize(float width, float height)
    {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    // Once per frame, after the input devices have been polled.
    virtual void Update() { ++m_updates; }

    bool Flag() const { return m_flag; }
    float ScreenWidth() const { return m_screenWidth; }
    float ScreenHeight() const { return m_screenHeight; }
    uint64_t Updates() const { return m_updates; }

private:
    bool m_flag;
    float m_screenWidth = 0.0f;
    float m_screenHeight = 0.0f;
    uint64_t m_updates = 0;
};
