// The scenery's render flags through the world's SceneGraphObject manager: highlight channels and
// hidden become flag bindings there, re-evaluated each frame for the entity's subtree.
#pragma once

#include "Src/Game/Scenery/BuildingPartSet.h"
#include "render/views/SceneGraphObjectComponentManager.h"

namespace Game::SceneryLib::Editor
{
class SceneGraphRenderFlags final : public SceneRenderFlags
{
public:
    explicit SceneGraphRenderFlags(SceneGraphObjectComponentManager* flags) : m_flags(flags) {}
    void ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants) override
    {
        if (m_flags)
            m_flags->ModifyFlags(entity, kind, set, includeDescendants);
    }

private:
    SceneGraphObjectComponentManager* m_flags;
};
} // namespace Game::SceneryLib::Editor
