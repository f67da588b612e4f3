/*
 * Pairs the manager's committed tag with script data at each checkpoint and steps a cursor between
 * those pairs. Undo and Redo both go through MoveTo, which picks a tag and leaves the real work to
 * RestoreState, whose completion goes back to the caller. CanUndo and CanRedo mirror MoveTo's
 * conditions and must change together with it.
 */
#include "undo/UndoHistory.h"

using namespace Kestro::Undo;

uint32_t UndoHistory::ServiceTypeId()
{
    static const uint32_t id = fTakeWorldServiceTypeId();
    return id;
}

UndoHistory::UndoHistory(UndoManager* manager, Kestro::Lua::lua_State* state) : m_manager(manager)
{
    m_entries.Resize(kCapacity);
    LuaRef table;
    LuaRef::NewTable(table, state);
    ClearHistory(table);
}

void UndoHistory::ReleaseEntry(uint64_t n)
{
    Entry& e = EntryOf(n);
    e.data.Release();
    e.tag.Release();
}

void UndoHistory::Checkpoint(const LuaRef& data)
{
    UndoTag* tag = m_manager->GetCommitedTag();
    for (uint64_t n = m_cursor + 1; n <= m_top; ++n)
        ReleaseEntry(n);
    // With cursor 49 and bottom 0, 50 >= 50 holds: bottom becomes 1, its tag becomes a root, and
    // checkpoint 50 overwrites entry 0.
    if (m_cursor + 1 >= m_bottom + kCapacity)
    {
        ++m_bottom;
        if (UndoTag* oldest = EntryOf(m_bottom).tag.Get())
            oldest->Detach();
    }
    ++m_cursor;
    Entry& e = EntryOf(m_cursor);
    e.tag.Reset(tag);
    e.data = data;
    m_top = m_cursor;
}

void UndoHistory::ClearHistory(const LuaRef& data)
{
    for (uint64_t n = 0; n < kCapacity; ++n)
        ReleaseEntry(n);
    m_top = m_bottom = m_cursor = 0;
    Entry& e = EntryOf(0);
    e.tag.Reset(m_manager->GetCommitedTag());
    e.data = data;
    if (e.tag)
        e.tag->Detach();
}

CompletionOwner UndoHistory::MoveTo(bool back)
{
    const Entry& c = EntryOf(m_cursor);
    UndoTag* target = c.tag.Get();
    // If the committed tag has moved off the checkpoint, a move in either direction returns to
    // that checkpoint and leaves the cursor alone.
    if (target == m_manager->GetCommitedTag())
    {
        if (back ? m_bottom >= m_cursor : m_cursor >= m_top)
            return CompletionOwner();
        m_cursor = back ? m_cursor - 1 : m_cursor + 1;
        target = EntryOf(m_cursor).tag.Get();
    }
    return m_manager->RestoreState(target);
}

CompletionOwner UndoHistory::Undo()
{
    return MoveTo(true);
}

CompletionOwner UndoHistory::Redo()
{
    return MoveTo(false);
}

bool UndoHistory::CanUndo() const
{
    return EntryOf(m_cursor).tag.Get() != m_manager->GetCommitedTag() || m_bottom < m_cursor;
}

bool UndoHistory::CanRedo() const
{
    return EntryOf(m_cursor).tag.Get() != m_manager->GetCommitedTag() || m_cursor < m_top;
}
