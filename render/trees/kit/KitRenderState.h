// The tree kit's render-state record (one per material and pass) and the kit's naming of the
// shader pair a record draws with. The renderer copies records and never writes them.
#pragma once

#include "render/trees/kit/KitVertexDecl.h"

#include <cstdint>

namespace TreeKit
{
enum RenderPass : int32_t
{
    kPassMain = 0,
    kPassDepth = 1,
    kPassShadow = 2,
    kPassCount = 3,
};

struct RenderStateRecord
{
    const char* textures[8] = {};  // file names of layers 0 to 7; null or empty = none
    int32_t lightingMode = 0;      // 0 per-vertex, 1 per-pixel, 2 both
    float diffuse[3] = {1, 1, 1};
    int32_t lightingFlags = 0;
    float alphaScalar = 0.0f;
    uint8_t twoSidedLighting = 0;
    float specular[3] = {0, 0, 0};
    float specularScale = 1.0f;
    uint8_t normalMapped = 0;
    int32_t detailLayer = 0;
    int32_t branchSeams = 0;
    float ambientContrast = 0.0f;
    float ambient[3] = {0, 0, 0};
    int32_t ambientOcclusion = 0;
    float transmission[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    float shininess = 0.0f;
    float transmissionShadow = 0.0f;
    int32_t fogMode = 0;
    float alphaTestScalar = 0.0f;
    int32_t lodMethod = 0;
    uint8_t fadeToBillboard = 0;
    uint8_t vertexColour = 0;
    uint8_t keyOnly = 0;  // enters the state block key only
    int32_t faceCulling = 0;  // 0 none, 1 back, 2 front
    uint8_t blending = 0;
    int32_t hueVariation = 0;
    int32_t shadowSmoothing = 0;
    uint8_t grass = 0;
    float alphaCutoff = 0.33f;
    int32_t windSelector = 0;  // 0 to 9
    int32_t pass = kPassMain;
    VertexDecl vertexDecl;  // the layout of the geometry drawn with this state
};

// The wrapper names of the shader pair ("<name>_vs" and "<name>_ps" files): one per geometry
// kind and pass, the shadow pass's main-pass states taking the shadowed variant.
void ShaderNames(const RenderStateRecord& record, bool billboard, uint32_t shadows, char* vertexName,
                 char* pixelName, uint32_t bytes);
// Every wrapper name ShaderNames can give, for the content that carries the effects.
uint32_t ShaderWrapperNames(const char* const** names);
} // namespace TreeKit
