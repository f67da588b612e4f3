// Scene lighting constants: the lighting state a view fills (lights, environment map, ambient,
// shadow box, fog), the per-cascade directional shadow blocks the shadow node fills, and the
// lighting binder that writes all of it into the lighting constants before a material draws in a
// pass. Everything written is camera-relative: positions and translations have the camera
// position subtracted. Bind writes only the calling thread's parameter copies.
#pragma once

#include "render/core/material/fRenderDrawList.h"

#include <cstdint>

class f3dDevice;
class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class fRenderPipeline;
class fRenderTexture;
class fRenderView;
class frCamera;

struct fRenderTemporalPattern
{
    uint32_t kind = 0;
    // Periods 1, 2, 3, 2, 3, 4 for kinds 0-5; any other kind has period 1.
    uint32_t Period() const;
    uint32_t GetPhase(uint64_t frame) const { return uint32_t(frame % Period()); }
    uint64_t GetCycle(uint64_t frame) const { return frame / Period(); }
};

// Cascade count of a shadow quality level (0 to 1, 1 to 2, 2 to 3, 3 to 4, 4 to 6, 5 to 8).
uint32_t fShadowCascadeCount(uint32_t quality);

// One cascade of a directional light's shadow in one view, as the shadow node fits it.
struct fRenderShadowCascade
{
    float endDistance;       // view depth where the cascade ends
    float slotValue;         // 2 after a reset; written by no node
    float squareTexelSize;   // world size of a texel of the square fit
    float texelSize[2];      // world size of a texel along the light camera's right and up
    float position[3];       // of the cascade's light camera
    float orientation[4];    // its quaternion x, y, z, w
    float nearDistance, farDistance, aspect, projectionScale;
    float outerBox[3];       // half sizes of the fitted extent plus the blend band
    float innerBox[3];       // half sizes of the fitted extent
    float boxCentre[3];      // world position of the light-space box centre
    float u[4], v[4], depth[4];  // dot with (x, y, z, 1) of a world point: atlas u, v and depth
};

// A directional light's shadow in one view: written by the view's shadow node between its fit
// (frame set-up) and its end of render, read by the materials and the shadow collection while
// the frame executes; empty (Reset) outside that span.
class fRenderShadowCascades
{
public:
    static constexpr uint32_t kCascades = 4;
    fRenderShadowCascades() { Reset(); }
    void Reset();
    void ResetCascades();
    // Sets the camera from cascade i (position, re-orthonormalised rotation, near, far, aspect,
    // projection scale) and marks its view and projection dirty.
    void ApplyToCamera(uint32_t i, frCamera& camera) const;

    fRenderShadowCascade cascades[kCascades];
    float mapSize[4];          // atlas width, height and their reciprocals
    float fade[2];             // (1/c, 1), c the last cascade's fade length
    float fadeScaleOffset[2];  // (1/c, 1 - d/c), d the last cascade's end
    float viewNear;
    int32_t hasReflectiveMaps;
    fRenderTexture* shadowMaps[4];  // atlas depth; with reflective maps their depth, normal, albedo
    float deferredMasks[4];
    float deferredFade[4];
    uint32_t quality;
    uint32_t resolution;
};

class fRenderDirectionalLight
{
public:
    static constexpr uint32_t kViewSlots = 32;
    fRenderDirectionalLight() = default;
    ~fRenderDirectionalLight();
    fRenderDirectionalLight(const fRenderDirectionalLight&) = delete;
    fRenderDirectionalLight& operator=(const fRenderDirectionalLight&) = delete;

    void AddRef() { ++refs; }
    void Release()
    {
        if (--refs == 0)
            delete this;
    }
    uint32_t& Kind() { return kind; }
    const float* Colour() const { return colour; }
    const float* Direction() const { return direction; }
    float Intensity() const { return (colour[0] + colour[1] + colour[2]) * 0.33333f; }

    uint32_t refs = 1;
    uint32_t kind = 1;
    float direction[4] = {0, 1, 0, 0};
    float colour[4] = {1, 1, 1, 1};  // a is the specular strength
    fRenderShadowCascades* shadows[kViewSlots] = {};
};

