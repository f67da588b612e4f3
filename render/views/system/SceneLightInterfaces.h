// What the world's lighting gives the nodes that read its lights: the fixed 56-byte local light
// records and their listeners, the light query that atmospherics and post-processing nodes ask
// about the main light set, the parameter face of the world's tunable nodes, and the forward-plus
// light list that keeps the latest local lights.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class f3dDevice;
class fRenderDirectionalLight;
class fRenderLightingState;
class fShaderParameterBinder;
class ForwardPlusLightBuffers;
struct ForwardPlusLightRecord;
struct OcclusionTile;

// What the light list and the forward-plus nodes read; the layout is fixed.
struct LocalLightRecord
{
    static constexpr uint32_t kSwitchedOff = 0x80;
    static constexpr uint32_t kSpot = 2;

    float position[3];
    uint32_t kind;  // the light type in the low bits; kSwitchedOff when off
    float direction[3];
    float radius;
    float colour[3];
    float inverseRadiusSquared;
    float spotScale;  // 1 / (1 - cos(angle / 2)) for spot lights, else 0
    float spotBias;   // -(spotScale * cos(angle / 2)) for spot lights, else 1
};
static_assert(sizeof(LocalLightRecord) == 56, "the light list reads 56-byte records");

class LocalLightArrayListener
{
public:
    virtual void OnLocalLights(const LocalLightRecord* lights, uint32_t count) = 0;

protected:
    ~LocalLightArrayListener() = default;
};

// The lights of a world's main light set, as the nodes that shade with them ask for them.
class SceneLightQuery
{
public:
    // Null past the count.
    virtual fRenderDirectionalLight* DirectionalLight(uint32_t i) const = 0;
    virtual uint32_t DirectionalLightCount() const = 0;
    virtual uint32_t DirectionalLightCapacity() const = 0;
    virtual void* PointLight(uint32_t i) const = 0;
    virtual uint32_t PointLightCount() const = 0;
    virtual uint32_t PointLightCapacity() const = 0;
    virtual void* SpotLight(uint32_t i) const = 0;
    virtual uint32_t SpotLightCount() const = 0;
    virtual uint32_t SpotLightCapacity() const = 0;
    // The light binding table, whose environment (map, ambient, fog) every binding shares.
    virtual fRenderLightingState* Environment() const = 0;

protected:
    ~SceneLightQuery() = default;
};

// A node that shades with the world's lights: the world's lighting hands it its query once made.
class SceneLightQueryUser
{
public:
    virtual void SetLightQuery(const SceneLightQuery* query) = 0;

protected:
    ~SceneLightQueryUser() = default;
};

// A world node whose globals every main view adds to its parameter list (the atmosphere's
// transmittance table and its addressing pair). Null entries are skipped by the count.
class SceneViewGlobals
{
public:
    static constexpr uint32_t kViewBinders = 2;
    virtual uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) = 0;

protected:
    ~SceneViewGlobals() = default;
};

// A world node whose tunable parameters the world's lighting sets from the scene's parameter
// tables (the atmospherics root's "Atmospherics." group). Render thread only.
class fRenderParameterGroup;
class SceneParameterUser
{
public:
    // Copies every value the group names that the node has; the others are skipped.
    virtual void ApplyParameters(const fRenderParameterGroup& group) = 0;

protected:
    ~SceneParameterUser() = default;
};

// The world's sky-occlusion node as the lighting hands it the terrain's occlusion updates (in the
// order they arrive) and as the main views take its shader globals. Render thread only.
class SkyOcclusionReceiver
{
public:
    static constexpr uint32_t kViewBinders = 6;
    // The world-space box the map covers (x and z span the map, y the heights).
    virtual void SetRegion(const float minimum[4], const float maximum[4]) = 0;
    // Keeps each tile's place and texels (no reference: the tiles stay the caller's); while the
    // node has no targets none is kept.
    virtual void QueueTiles(OcclusionTile* const* tiles, uint32_t count) = 0;
    // The globals a main view adds, in its order; null entries are skipped by the count.
    virtual uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) const = 0;

protected:
    ~SkyOcclusionReceiver() = default;
};

// The forward-plus light list: it keeps the local lights it was last given and hands them to the
// scene's forward-plus light buffers (made with the device), which every main view's culling
// node reads.
class ForwardPlusLightList final : public LocalLightArrayListener
{
public:
    explicit ForwardPlusLightList(f3dDevice* device);
    ~ForwardPlusLightList();
    ForwardPlusLightList(const ForwardPlusLightList&) = delete;
    ForwardPlusLightList& operator=(const ForwardPlusLightList&) = delete;

    void OnLocalLights(const LocalLightRecord* lights, uint32_t count) override;

    f3dDevice* Device() const { return m_device; }
    uint32_t Count() const { return uint32_t(m_lights.Count()); }
    const LocalLightRecord* Lights() const { return m_lights.Data(); }
    uint64_t Updates() const { return m_updates; }
    // Null without a device.
    ForwardPlusLightBuffers* Buffers() const { return m_buffers; }

private:
    f3dDevice* m_device;
    fArray<LocalLightRecord> m_lights;
    fArray<const ForwardPlusLightRecord*> m_pointers;
    ForwardPlusLightBuffers* m_buffers = nullptr;
    uint64_t m_updates = 0;
};
