// The light propagation volumes' GPU constant blocks (byte for byte as the shaders read them,
// render/post/shaders/LightPropagation*.comp) and the CPU arithmetic that fills them from the
// volume's cascade placement and a light's shadow cascades. Pure functions of their inputs.
#pragma once

#include <cstdint>

class fRenderLightPropagationVolume;
class fRenderShadowCascades;
class frCamera;

// Tuning values the node fixes at construction.
struct LpvTuning
{
    static constexpr float kDepthFilterWidth = 5.0f;
    static constexpr float kPreviousDepthAccept = -1.0f;
    static constexpr float kSurfelAreaFactor = 4.0f;
    static constexpr float kSurfelNormalOffset = 1.0f;  // cells, times sqrt(3)
    static constexpr float kIrradianceFactor = 5.0f;
    static constexpr float kResolveBlend = 0.5f;
    static constexpr float kInjectionBlend = 0.5f;
    static constexpr float kPropagationBlend = 0.5f;
    static constexpr float kPropagationTransmission = 0.9f;
    static constexpr float kSmoothingMin = 0.3f, kSmoothingMax = 0.4f;
};

struct LpvGlobals
{
    uint32_t volumeCascadeResolution;
    uint32_t volumeToListHeadY;
    uint32_t volumeToListHeadZ;
    float surfelNormalOffset;
    float resolveOldAmount, resolveNewAmount;
    float injectionOldAmount, injectionNewAmount;
    float minPrevSpatialSmoothing, maxPrevSpatialSmoothing;
    float minNextSpatialSmoothing, maxNextSpatialSmoothing;
    float propagationPrevAmount, propagationNextAmount, propagationNextCoverageAmount;
    float padding;
};
static_assert(sizeof(LpvGlobals) == 64, "the globals block is 64 bytes");

struct LpvShadowMapCascadeConstants
{
    float toPreviousU[4];
    float toPreviousV[4];
    float previousUVBounds[4];
    uint32_t prevCascadeOffset[2];
    uint32_t thisCascadeOffset[2];
    float depthUnpackScale, depthUnpackOffset;
    float depthFilterScale, previousDepthAcceptOffset;
};
static_assert(sizeof(LpvShadowMapCascadeConstants) == 80, "a reflective-map cascade block is 80 bytes");

struct LpvVolumeCascadeConstants
{
    float toPreviousVolumeScale[4], toPreviousVolumeOffset[4], previousVolumeMin[4], previousVolumeMax[4];
    float toPrevCascadeScale[4], toPrevCascadeOffset[4], prevCascadeMin[4], prevCascadeMax[4];
    float toNextCascadeScale[4], toNextCascadeOffset[4], nextCascadeMin[4], nextCascadeMax[4];
    uint32_t volumeCascadeOffset[4];
    float cameraPositionInCascade[4];
    float prevSmoothingDistanceScale, prevSmoothingDistanceOffset;
    float nextSmoothingDistanceScale, nextSmoothingDistanceOffset;
};
static_assert(sizeof(LpvVolumeCascadeConstants) == 240, "a volume cascade block is 240 bytes");

struct LpvLightConstants
{
    uint32_t rsmCascadeOffsets[4][4];
    float lightIrradiance[4];
    float lightDirection[4];
    uint32_t cascadeToListLinkV;
    uint32_t lightIndex;
    uint32_t padding[2];
};
static_assert(sizeof(LpvLightConstants) == 112, "the light block is 112 bytes");

struct LpvLightToVolumeConstants
{
    float cascadeToVolumeMatrices[4][4][4];  // row-vector matrices, [cascade][row][column]
    float cascadeSurfelAreas[4][4];
    uint32_t startCascadeIndex;
    uint32_t padding[3];
};
static_assert(sizeof(LpvLightToVolumeConstants) == 336, "the light-to-volume block is 336 bytes");

LpvGlobals BuildLpvGlobals(uint32_t resolution);

// Cascade k's block from the volume's placement (this frame's and the last) and the culling
// camera's position. A cascade without a previous placement (its first frame) reprojects onto
// itself: its previous size of 0 would give coordinates that are not numbers, which no clamp
// keeps inside the slice.
LpvVolumeCascadeConstants BuildLpvVolumeCascade(const fRenderLightPropagationVolume& volume, uint32_t k, const float cameraPosition[3]);

// Atlas columns of a shadow quality (0 above 5).
uint32_t LpvAtlasColumns(uint32_t quality);
// The reflective shadow map's atlas and cascade edges of one light's block: A = (R_s * e) / 4,
// B = R_s / 4.
void LpvShadowMapSizes(uint32_t quality, uint32_t resolution, uint32_t* atlas, uint32_t* cascade);

// Shadow cascade i's reflective-map block (cameras of cascades i and i - 1 as the shadow node
// fitted them; B the cascade tile edge of the reflective map, e the atlas columns).
LpvShadowMapCascadeConstants BuildLpvShadowMapCascade(const fRenderShadowCascades& block, uint32_t i, uint32_t tile,
                                                      uint32_t columns);

// The light-to-volume block of volume cascade k; false when no shadow cascade's surfels suit
// the cascade (none has an area ratio in (1/256, 0.5)), and the cascade gets no injection.
bool BuildLpvLightToVolume(const fRenderShadowCascades& block, uint32_t cascadeCount, uint32_t tile,
                           const fRenderLightPropagationVolume& volume, uint32_t k, const float lightDirection[3],
                           LpvLightToVolumeConstants* out);
