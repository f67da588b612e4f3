// The removal step that render components keeping one row per entity share: the entity's row goes
// and, while the world's render side is attached, its render record of the component's kind.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/views/RenderComponentTable.h"

#include <cstdint>

template <typename Rows>
void RemoveRenderComponentRows(Rows& rows, RenderComponentTable* table, uint32_t kind, const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        if (!rows.Find(e))
            continue;
        if (table)
        {
            const RenderTransformID h = table->FindHandle(e);
            if (h != kNoRenderTransform)
                table->RemoveEntity(kind, h);
        }
        rows.Remove(e);
    }
}
