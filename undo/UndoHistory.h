// Checkpoints chosen by the game, in a ring of 50, and "undo" / "redo" as moves to the previous
// or next checkpoint. Checkpoint numbers grow without bound; checkpoint n lives in entry n
// modulo 50, and bottom <= cursor <= top with top - bottom < 50. A world service.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/world/WorldService.h"
#include "script/host/LuaRef.h"
#include "undo/UndoManager.h"

class UndoHistory final : public WorldService
{
public:
    static constexpr uint64_t kCapacity = 50;
    static uint32_t ServiceTypeId();

    // state: the script state whose empty table is the first checkpoint's data.
    UndoHistory(UndoManager* manager, Kestro::Lua::lua_State* state);
    // The entries release their data and tags with the array.
    ~UndoHistory() override = default;
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    uint32_t GetServiceTypeId() const override { return ServiceTypeId(); }

    void Checkpoint(const LuaRef& data);
    void ClearHistory(const LuaRef& data);
    // Null when there is nothing to undo (redo).
    Kestro::Undo::CompletionOwner Undo();
    Kestro::Undo::CompletionOwner Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    const LuaRef& GetCheckpointData() const { return EntryOf(m_cursor).data; }

    uint64_t Top() const { return m_top; }
    uint64_t Bottom() const { return m_bottom; }
    uint64_t Cursor() const { return m_cursor; }
    Kestro::Undo::UndoTag* TagOf(uint64_t checkpoint) const { return EntryOf(checkpoint).tag.Get(); }

private:
    struct Entry
    {
        Kestro::Undo::UndoTagRef tag;
        LuaRef data;
    };
    Entry& EntryOf(uint64_t n) { return m_entries[n % kCapacity]; }
    const Entry& EntryOf(uint64_t n) const { return m_entries[n % kCapacity]; }
    void ReleaseEntry(uint64_t n);
    Kestro::Undo::CompletionOwner MoveTo(bool back);

    UndoManager* m_manager;
    uint64_t m_top = 0;
    uint64_t m_bottom = 0;
    uint64_t m_cursor = 0;
    fArray<Entry> m_entries;
};
