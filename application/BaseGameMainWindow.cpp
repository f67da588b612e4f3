// The shell's main window. The window and cursor systems are shared with other users (the input
// layer) through use counts: the first use starts a system, the last stops it.
#include "application/BaseGameMainWindow.h"

#include "application/BaseGameLog.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/utilities/SystemError.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/core/window/fWindowSystem.h"

// The order in which the links connect; they disconnect in reverse.
const fWindowEvent BaseGameMainWindow::kLinkedEvents[kLinkCount] = {
    fWindowEvent::CloseRequested, fWindowEvent::Resized,   fWindowEvent::Moved,       fWindowEvent::FocusGained,
    fWindowEvent::FocusLost,      fWindowEvent::Activated, fWindowEvent::Deactivated,
};

bool BaseGameMainWindow::Init(bool centreOnMonitor)
{
    if (!m_tookWindowSystem)
    {
        if (!fWindowSystem::AcquireUse())
        {
            fWindowSystem::ReleaseUse();
            fLogBaseGameError("BaseGameMainWindow::Init: the window system could not start");
            // Without a window system there will be no main window: system error 3 ends the
            // program here rather than later, at the first use of the missing window.
            SystemError::Report(SysErrCode_NoWindow);
            return false;
        }
        m_tookWindowSystem = true;
    }
    m_desc = fWindowDesc();
    m_desc.title = fStringA("OrvaneApp");
    m_desc.width = 640;
    m_desc.height = 480;
    m_desc.mode = fWindowMode_Windowed;
    m_desc.visible = 1;
    m_desc.singleInstance = 0;
    // Display settings move the window to their monitor later.
    m_desc.monitor = fWindowSystem::PrimaryMonitor();
    if (!m_tookCursorSystem)
    {
        fWindowCursorSystem::AcquireUse();
        m_tookCursorSystem = true;
    }
    if (centreOnMonitor)
        m_desc.CentreOnMonitor();
    return true;
}

fWindow* BaseGameMainWindow::CreateMainWindow()
{
    int32_t result = -1;
    fWindow* window = nullptr;
    const fWindowDesc& desc = m_desc;
    auto create = [&] { window = fWindow::Create(desc, &result); };
    bool ran = false;
    CallOnWindowThread(fMakeDelegate(create), &ran);
    // Without a window thread (a tool that never made one) the window belongs to this thread.
    if (!ran)
        create();
    if (!window)
    {
        fLogBaseGameError("BaseGameMainWindow::CreateMainWindow: no main window (result %d)", result);
        SystemError::Report(SysErrCode_NoWindow);
        return nullptr;
    }
    m_window = window;
    const fWindowDesc current = fWindow::GetDesc(window);
    m_width.store(current.width, std::memory_order_release);
    m_height.store(current.height, std::memory_order_release);
    m_monitor.store(current.monitor, std::memory_order_release);
    for (uint32_t i = 0; i < kLinkCount; ++i)
    {
        m_links[i].owner = this;
        window->Events(kLinkedEvents[i]).Subscribe(&m_links[i]);
    }
    return window;
}

void BaseGameMainWindow::SetQuitRequest(QuitRequest request, void* user)
{
    m_quitRequest = request;
    m_quitUser = user;
}

void BaseGameMainWindow::DisconnectLinks()
{
    for (uint32_t i = kLinkCount; i-- > 0;)
        if (m_links[i].Source())
            m_window->Events(kLinkedEvents[i]).Unsubscribe(&m_links[i]);
}

void BaseGameMainWindow::Shutdown()
{
    if (m_window)
    {
        DisconnectLinks();
        fWindow::Destroy(m_window);
        fWindow::Free(m_window);
        m_window = nullptr;
    }
    if (m_tookCursorSystem)
    {
        fWindowCursorSystem::ReleaseUse();
        m_tookCursorSystem = false;
    }
    if (m_tookWindowSystem)
    {
        fWindowSystem::ReleaseUse();
        m_tookWindowSystem = false;
    }
}

void BaseGameMainWindow::Link::OnWindowEvent(const fWindowEventArgs& args)
{
    owner->OnEvent(args);
}

// Window thread, under the raising list's lock.
void BaseGameMainWindow::OnEvent(const fWindowEventArgs& args)
{
    switch (args.kind)
    {
    case fWindowEvent::CloseRequested:
        m_closeRequests.fetch_add(1, std::memory_order_acq_rel);
        // The close only asks the game to quit; the window stays until shutdown destroys it.
        if (!m_quitRequested.exchange(true, std::memory_order_acq_rel) && m_quitRequest)
            m_quitRequest(m_quitUser);
        if (args.cancel)
            *args.cancel = 1;
        break;
    case fWindowEvent::Resized:
        m_width.store(args.a, std::memory_order_release);
        m_height.store(args.b, std::memory_order_release);
        break;
    case fWindowEvent::Moved:
        if (args.monitor >= 0)
            m_monitor.store(args.monitor, std::memory_order_release);
        break;
    case fWindowEvent::FocusGained:
        m_focused.store(true, std::memory_order_release);
        break;
    case fWindowEvent::FocusLost:
        m_focused.store(false, std::memory_order_release);
        break;
    case fWindowEvent::Activated:
        m_active.store(true, std::memory_order_release);
        break;
    case fWindowEvent::Deactivated:
        m_active.store(false, std::memory_order_release);
        break;
    default:
        break;
    }
}
