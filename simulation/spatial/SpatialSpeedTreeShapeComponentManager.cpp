// Tree collision objects turned into spheres and capsules in metres.
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"

#include "simulation/SimulationWorld.h"

#include <new>

// Copies a tree's collision objects out of the world once, when the component is added, and keeps
// them per entity as heap records owned by m_shapes. TreeEntityOf chooses the entity to read; the
// feature requirement step and the add step both go through it, so the requirement lands on the
// entity whose objects are read later. A record lives until it is replaced, its component is
// removed or Shutdown runs.
SpatialSpeedTreeShapeComponentManager::SpatialSpeedTreeShapeComponentManager()
    : ComponentManagerBase(fStringA("SpatialSpeedTreeShape"))
{
}

SpatialSpeedTreeShapeComponentManager::~SpatialSpeedTreeShapeComponentManager() { Shutdown(); }

void SpatialSpeedTreeShapeComponentManager::Configure()
{
    AddProvidedFeature(GetRegistries()->features.FindOrRegister("SpatialDatabaseSource"), true, 0);
    const uint32_t tree = GetRegistries()->features.FindOrRegister("speedtree");
    AddRequiredFeatureOnAnotherEntity(tree, false);
    // Kept as a mask because each batch row later pushes it together with its own tree entity.
    m_requiredFeatures.Set(tree);
}

void SpatialSpeedTreeShapeComponentManager::Shutdown()
{
    // The map holds raw pointers, so the records are deleted before Clear drops them. The
    // destructor's second call then finds an empty map.
    for (auto* n = m_shapes.Begin(); n; n = m_shapes.Next(n))
        delete n->Value();
    m_shapes.Clear();
}

EntityID SpatialSpeedTreeShapeComponentManager::TreeEntityOf(EntityID entity, const SpatialSpeedTreeShapeSpec& spec)
{
    if (!m_world || !spec.treeEntityPath || !*spec.treeEntityPath)
        return entity;
    const EntityID tree = m_world->FindEntityByPath(entity, spec.treeEntityPath);
    // A path that resolves to no entity (0) falls back to the entity itself, as a null or empty
    // path does.
    return tree ? tree : entity;
}

void SpatialSpeedTreeShapeComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(
    const Entity::NativeFeatureBatch& batch)
{
    for (const auto& row : batch)
    {
        const EntityID tree = TreeEntityOf(row.entity, *static_cast<const SpatialSpeedTreeShapeSpec*>(row.spec));
        if (row.requirements)
            row.requirements->PushBack({tree, m_requiredFeatures});
    }
}

bool SpatialSpeedTreeShapeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
    {
        auto* shapes = new (std::nothrow) SpeedTreeCollisionShapes();
        if (!shapes)
            return false;
        const EntityID tree = TreeEntityOf(row.entity, *static_cast<const SpatialSpeedTreeShapeSpec*>(row.spec));
        if (!ReadTreeCollisionObjects(tree, *shapes, error))
        {
            delete shapes;
            return false;
        }
        // The slot is touched only after a successful read, so a failed one leaves an entity's
        // earlier record in place.
        SpeedTreeCollisionShapes*& slot = m_shapes[row.entity];
        delete slot;
        slot = shapes;
    }
    return true;
}

void SpatialSpeedTreeShapeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        if (SpeedTreeCollisionShapes* const* s = m_shapes.Find(e))
        {
            // s points into the map, so the record is deleted before Erase invalidates it.
            delete *s;
            m_shapes.Erase(e);
        }
}

bool SpatialSpeedTreeShapeComponentManager::ReadTreeCollisionObjects(EntityID tree, SpeedTreeCollisionShapes& out,
                                                                     fStringA* error)
{
    // Without a world these defaults stand, and the null array leads to the error return below.
    const TreeCollisionObject* objects = nullptr;
    uint64_t count = 0;
    float scale = 1.0f;
    if (m_world)
        m_world->GetTreeCollisionObjects(tree, &objects, &count, &scale);
    // No array: nothing to read, whatever the count says. An array without objects gives an
    // empty record (an empty compound entry).
    if (!objects)
    {
        if (error)
            error->AppendCString("Requested tree to be added to the spatial database, but no collision objects were found.");
        return false;
    }
    out.spheres.Reserve(count);
    out.capsules.Reserve(count);
    // With scale 2, e is 0.6096: a point (10, 0, 5) becomes (-6.096, 0, 3.048) and a radius of 1
    // becomes 0.6096.
    const float e = scale * 0.3048f;
    for (uint64_t i = 0; i < count; ++i)
    {
        const TreeCollisionObject& o = objects[i];
        const float a[3] = {-e * o.a[0], e * o.a[1], e * o.a[2]};
        const float b[3] = {-e * o.b[0], e * o.b[1], e * o.b[2]};
        const float r = e * o.radius;
        // Coinciding ends make a sphere; the comparison is exact, so even a tiny difference gives
        // a capsule.
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
            out.spheres.PushBack({a[0], a[1], a[2], r});
        else
            out.capsules.PushBack({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, r});
    }
    return true;
}
