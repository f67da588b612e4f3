// The clouds' constant blocks as the CPU writes them and the compute passes read them (byte
// offsets fixed by the shaders' declarations), and the sizes of the cloud images per level.
#pragma once

#include <cstddef>
#include <cstdint>

struct SharedCloudData
{
    float cloudSize[3];
    float altitudeOffset;
    uint32_t cloudDataSize[3];
    float altitude;
    float lightDirection0[3];
    uint32_t lightSampleCount;
    float lightDirection1[3];
    uint32_t lightCount;
    float lightColour0[4];
    float ambientColour0[3];
    float padding0;
    float lightColour1[4];
    float ambientColour1[3];
    uint32_t sampleCount;
    float cellSize[3];
    float cameraOffset;
    float heightScaleRayleighRcp[2];
    float heightScaleMieRcp[2];
    float betaMie[3];
    float betaMieExt;
    float betaRayleigh[3];
    float planetRadius;
    float phaseSchlickK1[2];
    float phaseSchlickK2[2];
    float atmosphericLutData[4];
    float worldCoord[4][4];  // left bottom, left top, right bottom, right top
    float worldRayLeftBottom[3];
    float lowerDensity;
    float worldRayLeftTop[3];
    float upperDensity;
    float worldRayRightBottom[3];
    float blendWeight;
    float worldRayRightTop[3];
    float rayLength;
};
static_assert(sizeof(SharedCloudData) == 352, "SharedCloudData is 352 bytes");
static_assert(offsetof(SharedCloudData, sampleCount) == 124 && offsetof(SharedCloudData, atmosphericLutData) == 208 &&
                  offsetof(SharedCloudData, worldRayLeftBottom) == 288 && offsetof(SharedCloudData, blendWeight) == 332,
              "the shaders' offsets");

struct CommonCloudData
{
    float viewDataSize[2];
    float viewDataSizeRcp[2];
    float temporalViewDataSize[2];
    float temporalViewDataSizeRcp[2];
    float minAmbientScale;
    float maxAmbientScale;
    float minDensityScale;
    float densityScaleRcp;
    float temporalBlendFactor;
    uint32_t ellipsoidCount;
    float noiseTiling;
    float noiseStrength;
};
static_assert(sizeof(CommonCloudData) == 64, "CommonCloudData is 64 bytes");

// Four matrices, each the transpose of the engine's row-vector matrix (the shaders' column-major
// mat4 then multiplies a row vector on the left as the engine does).
struct CloudMatrixBuffer
{
    float viewProj[16];
    float viewProjInv[16];
    float prevViewProj[16];
    float prevViewProjInv[16];
};
static_assert(sizeof(CloudMatrixBuffer) == 256, "MatrixBuffer is 256 bytes");

struct CloudTemporalState
{
    uint32_t step[2];
    uint32_t stepCount[2];
};
static_assert(sizeof(CloudTemporalState) == 16, "TemporalState is 16 bytes");

// The full cloud image (W_t x H_t) and the ray-marched one (W_r x H_r) of a level on a view of
// width x height.
struct CloudImageSize
{
    uint32_t full[2] = {0, 0};
    uint32_t marched[2] = {0, 0};

    static CloudImageSize For(uint32_t level, uint32_t width, uint32_t height);
};

// The blend of the two automaton states shown in the frame whose step counter is c.
float CloudBlendWeight(uint32_t stepCounter);
