// The shared part of the cursor service and the window-backed service.
#include "interface/input/CursorService.h"

#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"

// Keeps the claimants' listeners, the focus owner and the retain count, and gives or moves the
// mouse position in view coordinates. The window-backed service works in one of two modes fixed at
// construction: through the given pointer, or directly on the window back end. Its listener and
// focus changes run the base version first and then pass the change to the pointer, so the base
// records stay current in both modes.
const uint32_t CursorService::kServiceTypeId = fTakeWorldServiceTypeId();

void CursorService::AddListener(uint32_t claimant, CursorListener* listener)
{
    if (claimant >= kClaimantCount)
        return;
    m_listeners[claimant] = listener;
    // Only a vacant focus is taken, and a null listener does not take it. If claimant 2 registers
    // and then claimant 0, claimant 2 keeps the focus.
    if (listener && m_focusOwner == kNoClaimant)
        m_focusOwner = int32_t(claimant);
}

void CursorService::RemoveListener(uint32_t claimant)
{
    if (claimant >= kClaimantCount)
        return;
    m_listeners[claimant] = nullptr;
    // The focus becomes vacant instead of passing to another registered claimant; a later
    // AddListener or SetFocusOwner fills it.
    if (m_focusOwner == int32_t(claimant))
        m_focusOwner = kNoClaimant;
}

namespace
{
// The main window's handle and client size; false without a window of some size.
bool MainClientArea(void*& handle, int32_t& width, int32_t& height)
{
    fWindow* window = fWindowSystem::GetMainWindow();
    if (!window || !window->handle)
        return false;
    const fWindowDesc desc = fWindow::GetDesc(window);
    handle = window->handle;
    width = desc.width;
    height = desc.height;
    // GetPositionUV divides by both sizes, so a zero size must fail here. The outputs may already
    // be written on failure.
    return width > 0 && height > 0;
}

// A view coordinate scaled to pixels, kept inside a range a pixel position can hold (a script may
// pass any number).
int32_t ToPixel(float uv, int32_t size)
{
    const float p = uv * float(size);
    // Written as a negation so that NaN lands here too and becomes 0. The limits come before the
    // cast because converting an out-of-range float to int is undefined. With a size of 1920, 0.5
    // gives 960 and -0.25 gives -480.
    if (!(p > -1.0e6f))
        return p != p ? 0 : -1000000;
    return p < 1.0e6f ? int32_t(p) : 1000000;
}
} // namespace

WindowCursorService::WindowCursorService(Pointer* pointer) : m_pointer(pointer) {}

WindowCursorService::~WindowCursorService()
{
    // The pointer outlives the world: it must not offer itself to claims that went with it.
    if (m_pointer)
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (m_claims[slot].listener)
                m_pointer->ClearClaimant(int32_t(slot));
}

void WindowCursorService::AddListener(uint32_t claimant, CursorListener* listener)
{
    CursorService::AddListener(claimant, listener);
    // Claimants 2 and 3 have a listener slot in the base but no claim slot on the pointer.
    if (!m_pointer || claimant >= 2)
        return;
    m_claims[claimant].listener = listener;
    if (listener)
        m_pointer->SetClaimant(int32_t(claimant), &m_claims[claimant]);
    else
        m_pointer->ClearClaimant(int32_t(claimant));
}

void WindowCursorService::RemoveListener(uint32_t claimant)
{
    CursorService::RemoveListener(claimant);
    if (!m_pointer || claimant >= 2)
        return;
    m_claims[claimant].listener = nullptr;
    m_pointer->ClearClaimant(int32_t(claimant));
}

bool WindowCursorService::HasFocus(uint32_t claimant) const
{
    // With a pointer the base's focus owner is not consulted, and claimants 2 and 3 never have the
    // focus.
    return m_pointer ? claimant < 2 && m_pointer->IsClaimant(int32_t(claimant)) : CursorService::HasFocus(claimant);
}

void WindowCursorService::RetainFocus(uint32_t claimant)
{
    CursorService::RetainFocus(claimant);
    if (m_pointer)
        m_pointer->LockClaim();
}

void WindowCursorService::RelinquishFocus(uint32_t claimant)
{
    CursorService::RelinquishFocus(claimant);
    if (m_pointer)
        m_pointer->UnlockClaim();
}

bool WindowCursorService::GetPositionUV(float& u, float& v)
{
    if (m_pointer)
        return m_pointer->GetPositionUV(u, v);
    void* handle;
    int32_t width, height;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend || !MainClientArea(handle, width, height))
        return false;
    int32_t x = 0, y = 0, originX = 0, originY = 0;
    if (!backend->GetCursorPos(&x, &y) || !backend->ClientToScreen(handle, &originX, &originY))
        return false;
    // Both points are in screen pixels. With the cursor at 740, the client origin at 100 and a
    // width of 1280, u is 0.5; a cursor outside the client gives values below 0 or above 1.
    u = float(x - originX) / float(width);
    v = float(y - originY) / float(height);
    return true;
}

void WindowCursorService::SetPositionUV(float u, float v)
{
    if (m_pointer)
    {
        // Scripts may pass any number: the pointer is kept on the client.
        const auto onClient = [](float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; };
        m_pointer->SetPositionUV(onClient(u), onClient(v));
        return;
    }
    void* handle;
    int32_t width, height;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend || !MainClientArea(handle, width, height))
        return;
    // ClientToScreen converts in place, so these start as client pixels and end as the screen
    // position SetCursorPos needs.
    int32_t x = ToPixel(u, width), y = ToPixel(v, height);
    if (backend->ClientToScreen(handle, &x, &y))
        backend->SetCursorPos(x, y);
}
