// A world's cursor service: the mouse position in view coordinates (0 to 1 across the client area),
// moving the cursor, and the mouse focus shared by a few claimants (the interface, the scripts).
// One per world; found in the world's service table by its own type id. Game thread only.
#pragma once

#include "interface/input/Pointer.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class CursorListener
{
public:
    virtual bool OnCursorNotification() = 0;

protected:
    ~CursorListener() = default;
};

class CursorService : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr uint32_t kClaimantCount = 4;
    static constexpr int32_t kNoClaimant = -1;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // False when there is no position to give (no window, the cursor cannot be read).
    virtual bool GetPositionUV(float& u, float& v) = 0;
    // Scales by the client size and moves the system cursor there.
    virtual void SetPositionUV(float u, float v) = 0;

    virtual ~CursorService() = default;
    // Stores the listener in the claimant's slot; the first claimant with a listener takes the
    // focus while nobody holds it.
    virtual void AddListener(uint32_t claimant, CursorListener* listener);
    virtual void RemoveListener(uint32_t claimant);
    CursorListener* Listener(uint32_t claimant) const { return claimant < kClaimantCount ? m_listeners[claimant] : nullptr; }
    virtual bool HasFocus(uint32_t claimant) const { return m_focusOwner == int32_t(claimant); }
    void SetFocusOwner(int32_t claimant) { m_focusOwner = claimant; }
    int32_t FocusOwner() const { return m_focusOwner; }
    // The claimant is not used: the count is shared.
    virtual void RetainFocus(uint32_t) { ++m_focusRetain; }
    virtual void RelinquishFocus(uint32_t) { --m_focusRetain; }
    int32_t FocusRetainCount() const { return m_focusRetain; }

private:
    CursorListener* m_listeners[kClaimantCount] = {};
    int32_t m_focusOwner = kNoClaimant;
    int32_t m_focusRetain = 0;
};

// The service over the input system's pointer when it is given one: positions are the pointer's,
// claimants 0 and 1 are its claim slots (offered the pointer each frame through their listeners),
// the focus is its claimant and retaining it locks the claim. Without a pointer it reads and moves
// the window layer's cursor over the main window's client area itself (the headless back end's
// virtual cursor, or the real one under KESTRO_WINDOW=sdl). The pointer must outlive the service.
class WindowCursorService final : public CursorService
{
public:
    explicit WindowCursorService(Pointer* pointer = nullptr);
    ~WindowCursorService() override;
    WindowCursorService(const WindowCursorService&) = delete;
    WindowCursorService& operator=(const WindowCursorService&) = delete;

    bool GetPositionUV(float& u, float& v) override;
    void SetPositionUV(float u, float v) override;
    void AddListener(uint32_t claimant, CursorListener* listener) override;
    void RemoveListener(uint32_t claimant) override;
    bool HasFocus(uint32_t claimant) const override;
    void RetainFocus(uint32_t claimant) override;
    void RelinquishFocus(uint32_t claimant) override;

private:
    // A claimant's listener as the pointer's claim handler: it takes the pointer when the
    // listener answers true.
    struct ListenerClaim final : PointerClaimHandler
    {
        bool Offer(float, float) override { return listener && listener->OnCursorNotification(); }
        CursorListener* listener = nullptr;
    };

    Pointer* m_pointer;
    ListenerClaim m_claims[2];
};
