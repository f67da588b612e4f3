// A world's shadow-casting directional lights and the culling frusta that need shadow casters.
// Each frame every (frustum, light) pair becomes one convex volume of a subset-2 CullingMessage, so
// bounding volumes that can throw a shadow into a view stay visible.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/EntityID.h"
#include "render/cull/frCullVolume.h"

#include <cstdint>

class TransformManager;
namespace Messaging
{
class Manager;
}

// The culling frustum of an entity: {field of view (radians), aspect, near, far}.
class CullingFrustumSource
{
public:
    virtual bool FindFrustum(EntityID entity, float out[4]) const = 0;

protected:
    ~CullingFrustumSource() = default;
};

// Builds the volume from which a ray along the light, no longer than the distance, reaches the view
// volume (at most 12 planes and 18 points).
class ShadowCasterVolumeBuilder
{
public:
    virtual void Build(const frCullVolume& view, const float direction[3], float distance, frCullVolume& out) const = 0;

protected:
    ~ShadowCasterVolumeBuilder() = default;
};

// The builder of a world without the renderer core's (tools, tests): the view volume's planes that face along the light (a
// point outside one of them stays outside along the whole ray), for a frustum the planes through
// its silhouette edges along the light, the view corners and the corners moved back against the
// light by the distance. A superset of the exact volume (the distance bounds only the points).
class PlaneSubsetShadowCasterBuilder final : public ShadowCasterVolumeBuilder
{
public:
    void Build(const frCullVolume& view, const float direction[3], float distance, frCullVolume& out) const override;
};

// The game service's shadow switch.
class ShadowCasterSwitch
{
public:
    virtual bool ShadowsEnabled() const = 0;

protected:
    ~ShadowCasterSwitch() = default;
};

class ShadowCasterRegistry
{
public:
    static constexpr float kExtrusionDistance = 10000.0f;

    void Attach(TransformManager* transforms) { m_transforms = transforms; }
    void SetFrustumSource(const CullingFrustumSource* source) { m_frusta = source; }
    // Null switch: shadows on.
    void SetSwitch(const ShadowCasterSwitch* s) { m_switch = s; }
    // Null builder: the plane-subset builder.
    void SetVolumeBuilder(const ShadowCasterVolumeBuilder* b) { m_builder = b; }

    void AddLight(EntityID entity) { Add(m_lights, entity); }
    void RemoveLight(EntityID entity) { Remove(m_lights, entity); }
    void AddFrustum(EntityID entity) { Add(m_frustumEntities, entity); }
    void RemoveFrustum(EntityID entity) { Remove(m_frustumEntities, entity); }
    uint64_t LightCount() const { return m_lights.entities.Count(); }
    uint64_t FrustumCount() const { return m_frustumEntities.entities.Count(); }

    // Posts one subset-2 message of convex volumes; false when nothing was posted. A frustum
    // entity without a culling frustum row adds nothing.
    bool BuildShadowCasterVolumes(Messaging::Manager* messaging);
    // The volumes of the last message posted and their planes (for reports; the posting thread's).
    uint32_t LastVolumeCount() const { return m_lastVolumes; }
    uint32_t LastPlaneCount() const { return m_lastPlanes; }

    // The light direction of a rotation: +z rotated.
    static void LightDirection(const float q[4], float out[3]);

private:
    struct EntityRows
    {
        fHashMap<EntityID, uint32_t> index;
        fArray<EntityID> entities;
        fArray<uint32_t> transforms;
    };
    void Add(EntityRows& rows, EntityID entity);
    static void Remove(EntityRows& rows, EntityID entity);

    TransformManager* m_transforms = nullptr;
    const CullingFrustumSource* m_frusta = nullptr;
    const ShadowCasterSwitch* m_switch = nullptr;
    const ShadowCasterVolumeBuilder* m_builder = nullptr;
    uint32_t m_lastVolumes = 0, m_lastPlanes = 0;
    EntityRows m_lights;
    EntityRows m_frustumEntities;
};

// The rigid matrix (rows right, up, forward, position) of a world transform.
fMatrix44 frMatrixOfTransform(const fTransformQ& t);
// The point rotated by a unit quaternion (lane 3 zero).
fVector4 frRotatePoint(const fQuaternion& q, float x, float y, float z);
