// The application's cursor manager: named cursors, the current cursor's name, and the capture
// and request lists of the interface (a capture keeps the shown cursor; the latest request
// chooses while there is one). Showing a cursor goes to the window back end and, when the cursor
// system runs, to the main window's custom cursor. One lock guards everything; any thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class BaseGame;

class CursorManager
{
public:
    explicit CursorManager(BaseGame* application);
    // Gives back the cursors it was handed (the back end's cursors die with them).
    virtual ~CursorManager();
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    // Takes over the back end's cursor; a name given twice keeps the newer cursor.
    void AddCursor(const SymbolHandle& name, uint64_t cursor);
    // The cursor of that name, 0 when there is none.
    uint64_t GetCursor(const char* name);
    void SetCurrentCursor(const char* name);
    // Empty when none is set.
    fStringA CurrentCursorName();
    // The cursor last shown, 0 before the first.
    uint64_t ShownCursor();
    uint32_t CursorCount();

    void BeginCapture(const char* name);
    void EndCapture();
    void PushRequest(const char* name);
    void PopRequest();

    // Releases any cursor clip, then shows the current cursor when no capture or request is
    // active, else the latest request's cursor.
    void UpdateCursor();

    BaseGame* Application() const { return m_application; }

private:
    // The capture and request stacks, under the lock.
    void PushName(fArray<SymbolHandle>& stack, const char* name);
    void PopName(fArray<SymbolHandle>& stack);
    struct Entry
    {
        SymbolHandle name;
        uint64_t cursor;
    };
    uint64_t FindLocked(const SymbolHandle& name) const;
    void Show(uint64_t cursor);

    fArray<Entry> m_cursors;
    fArray<SymbolHandle> m_captures;
    fArray<SymbolHandle> m_requests;
    fCriticalSection m_lock;
    SymbolHandle m_current;
    uint64_t m_shown = 0;
    BaseGame* m_application;
};
