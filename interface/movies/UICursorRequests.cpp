// The named cursor request and the cursor map's look-up.
#include "interface/movies/UICursorRequests.h"

#include "kestro/src/platform/PlatformWindow.h"

#include <utility>

namespace movies
{
// Looks the name up in the cursor map each time a request is applied, so a cursor added, replaced
// or removed since the request was made counts.
UINamedCursorRequest::UINamedCursorRequest(int32_t priority, SymbolHandle&& name)
    : UICursorRequest(priority), m_name(std::move(name))
{
}

void UINamedCursorRequest::Apply(UICursorMap& cursors, void*)
{
    // FindCursor consumes the handle it is given, so a copy goes in and m_name stays for the next
    // Apply.
    SymbolHandle name = m_name;
    const uint64_t* cursor = cursors.FindCursor(std::move(name));
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (cursor && backend)
        backend->SetCursor(*cursor);
}

void UICursorMap::Add(SymbolHandle&& name, uint64_t cursor)
{
    const SymbolHandle held = std::move(name);
    if (!held.IsNull())
        m_cursors.FindOrAdd(held) = cursor;
}

bool UICursorMap::Remove(const SymbolHandle& name)
{
    return m_cursors.EraseKey(name) != 0;
}

uint64_t* UICursorMap::FindCursor(SymbolHandle&& name)
{
    const SymbolHandle held = std::move(name);
    return held.IsNull() ? nullptr : m_cursors.FindValue(held);
}
}  // namespace movies
