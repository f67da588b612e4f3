// The claim map and how the winning claim reaches the window.
#include "interface/ui/CursorManager.h"

#include "application/BaseGame.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <climits>

namespace Kestro::UserInterface
{
// Turns the set of claims into one cursor state for the main window. AddHandler and the removal
// methods edit a map keyed by priority and then call Update, which frees the clip and lets the
// first entry draw itself through CursorWindow, or shows the default cursor when the map is empty.
// A handler's Apply may call back into the manager, as a named request does with FindCursor, which
// works because the lock is recursive. MainWindowCursor carries the result to the window cursor
// system, or to the platform back end where that system or the window is absent.
fWindow* MainWindowCursor::Window() const
{
    return m_application ? m_application->GetMainWindow() : nullptr;
}

// Never asks for the main window, so a clip can be freed even when there is no window, unlike
// ClipToClient.
void MainWindowCursor::ReleaseClip()
{
    if (fWindowCursorSystem* system = fWindowCursorSystem::Get())
        system->ClipCursor(nullptr, nullptr);
    else if (PlatformWindowBackend* backend = PlatformWindow::Get())
        backend->ClipCursor(nullptr);
}

bool MainWindowCursor::GetCursorPosition(int32_t& x, int32_t& y)
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend || !backend->GetCursorPos(&x, &y))
        return false;
    if (fWindow* window = Window())
    {
        // Client (0,0) is translated to the screen and subtracted: with the client area at
        // (100,50), a cursor at screen (130,90) becomes (30,40).
        int32_t originX = 0, originY = 0;
        if (backend->ClientToScreen(window->handle, &originX, &originY))
        {
            x -= originX;
            y -= originY;
        }
    }
    return true;
}

void MainWindowCursor::ClipToClient(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    fWindow* window = Window();
    fWindowCursorSystem* system = fWindowCursorSystem::Get();
    // Without a window or the cursor system no clip is set; a capture then still hides the cursor
    // but does not pin it.
    if (!window || !system)
        return;
    const fCursorRect rect{left, top, right, bottom};
    system->ClipCursor(window, &rect);
}

void MainWindowCursor::SetCursorMode(int32_t mode, uint64_t cursor)
{
    fWindow* window = Window();
    if (fWindowCursorSystem* system = fWindowCursorSystem::Get(); system && window)
    {
        system->SetWindowCursor(window, mode, cursor);
        return;
    }
    if (PlatformWindowBackend* backend = PlatformWindow::Get())
        backend->SetCursor(mode == kCursorCustom ? cursor : mode == kCursorArrow ? backend->ArrowCursor() : 0);
}

void CursorCaptureHandler::Apply(CursorManager&, CursorWindow& window)
{
    // Pinned where it is: a 2-pixel box around the cursor, kept inside the client area's origin.
    // Without a position the box sits at the client origin.
    int32_t x = 0, y = 0;
    if (!window.GetCursorPosition(x, y))
        x = y = 0;
    const auto clamp = [](int32_t v) { return v > 0 ? v : 0; };
    // A cursor at (50,30) gives the box 49,29 to 51,31; at (0,0), or with no position, it gives
    // 0,0 to 1,1.
    window.ClipToClient(clamp(x - 1), clamp(y - 1), clamp(x + 1), clamp(y + 1));
    window.SetCursorMode(kCursorHidden, 0);
}

// FindCursor consumes the handle it is given, so it gets a copy and m_cursor stays valid for the
// next Apply.
void CursorRequestHandler::Apply(CursorManager& manager, CursorWindow& window)
{
    // A name the set does not hold shows the system arrow rather than keep a stale cursor.
    const uint64_t cursor = manager.FindCursor(SymbolHandle(m_cursor));
    window.SetCursorMode(cursor ? kCursorCustom : kCursorArrow, cursor);
}

CursorManager::CursorManager(CursorWindow* window) : m_window(window)
{
}

CursorManager::~CursorManager()
{
    fScopedLock hold(m_lock);
    if (PlatformWindowBackend* backend = PlatformWindow::Get())
        for (auto& entry : m_cursors)
            if (entry.Value())
                backend->DestroyCursor(entry.Value());
    m_cursors.Clear();
    // The handlers belong to whoever placed them, so the entries are dropped without deleting
    // anything.
    m_claims.Clear();
    delete m_window;
}

void CursorManager::AddCursor(const SymbolHandle& name, uint64_t cursor)
{
    fScopedLock hold(m_lock);
    uint64_t& slot = m_cursors.FindOrAdd(name);
    // Adding the same cursor again under its name must not destroy it, since the slot goes on
    // using it.
    if (slot && slot != cursor)
        if (PlatformWindowBackend* backend = PlatformWindow::Get())
            backend->DestroyCursor(slot);
    slot = cursor;
}

void CursorManager::SetDefaultCursor(const SymbolHandle& name)
{
    fScopedLock hold(m_lock);
    m_default = name;
}

void CursorManager::AddHandler(CursorHandler* handler)
{
    if (!handler)
        return;
    fScopedLock hold(m_lock);
    // A handler already at this priority is overwritten without being told or freed; its owner
    // still has to delete it.
    m_claims.FindOrAdd(handler->Priority()) = handler;
    ++m_claimsPlaced;
    Update();
}

void CursorManager::RemoveHandler(CursorHandler* handler)
{
    if (!handler)
        return;
    fScopedLock hold(m_lock);
    m_claims.EraseKey(handler->Priority());
    Update();
}

void CursorManager::RemoveHandlerIfHeld(CursorHandler* handler)
{
    if (!handler)
        return;
    fScopedLock hold(m_lock);
    CursorHandler** held = m_claims.FindValue(handler->Priority());
    // The check and the removal run under one hold of the lock, so no other thread can place a
    // claim between them.
    if (held && *held == handler)
        RemoveHandler(handler);
}

void CursorManager::Update()
{
    fScopedLock hold(m_lock);
    if (!m_window)
        return;
    // Freed before anything is applied, because a request or the default cursor sets no clip of
    // its own and would otherwise inherit the box of an earlier capture.
    m_window->ReleaseClip();
    if (m_claims.IsEmpty())
    {
        const uint64_t cursor = FindLocked(m_default);
        if (m_default.IsNull() || !cursor)
            m_window->SetCursorMode(kCursorArrow, 0);
        else
            m_window->SetCursorMode(kCursorCustom, cursor);
        return;
    }
    // The map is ordered by key, so with claims at 0, 5 and 10 the one at 0 is applied and the
    // others wait.
    m_claims.Begin()->Value()->Apply(*this, *m_window);
}

// The caller must hold m_lock.
uint64_t CursorManager::FindLocked(const SymbolHandle& name) const
{
    if (name.IsNull())
        return 0;
    const uint64_t* cursor = m_cursors.FindValue(name);
    return cursor ? *cursor : 0;
}

uint64_t CursorManager::FindCursor(SymbolHandle&& name)
{
    // Declared before the lock, so the name's reference is given up after the lock is released.
    const SymbolHandle held = static_cast<SymbolHandle&&>(name);
    fScopedLock hold(m_lock);
    return FindLocked(held);
}

uint32_t CursorManager::CursorCount()
{
    fScopedLock hold(m_lock);
    return uint32_t(m_cursors.Size());
}

uint32_t CursorManager::ClaimCount()
{
    fScopedLock hold(m_lock);
    return uint32_t(m_claims.Size());
}

int32_t CursorManager::WinningPriority()
{
    fScopedLock hold(m_lock);
    return m_claims.IsEmpty() ? INT32_MAX : m_claims.Begin()->Key();
}
}  // namespace Kestro::UserInterface
