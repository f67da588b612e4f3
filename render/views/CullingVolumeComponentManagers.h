// The culling volume components "CullingSphere", "CullingBox" and "CullingFrustum": a volume in
// the entity's transform space per row, dense rows (a removed row is filled by the last one).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "render/views/ShadowCasterRegistry.h"

#include <cstdint>

// Lays out the specifications of the three culling volumes and stores their values in a dense
// table. CullingVolumeRows keeps two parallel arrays, entities and values, with a hash map from
// each entity to its position in both. Managers fill the table through Set and Remove, and a
// reader can walk positions 0 to Count() - 1 with Entity and At. The arrays must stay equal in
// length and the map must agree with them, so each change touches all three.
struct CullingSphereSpec
{
    float radius;
};
struct CullingBoxSpec
{
    float minimum[3];
    float maximum[3];
};
struct CullingFrustumSpec
{
    // Degrees in the specification only; the stored Frustum row holds radians.
    float fieldOfViewDegrees;
    float aspect;
    float zNear;
    float zFar;
};

// Rows of one volume kind: Row is the stored value.
template <typename Row>
class CullingVolumeRows
{
public:
    void Set(EntityID entity, const Row& row)
    {
        // A second Set for an entity overwrites its value in place, so an entity never has two
        // rows and its position does not change.
        if (const uint32_t* r = m_index.Find(entity))
        {
            m_rows[*r] = row;
            return;
        }
        // The count before the two pushes is the position they are about to fill: with three rows
        // stored, the new entity maps to 3.
        m_index.Insert(entity, uint32_t(m_entities.Count()));
        m_entities.PushBack(entity);
        m_rows.PushBack(row);
    }
    void Remove(EntityID entity)
    {
        const uint32_t* found = m_index.Find(entity);
        if (!found)
            return;
        const uint32_t r = *found;
        const uint64_t last = m_entities.Count() - 1;
        // The hole is filled from the end. With rows A, B, C, removing A copies C to position 0,
        // points C's map entry at 0 and drops position 2, leaving C, B. When the removed row is
        // itself the last, there is nothing to move.
        if (r != last)
        {
            m_entities[r] = m_entities[last];
            m_rows[r] = m_rows[last];
            *m_index.Find(m_entities[r]) = r;
        }
        m_entities.Erase(last);
        m_rows.Erase(last);
        // The removed entity's map entry goes too, otherwise Find would return a row that now
        // belongs to another entity or lies past the end.
        m_index.Erase(entity);
    }
    // The pointer leads into the dense array and is for immediate use: after a Remove the same
    // place may hold another entity's value.
    Row* Find(EntityID entity)
    {
        const uint32_t* r = m_index.Find(entity);
        return r ? &m_rows[*r] : nullptr;
    }
    const Row* Find(EntityID entity) const
    {
        const uint32_t* r = m_index.Find(entity);
        return r ? &m_rows[*r] : nullptr;
    }
    // Positions for Entity and At must be below Count(). A removal changes which entity sits at a
    // position, so a loop that removes while walking must look at the same position again.
    uint64_t Count() const { return m_entities.Count(); }
    EntityID Entity(uint64_t i) const { return m_entities[i]; }
    const Row& At(uint64_t i) const { return m_rows[i]; }

private:
    fHashMap<EntityID, uint32_t> m_index;
    fArray<EntityID> m_entities;
    fArray<Row> m_rows;
};

// The shared frame of the three managers: feature names and row removal.
class CullingVolumeManagerBase : public ComponentManagerBase
{
public:
    CullingVolumeManagerBase(const char* name, const char* feature) : ComponentManagerBase(fStringA(name)), m_feature(feature) {}
    void Configure() override;
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}

private:
    // Only the pointer is kept, and Configure reads it later, so the text must live as long as the
    // manager. The derived managers pass string literals.
    const char* m_feature;
};

class CullingSphereComponentManager final : public CullingVolumeManagerBase
{
public:
    CullingSphereComponentManager() : CullingVolumeManagerBase("CullingSphere", "cullingsphere") {}
    int64_t GetSpecSize() const override { return sizeof(CullingSphereSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    CullingVolumeRows<float> rows;
};

class CullingBoxComponentManager final : public CullingVolumeManagerBase
{
public:
    CullingBoxComponentManager() : CullingVolumeManagerBase("CullingBox", "cullingbox") {}
    int64_t GetSpecSize() const override { return sizeof(CullingBoxSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    CullingVolumeRows<CullingBoxSpec> rows;
};

// Rows hold {field of view (radians), aspect, near, far}.
class CullingFrustumComponentManager final : public CullingVolumeManagerBase, public CullingFrustumSource
{
public:
    // Pi divided by 180.
    static constexpr float kDegreesToRadians = 0.017453292f;
    struct Frustum
    {
        float fieldOfView, aspect, zNear, zFar;
    };

    CullingFrustumComponentManager() : CullingVolumeManagerBase("CullingFrustum", "cullingfrustum") {}
    int64_t GetSpecSize() const override { return sizeof(CullingFrustumSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    bool FindFrustum(EntityID entity, float out[4]) const override;

    // Setters for an entity without a row do nothing.
    void SetFrustum(EntityID entity, float fieldOfView, float aspect, float zNear, float zFar);
    void SetFieldOfView(EntityID entity, float v);
    void SetAspect(EntityID entity, float v);
    void SetNear(EntityID entity, float v);
    void SetFar(EntityID entity, float v);

    CullingVolumeRows<Frustum> rows;
};
