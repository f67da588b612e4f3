// What movies and scripts hand the UI layer's cursor manager to choose the mouse cursor: a
// request with a priority (the manager keeps one per value and applies the smallest), the named
// request that asks for a cursor by name, and the manager's map of named cursors that the named
// request looks its name up in. The cursor manager, its capture request and the movies' cursor
// bridge are the UI layer's; they hold and apply these. Names are interned symbols: an operation
// given a name handle consumes it.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace movies
{
class UICursorMap;

class UICursorRequest
{
public:
    explicit UICursorRequest(int32_t priority) : m_priority(priority) {}
    virtual ~UICursorRequest() = default;
    UICursorRequest(const UICursorRequest&) = delete;
    UICursorRequest& operator=(const UICursorRequest&) = delete;

    // Shows the request's cursor in the platform window.
    virtual void Apply(UICursorMap& cursors, void* platformWindow) = 0;
    int32_t Priority() const { return m_priority; }

private:
    int32_t m_priority;
};

// A cursor asked for by name. A name without a cursor leaves the shown cursor as it is.
class UINamedCursorRequest : public UICursorRequest
{
public:
    // Takes over the caller's reference to the name: the request holds exactly one.
    UINamedCursorRequest(int32_t priority, SymbolHandle&& name);
    const SymbolHandle& Name() const { return m_name; }
    // The cursor of the name through the window back end's SetCursor, when the map has one.
    void Apply(UICursorMap& cursors, void* platformWindow) override;

private:
    SymbolHandle m_name;
};

// The cursor manager's cursors by name (ordered by the name's handle), each the window back end's
// cursor. No lock: the cursor manager guards it with its own.
class UICursorMap
{
public:
    // A name given twice keeps the newer cursor.
    void Add(SymbolHandle&& name, uint64_t cursor);
    bool Remove(const SymbolHandle& name);
    // The cursor slot of the name, null when the map has none; the handle is consumed either way.
    uint64_t* FindCursor(SymbolHandle&& name);
    uint32_t Count() const { return uint32_t(m_cursors.Size()); }
    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (const auto& entry : m_cursors)
            fn(entry.Key(), entry.value);
    }
    void Clear() { m_cursors.Clear(); }

private:
    fTreeMap<SymbolHandle, uint64_t> m_cursors;
};
}  // namespace movies
