// The main window's display operations.
#include "application/MainDisplayWindow.h"

#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/platform/PlatformWindow.h"

// Answers display queries and applies size, mode and monitor changes for one window that this
// object does not own. Queries pass the window's handle to the back end or read its description;
// without a window they return null, false or 0. Apply edits a copy of the description and hands
// it back on the window thread.
void* MainDisplayWindow::Handle() { return m_window ? m_window->handle : nullptr; }

bool MainDisplayWindow::IsForegroundOrFocus()
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    void* handle = Handle();
    return handle && (backend->GetForegroundWindow() == handle || backend->GetFocus() == handle);
}

void MainDisplayWindow::MinimiseWithoutActivating()
{
    if (void* handle = Handle())
        PlatformWindow::Get()->MinimiseWindow(handle);
}

bool MainDisplayWindow::IsShown() { return m_window && fWindow::GetDesc(m_window).visible != 0; }

bool MainDisplayWindow::GetRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    PlatformRect rect;
    // The outputs are written only after both checks pass, so a false result leaves them
    // untouched.
    if (!Handle() || !PlatformWindow::Get()->GetWindowRect(Handle(), &rect))
        return false;
    left = rect.left;
    top = rect.top;
    right = rect.right;
    bottom = rect.bottom;
    return true;
}

int32_t MainDisplayWindow::MonitorId() { return m_window ? fWindow::GetDesc(m_window).monitor : 0; }

bool MainDisplayWindow::Apply(int32_t width, int32_t height, int32_t mode, int32_t monitor, bool)
{
    if (!m_window)
        return false;
    fWindowDesc desc = fWindow::GetDesc(m_window);
    desc.width = width;
    desc.height = height;
    desc.mode = mode;
    desc.monitor = monitor;
    if (mode == fWindowMode_FullScreen)
    {
        // Only full screen replaces the position; other modes keep the x and y just read.
        desc.x = INT32_MIN;
        desc.y = INT32_MIN;
    }
    // The description's style follows its mode, so a changed mode gets its style here.
    int32_t result = -1;
    fWindow* window = m_window;
    auto apply = [&] { result = fWindow::Apply(window, desc); };
    bool ran = false;
    CallOnWindowThread(fMakeDelegate(apply), &ran);
    // If the call was not run there, it is applied on this thread, so result holds the window's
    // answer either way.
    if (!ran)
        apply();
    return result == kWindowResultOk;
}
