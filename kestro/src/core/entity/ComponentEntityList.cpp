// Idle trimming of per-component entity lists.
#include "kestro/src/core/entity/ComponentEntityList.h"

// Forwards entity lists to the header's array helpers, which share one idleCount: Truncate zeroes
// it for a used list, TrimIdle raises it for an empty one with storage.
bool ComponentEntityList::TrimIdle()
{
    return fTrimIdleArray(entities, idleCount, idleLimit);
}

void ComponentEntityList::Truncate()
{
    fTruncateUsedArray(entities, idleCount);
}

namespace ComponentEntityLists
{
void TrimIdle(fArray<ComponentEntityList>& lists)
{
    for (ComponentEntityList& list : lists)
        list.TrimIdle();
}
} // namespace ComponentEntityLists
