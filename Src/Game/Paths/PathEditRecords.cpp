// Edit context construction and result highlights.
#include "Src/Game/Paths/PathEditRecords.h"

namespace Game::PathsLib
{
// Builds edit contexts, taking the path system from the list or null without one, and switches a
// result's highlight between a position and an end.
PathEditContext::PathEditContext(const PathChangeListRef& list)
    : changeList(list), pathSystem(list ? list->System() : nullptr)
{
}

PathEditContext::PathEditContext(const PathEditContext& other, const PathChangeListRef& list)
    : PathEditContext(other)
{
    // Just the list is replaced; the path system stays the one copied from `other`.
    changeList = list;
}

void PathEditResult::SetHighlight(const PathPartRef& part, const fVector3& position, const fVector3& direction)
{
    highlightPart = part;
    highlightPosition = position;
    highlightDirection = direction;
    highlightByPosition = true;
    highlightByEnd = false;
}

void PathEditResult::SetHighlightEnd(const PathPartRef& part, int64_t end)
{
    highlightPart = part;
    highlightEnd = end;
    highlightByPosition = false;
    highlightByEnd = true;
}
} // namespace Game::PathsLib
