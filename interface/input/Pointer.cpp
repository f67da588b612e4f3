// Pointer coordinates, cursor moves and the per-frame claim.
#include "interface/input/Pointer.h"

#include "interface/input/PointerWindowSource.h"

// Update stores the source's cursor pixels and wheel, then offers the pointer to the slots in
// order. The getters build on each other, from stored pixels to window fractions to centred
// coordinates. SetPositionUV moves only the system cursor, so the getters follow once a later
// Update reads it back.
bool Pointer::GetPixelPosition(int32_t& x, int32_t& y)
{
    x = m_x;
    y = m_y;
    return true;
}

bool Pointer::GetPositionUV(float& u, float& v)
{
    int32_t x = 0, y = 0;
    if (!GetPixelPosition(x, y))
        return false;
    uint16_t width = 0, height = 0;
    if (m_source)
        m_source->GetClientSize(width, height);
    // A client of no size has no positions on it.
    u = width ? static_cast<float>(x) / static_cast<float>(width) : 0.0f;
    v = height ? static_cast<float>(y) / static_cast<float>(height) : 0.0f;
    return true;
}

bool Pointer::GetPositionNDC(float& x, float& y)
{
    float u = 0.0f, v = 0.0f;
    if (!GetPositionUV(u, v))
        return false;
    // A quarter across, u = 0.25, gives x = -0.5; v is negated because pixels grow downwards.
    x = 2.0f * u - 1.0f;
    y = -(2.0f * v - 1.0f);
    return true;
}

void Pointer::SetPositionUV(float u, float v)
{
    if (!m_source)
        return;
    uint16_t width = 0, height = 0;
    m_source->GetClientSize(width, height);
    int32_t x = static_cast<int32_t>(static_cast<float>(width) * u);
    int32_t y = static_cast<int32_t>(static_cast<float>(height) * v);
    m_source->ClientToScreen(x, y);
    m_source->MoveCursor(x, y);
}

int32_t Pointer::SetClaimant(int32_t slot, PointerClaimHandler* handler)
{
    // Other slots are ignored, yet the number is still returned.
    if (slot >= 0 && slot < 2)
        m_handlers[slot] = handler;
    return slot;
}

int32_t Pointer::ClearClaimant(int32_t slot)
{
    return SetClaimant(slot, nullptr);
}

void Pointer::Update()
{
    if (m_source)
    {
        int32_t x = 0, y = 0;
        // A failed read keeps the last known position.
        if (m_source->GetCursorPixels(x, y))
            m_x = x, m_y = y;
        m_wheel = m_source->GetFrameWheel();
    }
    // A lock lapses once its claimant has no handler. The kNoClaimant test must come first, as
    // that value lies past the end of m_handlers.
    if (m_claimant == kNoClaimant || !m_handlers[m_claimant])
        m_claimLock = 0;
    // Under a lock the claimant stays and no handler is offered the pointer.
    if (m_claimLock > 0)
        return;
    float u = 0.0f, v = 0.0f;
    GetPositionUV(u, v);
    m_claimant = 0;
    for (int32_t slot = 0; slot < 2; ++slot)
        if (m_handlers[slot] && m_handlers[slot]->Offer(u, v))
        {
            m_claimant = slot;
            return;
        }
    m_claimant = kNoClaimant;
}
