// The mouse pointer of the frame in pixel, window (0..1) and centred (-1..1) coordinates, the
// system cursor's moves, and the arbitration between two claimants: slot 0 (the interface) is
// offered the pointer first each frame unless slot 1 (the scripts) holds it under a lock.
#pragma once

#include <cstdint>

class PointerWindowSource;

// Offered the pointer each frame with its window position; true takes it.
class PointerClaimHandler
{
public:
    virtual bool Offer(float u, float v) = 0;

protected:
    ~PointerClaimHandler() = default;
};

class Pointer
{
public:
    static constexpr int32_t kNoClaimant = 2;

    virtual ~Pointer() = default;
    virtual bool GetPixelPosition(int32_t& x, int32_t& y);
    virtual bool GetPositionUV(float& u, float& v);
    // u and v truncated onto the client, converted to screen coordinates when there is a window.
    virtual void SetPositionUV(float u, float v);
    // y grows upwards: the top-left corner is (-1, 1).
    virtual bool GetPositionNDC(float& x, float& y);
    virtual float GetWheelDelta() const { return m_wheel; }
    virtual void SetWindow(PointerWindowSource* source) { m_source = source; }
    virtual void Update();
    virtual int32_t SetClaimant(int32_t slot, PointerClaimHandler* handler);
    virtual int32_t ClearClaimant(int32_t slot);
    virtual bool IsClaimant(int32_t slot) const { return m_claimant == slot && slot >= 0 && slot < 2; }
    virtual void LockClaim() { ++m_claimLock; }
    virtual void UnlockClaim() { --m_claimLock; }

    int32_t Claimant() const { return m_claimant; }

private:
    PointerClaimHandler* m_handlers[2] = {};
    int32_t m_claimant = kNoClaimant;
    int32_t m_claimLock = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    float m_wheel = 0.0f;
    PointerWindowSource* m_source = nullptr;
};
