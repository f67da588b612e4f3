// Culling volume rows from specifications.
#include "render/views/CullingVolumeComponentManagers.h"

#include "kestro/src/core/entity/ComponentRegistry.h"

// Turns batches of culling volume specifications into per-entity rows and edits the frustum rows
// afterwards. Configure announces two features per manager, the common "cullingvolume" and the
// manager's own, and announces nothing when there are no registries. The add and remove methods
// hand each entity to the manager's row table, which overwrites an existing row and ignores the
// removal of an unknown entity. Frustum angles become radians on the way in, and the getter and
// setters work in radians from then on.
void CullingVolumeManagerBase::Configure()
{
    if (!GetRegistries())
        return;
    AddProvidedFeature(GetRegistries()->features.FindOrRegister("cullingvolume"), true, 0);
    AddProvidedFeature(GetRegistries()->features.FindOrRegister(m_feature), true, 0);
}

bool CullingSphereComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // The specification pointer is untyped and cast without a check, so a batch must carry this
    // manager's own specification type.
    for (const auto& r : batch)
        rows.Set(r.entity, static_cast<const CullingSphereSpec*>(r.spec)->radius);
    return true;
}

void CullingSphereComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        rows.Remove(e);
}

bool CullingBoxComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
        rows.Set(r.entity, *static_cast<const CullingBoxSpec*>(r.spec));
    return true;
}

void CullingBoxComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        rows.Remove(e);
}

bool CullingFrustumComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
    {
        const auto* s = static_cast<const CullingFrustumSpec*>(r.spec);
        // The braces fill Frustum in declaration order, so this list must follow any reordering of
        // its fields. A field of view of 90 degrees is stored as about 1.5708.
        rows.Set(r.entity, {s->fieldOfViewDegrees * kDegreesToRadians, s->aspect, s->zNear, s->zFar});
    }
    return true;
}

void CullingFrustumComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        rows.Remove(e);
}

bool CullingFrustumComponentManager::FindFrustum(EntityID entity, float out[4]) const
{
    const Frustum* f = rows.Find(entity);
    // Without a row, `out` keeps whatever the caller had in it, so the result must be tested
    // first.
    if (!f)
        return false;
    out[0] = f->fieldOfView;
    out[1] = f->aspect;
    out[2] = f->zNear;
    out[3] = f->zFar;
    return true;
}

void CullingFrustumComponentManager::SetFrustum(EntityID entity, float fieldOfView, float aspect, float zNear, float zFar)
{
    if (Frustum* f = rows.Find(entity))
        *f = {fieldOfView, aspect, zNear, zFar};
}

void CullingFrustumComponentManager::SetFieldOfView(EntityID entity, float v)
{
    if (Frustum* f = rows.Find(entity))
        f->fieldOfView = v;
}

void CullingFrustumComponentManager::SetAspect(EntityID entity, float v)
{
    if (Frustum* f = rows.Find(entity))
        f->aspect = v;
}

void CullingFrustumComponentManager::SetNear(EntityID entity, float v)
{
    if (Frustum* f = rows.Find(entity))
        f->zNear = v;
}

void CullingFrustumComponentManager::SetFar(EntityID entity, float v)
{
    if (Frustum* f = rows.Find(entity))
        f->zFar = v;
}