struct fRenderShadowBox
{
    float transform[4][4];  // rows R0, R1, R2, T for row vectors
    float fadeRange;
    float mapSize[4];
    f3dTexture* map;
};
struct fRenderDistanceFog
{
    float colour[4];
    float values[3];
    int16_t enabled;
};
struct fRenderGroundFog
{
    float colour[4];
    float height;
    float values[2];
};

class fRenderLightingState : public fRenderPassBinderTable
{
public:
    static constexpr uint32_t kDirectional = 3, kSpot = 4, kPoint = 4;
    explicit fRenderLightingState(fRenderPassTable* passes) : fRenderPassBinderTable(passes) {}
    ~fRenderLightingState() override { Clear(); }

    void Clear();
    // False when the list is full (the view keeps to the capacities).
    bool AddDirectionalLight(fRenderDirectionalLight* light);
    void SetEnvironmentMap(f3dTexture* texture);

    f3dTexture* environmentMap = nullptr;
    const float* ambient = nullptr;
    const fRenderShadowBox* shadowBox = nullptr;
    const void* unread = nullptr;
    // A record of the light set's owner, carried for it and read by no binder.
    const void* extra = nullptr;
    const fRenderGroundFog* groundFog = nullptr;
    const fRenderDistanceFog* distanceFog = nullptr;
    int32_t index = -1;
    fRenderDirectionalLight* directional[kDirectional] = {};
    uint8_t directionalCount = 0;
    void* spot[kSpot] = {};
    uint8_t spotCount = 0;
    void* point[kPoint] = {};
    uint8_t pointCount = 0;
};

// The lighting constants' parameters in one effect, with each group's capacity (0: never written).
struct fRenderLightingConstants
{
    fRenderLightingConstants(f3dDevice* device, f3dxEffect* effect);
    ~fRenderLightingConstants();
    fRenderLightingConstants(const fRenderLightingConstants&) = delete;
    fRenderLightingConstants& operator=(const fRenderLightingConstants&) = delete;

    f3dxEffect* effect;
    const f3dxEffectParam *ambient, *hasDir, *numDir, *dirDir, *dirDiffuse, *dirSpecular, *dirIndexMap;
    const f3dxEffectParam *numShadows, *shadowUs, *shadowVs, *shadowDepths, *shadowEnd, *shadowFade, *shadowMapSizes,
        *shadowLast, *shadowTexture, *shadowMasks, *shadowDeferredFade;
    const f3dxEffectParam *hasSpot, *numSpot, *spotPos, *spotDir, *spotDiffuse, *spotSpecular, *spotData;
    const f3dxEffectParam *numSpotShadows, *spotShadowTransform, *spotShadowViewport, *spotShadowData, *spotShadowTexture;
    const f3dxEffectParam *globalShadowTexture, *globalShadowTransform, *globalShadowScaleOffset;
    const f3dxEffectParam *boxTransform, *boxData, *boxMapSize, *boxEnabled, *boxTexture;
    const f3dxEffectParam *fogEnabled, *fogData, *fogColour, *groundColour, *groundData, *envmap;
    uint32_t dirCapacity = 0, shadowCapacity = 0, spotCapacity = 0, spotShadowCapacity = 0;
    f3dTexture* defaultEnvironment = nullptr;
};

struct fRenderLightingBindContext
{
    f3dxEffect* effect;
    uint32_t viewSlot;
    f3dTexture* fallbackShadow;
    float cameraPosition[3];
    uint32_t minimumDirectionalLights;
    bool fallbackShadowWanted;
};

class fRenderLightingBinder final : public fRenderPassBinder
{
public:
    // Joins the pass's binders; the constants come from the given effect, else the pipeline's
    // global effect.
    fRenderLightingBinder(fRenderPipeline* pipeline, fRenderPass* pass, f3dxEffect* effect = nullptr);
    ~fRenderLightingBinder() override;

    void Bind(fRenderContext* context) override;
    void BindLighting(const fRenderLightingBindContext& context);

    fRenderLightingState* State() const { return m_state; }
    fRenderLightingConstants* Constants() const { return m_constants; }
    uint32_t minimumDirectionalLights = 0;
    bool fallbackShadowWanted = false;
    f3dTexture* fallbackShadow = nullptr;

private:
    void BindDirectionalLights(const fRenderLightingBindContext& c);
    void BindSpotLights();
    fRenderLightingState* m_state;
    fRenderLightingConstants* m_constants;
};
