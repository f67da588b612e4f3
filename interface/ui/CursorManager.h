// The cursor manager of the main window: claims placed by movies and scripts, one per priority,
// the lowest priority number applied, the default cursor of the cursor set when none is in force.
// A capture hides the cursor and pins it where it is; a request shows one named cursor.
// One recursive lock covers the claim map and every application of a claim; any thread.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class BaseGame;
class fWindow;

namespace Kestro::UserInterface
{
class CursorManager;

// What the manager does to its window: free or set the clip (client coordinates), read the
// cursor in client coordinates, and set the window's cursor mode (0 arrow, 1 hidden, 2 the
// given cursor).
class CursorWindow
{
public:
    virtual ~CursorWindow() = default;
    virtual void ReleaseClip() = 0;
    virtual bool GetCursorPosition(int32_t& x, int32_t& y) = 0;
    virtual void ClipToClient(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetCursorMode(int32_t mode, uint64_t cursor) = 0;
};

// The application's main window through the window cursor system; without a window (tools,
// tests) the back end's cursor is set directly.
class MainWindowCursor final : public CursorWindow
{
public:
    explicit MainWindowCursor(BaseGame* application) : m_application(application) {}
    void ReleaseClip() override;
    bool GetCursorPosition(int32_t& x, int32_t& y) override;
    void ClipToClient(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetCursorMode(int32_t mode, uint64_t cursor) override;

private:
    fWindow* Window() const;
    BaseGame* m_application;
};

enum CursorMode : int32_t
{
    kCursorArrow = 0,
    kCursorHidden = 1,
    kCursorCustom = 2,
};

class CursorHandler
{
public:
    explicit CursorHandler(int32_t priority) : m_priority(priority) {}
    virtual ~CursorHandler() = default;
    CursorHandler(const CursorHandler&) = delete;
    CursorHandler& operator=(const CursorHandler&) = delete;
    virtual void Apply(CursorManager& manager, CursorWindow& window) = 0;
    int32_t Priority() const { return m_priority; }

private:
    const int32_t m_priority;
};

class CursorCaptureHandler : public CursorHandler
{
public:
    using CursorHandler::CursorHandler;
    void Apply(CursorManager& manager, CursorWindow& window) override;
};

// A cursor asked for by name (movies' and scripts' named requests).
class CursorRequestHandler : public CursorHandler
{
public:
    // Takes over the caller's reference to the name: the request holds exactly one.
    CursorRequestHandler(int32_t priority, SymbolHandle&& cursor)
        : CursorHandler(priority), m_cursor(static_cast<SymbolHandle&&>(cursor))
    {
    }
    void Apply(CursorManager& manager, CursorWindow& window) override;
    const SymbolHandle& CursorName() const { return m_cursor; }

private:
    SymbolHandle m_cursor;
};

class CursorManager
{
public:
    // The window is owned by the manager.
    explicit CursorManager(CursorWindow* window);
    // Gives the back end's cursors of the set back.
    virtual ~CursorManager();
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    // Filled by the creator before the first Update, not changed afterwards. A name given twice
    // keeps the newer cursor.
    void AddCursor(const SymbolHandle& name, uint64_t cursor);
    void SetDefaultCursor(const SymbolHandle& name);

    // The handler takes its priority's entry, replacing any other; the map does not own it.
    void AddHandler(CursorHandler* handler);
    // Empties the handler's priority, whichever handler holds it.
    void RemoveHandler(CursorHandler* handler);
    // Empties the handler's priority only while it still holds this handler: for owners that
    // free the handler next, so that the map never keeps a freed one.
    void RemoveHandlerIfHeld(CursorHandler* handler);
    // Frees the clip, then applies the lowest claim or the default cursor.
    void Update();

    // The cursor of that name, 0 when the set has none; the name's handle is consumed either way.
    uint64_t FindCursor(SymbolHandle&& name);
    uint32_t CursorCount();
    uint32_t ClaimCount();
    // The winning claim's priority, or INT32_MAX without one.
    int32_t WinningPriority();
    const SymbolHandle& DefaultCursor() const { return m_default; }
    // Claims placed since start-up (for the interface's log line).
    uint64_t ClaimsPlaced() const { return m_claimsPlaced; }

private:
    uint64_t FindLocked(const SymbolHandle& name) const;

    fTreeMap<SymbolHandle, uint64_t> m_cursors;
    fTreeMap<int32_t, CursorHandler*> m_claims;
    fCriticalSection m_lock;
    SymbolHandle m_default;
    CursorWindow* m_window;
    uint64_t m_claimsPlaced = 0;
};
}  // namespace Kestro::UserInterface
