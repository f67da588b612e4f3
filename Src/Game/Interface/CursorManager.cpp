// Named cursors and the shown cursor.
#include "Src/Game/Interface/CursorManager.h"

#include "application/BaseGame.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/platform/PlatformWindow.h"

// Keeps named cursor handles and decides which one the window shows. AddCursor, SetCurrentCursor
// and the capture and request calls just change state under the lock; nothing reaches the screen
// until UpdateCursor looks the chosen name up and passes its handle to Show. A handle of 0 means
// no cursor throughout.
CursorManager::CursorManager(BaseGame* application) : m_application(application)
{
}

CursorManager::~CursorManager()
{
    fScopedLock hold(m_lock);
    PlatformWindowBackend* backend = PlatformWindow::Get();
    for (const Entry& e : m_cursors)
        if (backend && e.cursor)
            backend->DestroyCursor(e.cursor);
    m_cursors.Clear();
    m_captures.Clear();
    m_requests.Clear();
    m_current = SymbolHandle();
}

void CursorManager::AddCursor(const SymbolHandle& name, uint64_t cursor)
{
    fScopedLock hold(m_lock);
    for (Entry& e : m_cursors)
        if (e.name == name)
        {
            // Handing in the same handle again must not destroy it, as the entry goes on using it.
            if (PlatformWindowBackend* backend = PlatformWindow::Get(); backend && e.cursor && e.cursor != cursor)
                backend->DestroyCursor(e.cursor);
            e.cursor = cursor;
            return;
        }
    m_cursors.PushBack(Entry{name, cursor});
}

// The caller holds m_lock. An entry stored with cursor 0 reads the same as an unknown name.
uint64_t CursorManager::FindLocked(const SymbolHandle& name) const
{
    if (name.IsNull())
        return 0;
    for (const Entry& e : m_cursors)
        if (e.name == name)
            return e.cursor;
    return 0;
}

uint64_t CursorManager::GetCursor(const char* name)
{
    if (!name || !*name)
        return 0;
    const SymbolHandle handle(name);
    fScopedLock hold(m_lock);
    return FindLocked(handle);
}

void CursorManager::SetCurrentCursor(const char* name)
{
    const SymbolHandle handle(name ? name : "");
    fScopedLock hold(m_lock);
    m_current = handle;
}

fStringA CursorManager::CurrentCursorName()
{
    fScopedLock hold(m_lock);
    const char* text = m_current.GetText();
    return fStringA(text ? text : "");
}

uint64_t CursorManager::ShownCursor()
{
    fScopedLock hold(m_lock);
    return m_shown;
}

uint32_t CursorManager::CursorCount()
{
    fScopedLock hold(m_lock);
    return uint32_t(m_cursors.Count());
}

// The name isn't checked against the known cursors; an unknown one still takes its place on the
// stack.
void CursorManager::PushName(fArray<SymbolHandle>& stack, const char* name)
{
    const SymbolHandle handle(name ? name : "");
    fScopedLock hold(m_lock);
    stack.PushBack(handle);
}

// Takes off the newest entry, whatever its name, so begin and end calls must nest. An empty stack
// is left alone.
void CursorManager::PopName(fArray<SymbolHandle>& stack)
{
    fScopedLock hold(m_lock);
    if (stack.Count())
        stack.Erase(stack.Count() - 1);
}

void CursorManager::BeginCapture(const char* name) { PushName(m_captures, name); }

void CursorManager::EndCapture() { PopName(m_captures); }

void CursorManager::PushRequest(const char* name) { PushName(m_requests, name); }

void CursorManager::PopRequest() { PopName(m_requests); }

// The caller holds m_lock. A cursor of 0 changes nothing, so an unknown name leaves the previous
// cursor on screen.
void CursorManager::Show(uint64_t cursor)
{
    if (!cursor)
        return;
    m_shown = cursor;
    if (PlatformWindowBackend* backend = PlatformWindow::Get())
        backend->SetCursor(cursor);
    // The cursor system re-applies the window's cursor as focus and hover change: give it ours.
    if (fWindowCursorSystem* system = fWindowCursorSystem::Get())
        if (fWindow* window = m_application ? m_application->GetMainWindow() : nullptr)
            system->SetWindowCursor(window, fWindowCursorMode_Custom, cursor);
}

void CursorManager::UpdateCursor()
{
    fScopedLock hold(m_lock);
    if (PlatformWindowBackend* backend = PlatformWindow::Get())
        backend->ClipCursor(nullptr);
    // With a capture and no request neither branch runs and the shown cursor stays. Requests
    // override captures: after pushing "path" then "delete", index 1 shows "delete", and one pop
    // brings "path" back at the next update.
    if (m_captures.Count() == 0 && m_requests.Count() == 0)
        Show(FindLocked(m_current));
    else if (m_requests.Count() != 0)
        Show(FindLocked(m_requests[m_requests.Count() - 1]));
}
