// The soft keyboard ("Win32 Soft Keyboard"): a text-entry object that collects typed codes into
// a caller's UTF-16 buffer until Enter (accepted), Escape or Cancel, and draws itself as a white
// box with the text. Game thread only.
#pragma once

#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputDevice.h"

class InputTextListener;

// A point of the 2D overlay: x, y and the two further components of the overlay's points.
struct InputOverlayPoint
{
    float v[4];
};

// The part of the view layer's 2D overlay batch the soft keyboard draws with.
class InputOverlayDrawer
{
public:
    virtual ~InputOverlayDrawer() = default;
    // The width of the text at the height; 0 without a font.
    virtual float MeasureText(const char* text, float height) = 0;
    virtual void DrawTriangle(const InputOverlayPoint* points, uint32_t colour) = 0;  // three points
    virtual void DrawLine(const InputOverlayPoint& from, const InputOverlayPoint& to, uint32_t colour) = 0;
    virtual void DrawText(const char* text, float height, const InputOverlayPoint& origin, uint32_t colour) = 0;
};

class Win32SoftKeyboard final : public InputValueDevice
{
public:
    Win32SoftKeyboard() : InputValueDevice(0) {}
    ~Win32SoftKeyboard() override;
    const char* GetName() const override { return "Win32 Soft Keyboard"; }
    uint32_t GetKind() const override { return InputIds::kKindSoftKeyboard; }

    // Copies at most capacity - 1 characters of the initial text (0-terminated) and starts entry.
    void Begin(const char16_t* initial, char16_t* buffer, uint32_t capacity);
    // Takes the pending codes; true once when entry has ended, with the accepted flag.
    bool Poll(bool* accepted, int32_t* value);
    void Cancel();
    // Area: width, height and the two further overlay components.
    void Draw(InputOverlayDrawer* drawer, const float* area);

    uint32_t Length() const { return m_length; }

private:
    void End();

    bool m_begun = false;
    bool m_ended = false;
    bool m_accepted = false;
    char16_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    InputTextListener* m_listener = nullptr;
};
