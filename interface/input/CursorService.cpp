// The shared part of the cursor service and the window-backed service.
#include "interface/input/CursorService.h"

#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"

const uint32_t CursorService::kServiceTypeId = fTakeWorldServiceTypeId();

void CursorService::AddListener(uint32_t claimant, CursorListener* listener)
{
    if (claimant >= kClaimantCount)
        return;
    m_listeners[claimant] = listener;
    if (listener && m_focusOwner == kNoClaimant)
        m_focusOwner = int32_t(claimant);
}

void CursorService::RemoveListener(uint32_t claimant)
{
    if (claimant >= kClaimantCount)
        return;
    m_listeners[claimant] = nullptr;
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
    return width > 0 && height > 0;
}

// A view coordinate scaled to pixels, kept inside a range a pixel position can hold (a script may
// pass any number).
int32_t ToPixel(float uv, int32_t size)
{
    const float p = uv * float(size);
    if (!(p > -1.0e6f))
        return p != p ? 0 : -1000000;
    return p < 1.0e6f ? int32_t(p) : 1000000;
}
} // namespace

bool WindowCursorService::GetPositionUV(float& u, float& v)
{
    void* handle;
    int32_t width, height;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend || !MainClientArea(handle, width, height))
        return false;
    int32_t x = 0, y = 0, originX = 0, originY = 0;
    if (!backend->GetCursorPos(&x, &y) || !backend->ClientToScreen(handle, &originX, &originY))
        return false;
    u = float(x - originX) / float(width);
    v = float(y - originY) / float(height);
    return true;
}

void WindowCursorService::SetPositionUV(float u, float v)
{
    void* handle;
    int32_t width, height;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend || !MainClientArea(handle, width, height))
        return;
    int32_t x = ToPixel(u, width), y = ToPixel(v, height);
    if (backend->ClientToScreen(handle, &x, &y))
        backend->SetCursorPos(x, y);
}
