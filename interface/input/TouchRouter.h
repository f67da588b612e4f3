// Distributes the device layer's touches among five handler slots in order of precedence: a new
// touch is offered slot by slot, a refusal is final for that touch and slot, and a handler that
// takes a touch owns it until the touch ends or is passed on. Frame thread.
#pragma once

#include <cstdint>

struct TouchPoint
{
    int32_t id = -1;
    float u = 0.0f;
    float v = 0.0f;
};

class TouchHandler
{
public:
    virtual bool Offer(const TouchPoint& touch) = 0;

protected:
    ~TouchHandler() = default;
};

class TouchRouter
{
public:
    static constexpr uint32_t kSlots = 5;
    static constexpr uint32_t kMaxTouches = 16;

    virtual void SetHandler(uint32_t slot, TouchHandler* handler);
    virtual void ClearHandler(uint32_t slot) { SetHandler(slot, nullptr); }
    virtual bool IsTouchAvailable() const { return m_touchAvailable; }
    virtual uint64_t GetTouchCount(uint32_t slot) const { return slot < kSlots ? m_records[slot].count : 0; }
    virtual const TouchPoint* GetTouches(uint32_t slot) const { return slot < kSlots ? m_records[slot].touches : nullptr; }
    // The touch moves on to the next slot, offered there at the next Update.
    virtual void PassOn(int32_t id);
    virtual ~TouchRouter() = default;

    // This frame's touches in the device layer's order; beyond kMaxTouches are ignored. The
    // desktop device layer reports none (available false).
    void Update(bool available, const TouchPoint* touches, uint64_t count);
    // The display size, in pixels, by which touch positions become window positions; told by the
    // shell once the start-up content is in (the main window's client, else the back buffer).
    void SetScreenSize(float width, float height)
    {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    float ScreenWidth() const { return m_screenWidth; }
    float ScreenHeight() const { return m_screenHeight; }

private:
    struct Record
    {
        TouchPoint touches[kMaxTouches];
        uint64_t count = 0;
        TouchHandler* handler = nullptr;
    };
    struct Tracked
    {
        int32_t id = -1;
        int32_t slot = 0;
        bool asked = false;
    };
    Record m_records[kSlots];
    Tracked m_tracked[kMaxTouches];
    uint64_t m_trackedCount = 0;
    bool m_touchAvailable = false;
    float m_screenWidth = 0.0f;
    float m_screenHeight = 0.0f;
};
