// The game world's face towards the editors: the services an edit's undo operations hierarchy
// uses (undo manager, placement parts, scenery names, path systems, the terrain editor, the
// park's money, prop neighbours) gathered when a hierarchy is made, the junction join lists of
// props, and the stacking world over the transform hierarchy. The world has no physics yet: ray
// casts find nothing and skeletons have no bodies. A world service; script thread only.
#pragma once

#include "Src/Game/Editors/BaseJunctionJoins.h"
#include "Src/Game/Editors/EditorServices.h"
#include "kestro/src/core/world/WorldService.h"

class GameWorld;
class ScriptContext;
class TransformManager;

class GameStackingWorld final : public Game::Editors::StackingWorld
{
public:
    explicit GameStackingWorld(TransformManager* transforms) : m_transforms(transforms) {}
    void CollectDescendants(EntityID entity, std::vector<EntityID>& out) override;
    bool HasPhysicsWorld(EntityID) override { return false; }
    uint32_t RayCast(EntityID, const fVector3&, const fVector3&, uint32_t, Game::Editors::StackRayHit*, uint32_t) override
    {
        return 0;
    }
    void SkeletonBodies(EntityID, std::vector<Game::Editors::StackBody>&) override {}
    fTransformQ WorldTransform(EntityID entity) override;

private:
    TransformManager* m_transforms;
};

class GameEditorServices final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    explicit GameEditorServices(GameWorld* world);
    // The service of a script context's world; null without a world.
    static GameEditorServices* Of(ScriptContext* context);
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // The services as the world has them now (the terrain editor entity and the path systems come
    // with the world's entities).
    Game::Editors::EditorServices Services();
    Game::Editors::BaseJunctionJoins* JunctionJoins() { return m_joins; }
    // The world itself, for the script classes that call it directly.
    GameWorld* World() const { return m_world; }

    ~GameEditorServices() override;

private:
    GameWorld* m_world;
    Game::Editors::BaseJunctionJoins* m_joins = nullptr;
    GameStackingWorld* m_stacking = nullptr;
};
