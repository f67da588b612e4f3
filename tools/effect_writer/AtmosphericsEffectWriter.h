// The atmosphere's effects "atmospherics" (techniques "Atmospherics_Background" and
// "Atmospherics_RTLUT") and "compositeAtmospherics" (technique "CompositeAtmospherics"): their
// constants are the members of the GLSL uniform block their shaders include, laid out in the
// instance bank at the block's own std140 offsets, so a pixel stage's constants are one copy of
// the bank's first bytes. Each effect's shaders go with it in one file.
#pragma once

#include "tools/effect_writer/EffectFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace EffectWriter
{
// A member of a std140 uniform block: its effect parameter's type and shape, and where it sits.
struct BlockMember
{
    std::string name;
    uint32_t type = 0, rows = 1, columns = 1;  // f3dxFormat types
    uint32_t count = 1, elementSize = 4;       // elementSize: the array stride for arrays
    uint32_t offset = 0;
};
// The members of the one uniform block of `text` ("type name;" or "type name[N];" per line;
// int, uint, float, vec2-4, uvec3, mat4) with their std140 offsets, and the block's size rounded
// to 16 bytes. False, with the reason, for another type, no block or a block past the constant
// buffer.
bool ReadUniformBlock(const std::string& text, std::vector<BlockMember>* members, uint32_t* bytes, std::string* error);

constexpr uint32_t kAtmosphericsShaderKey = 0x41540000;          // "AT" + index
constexpr uint32_t kCompositeAtmosphericsShaderKey = 0x43410000;  // "CA" + index
// "atmospherics": shader 0 the full-screen vertex stage (Atmospherics.vert), 1 the background
// pixel stage, 2 the table's, 3 the background's without the cloud layer; the background samples
// the transmittance table (2D array, clamped, slot 0), the 2D cloud noise (wrapped, slot 1) and
// the worley volume (wrapped, slot 2).
constexpr uint32_t kAtmosphericsShaderCount = 4;
Effect AtmosphericsEffect(const std::vector<BlockMember>& block, uint32_t blockBytes);
std::vector<TextureBinding> AtmosphericsBackgroundTextures();
// "compositeAtmospherics": shader 0 the same vertex stage; its technique's variants by
// "c_renderIBL": 0 the composite's pixel stage (shader 1), which samples the sky image (clamped,
// slot 0), the table (clamped, slot 1) and the grain texture (wrapped, slot 2); 1 the cube's
// (shader 2), which samples only the view's cube texture (clamped, slot 3); both read the scene's
// colour (clamped, slot 4), which they keep wherever the scene drew.
constexpr uint32_t kCompositeAtmosphericsShaderCount = 3;
Effect CompositeAtmosphericsEffect(const std::vector<BlockMember>& block, uint32_t blockBytes);
// The textures of variant 0 (the sky) or 1 (the cube).
std::vector<TextureBinding> CompositeAtmosphericsTextures(uint32_t variant);

constexpr uint32_t kWaterSurfaceShaderKey = 0x57530000;  // "WS" + index
// "WaterSimulationMaterial": shader 0 the water's patch vertex stage (WaterSurface.vert), whose
// constants are the block copied as it lies (the pixel stages read the same block), 1 the pixel
// stage of the sea beyond the simulation, 2 the one over the ocean's gradient map, 3 the vertex
// stage that moves the mesh by the displacement map; technique "WaterSurface" with the variants by
// "g_drawsMaps": 0 (shaders 0 and 1) samples only the noise "gSeaNormalMapTexture1" (linear,
// wrapped, slot 1), 1 (shaders 3 and 2) the gradient map "gSeaNormalMapTexture0" (linear,
// wrapped, slot 0) as well in its pixel stage and the displacement map "gSeaNormalMapTexture2"
// (linear, wrapped, slot 2) in its vertex stage.
constexpr uint32_t kWaterSurfaceShaderCount = 4;
std::vector<TextureBinding> WaterSurfaceTextures(uint32_t variant);
Effect WaterSurfaceEffect(const std::vector<BlockMember>& block, uint32_t blockBytes);

constexpr uint32_t kGridShaderKey = 0x47520000;  // "GR" + index
// "fRenderGrid", the editor overlay's effect over fRenderGrid.glsl's block: shaders 2k and 2k + 1
// the plain and occluded forms of the plane, line and point vertex stages (k = 0, 1, 2), then of
// the plane-and-line and the point pixel stages (k = 3, 4). The vertex stages fill the block and
// read the transforms ("g_transforms", vertex slot 1); the pixel stages read the block. Six
// techniques, each drawn in this order per kind: "PlanePass", "OccludedPlanePass", "LinePass",
// "OccludedLinePass", "PointPass", "OccludedPointPass". All blend source over destination by the
// source alpha (the alpha by it too), write no depth and cull nothing; the plain passes draw in
// front of the reversed depth (greater), the occluded plane and line passes at or behind it (less
// or equal) and the occluded point pass with no depth test, the occluded ones only where stencil
// bit 0 is set (reference 1, equal); the occluded passes and both point passes sample
// "g_normalizedDepthTexture" (linear, clamped, slot 0).
constexpr uint32_t kGridShaderCount = 10;
Effect GridEffect(const std::vector<BlockMember>& block, uint32_t blockBytes);
// The textures technique t's pixel stage samples.
std::vector<TextureBinding> GridTextures(uint32_t technique);
// The vertex stage of the technique t, and its pixel stage.
uint32_t GridVertexShader(uint32_t technique);
uint32_t GridPixelShader(uint32_t technique);
}  // namespace EffectWriter
