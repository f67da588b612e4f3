// What the asset package components need of their world, reached through one lookup that the
// world glue installs: the content pack manager (a world service), the world's resource context,
// its entity manager and entity names. Also the loader's frame task, for the world's task graph.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"

class ResourceContext;
class World;

namespace Entity
{
class EntityManagerImpl;
}

namespace Resource
{
class ContentPackManager;

class AssetPackageWorld
{
public:
    virtual ContentPackManager* GetContentPackManager() = 0;
    virtual ResourceContext* GetResourceContext() = 0;
    virtual Entity::EntityManagerImpl* GetEntityManager() = 0;
    // The entity's text name (the "EntityName" component), or its id when it has none.
    virtual fStringA GetEntityName(EntityID entity) = 0;

protected:
    ~AssetPackageWorld() = default;
};

using AssetPackageWorldLookup = AssetPackageWorld* (*)(World* world);
// Installed by the world glue (tests install their own); null answers nothing.
void SetAssetPackageWorldLookup(AssetPackageWorldLookup lookup);
AssetPackageWorld* FindAssetPackageWorld(World* world);

// A per-frame task of a world: its name and its body over the manager it was made for.
struct WorldFrameTask
{
    const char* name;
    void (*run)(void* manager);
    void* manager;
};
} // namespace Resource
