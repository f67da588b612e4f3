// The atlas shaders' effect for the Vulkan tests (lavapipe in CI): the transform stream's buffer
// in vertex slot 0 and its switch in the vertex stage's constants; the pixel shader writes the
// vertex's local z into the red channel.
#pragma once

#include "kestro/src/core/files/fMemoryStream.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace AtlasVulkanTest
{
// The effect of the description with the vertex shader of the SPIR-V file (reading the combined
// slots of the mask) and its pixel shader, loaded into the pool (one reference for the caller);
// null, with the reason, when a file or the effect does not load.
inline f3dxEffect* LoadTwoStageEffect(f3dxEffectPool* pool, const char* vertexSpirv, uint32_t vertexKey,
                                      uint64_t combinedSlots, const char* pixelSpirv, uint32_t pixelKey,
                                      const EffectWriter::Effect& description, std::string* error)
{
    EffectWriter::ShaderChunk vertex;
    vertex.key[0] = vertexKey;
    vertex.combinedSlots = combinedSlots;
    std::vector<uint8_t> ps;
    if (!EffectWriter::LoadSpirv(vertexSpirv, vertex.spirv))
    {
        *error = std::string(vertexSpirv) + ": the vertex shader does not load";
        return nullptr;
    }
    if (!EffectWriter::ReadInputSignature(vertex.spirv, vertex.signature, error) ||
        !EffectWriter::ShaderChunkFromSpirvFile(pixelSpirv, pixelKey, 1, 0, ps, error))
        return nullptr;
    const std::vector<uint8_t> vs = EffectWriter::WriteShaderChunk(vertex);
    const std::vector<uint8_t> file = EffectWriter::WriteEffectFile({vs, ps}, description, false);
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> loaded;
    if (!pool->Load(stream, loaded, false) || loaded.Count() != 1)
    {
        *error = description.name + ": the effect does not load";
        return nullptr;
    }
    return loaded[0];
}
} // namespace AtlasVulkanTest

#if defined(KESTRO_TEST_ATLAS_MODEL_VS) && defined(KESTRO_TEST_ATLAS_MODEL_PS)
namespace AtlasVulkanTest
{
constexpr uint8_t kR32f = 16;
constexpr uint32_t kVertexKey = 0x41544D56, kPixelKey = 0x41544D50;

inline EffectWriter::Effect Effect()
{
    using namespace EffectWriter;
    using namespace f3dxFormat;
    constexpr uint16_t kStream = 0, kEnable = 16, kDrawOn = 32;
    EffectWriter::Effect e;
    e.name = "AtlasModel";
    e.sourcePath = "Shaders\\AtlasModel.fx";
    e.instanceSize = 0x30;
    e.definitionSize = 8;
    e.shaderKeys = {{kVertexKey, 0, 0, 0, 0}, {kPixelKey, 0, 0, 0, 0}};
    const int32_t one = 1;
    std::vector<uint8_t> on(4);
    std::memcpy(on.data(), &one, 4);
    const uint16_t stream = Location(kBankInstance, kStream), enable = Location(kBankInstance, kEnable),
                   drawOn = Location(kBankInstance, kDrawOn);
    e.parameters = {
        {"gfrAtlasModelTransformStreamData", stream, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}},
        {"gfrAtlasModelTransformStreamDataEnable", enable, 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"g_enable", drawOn, 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), on},
    };
    e.resourceSlots = {{stream, kKindBufferView}};
    Technique t;
    t.name = "Main";
    t.enable = drawOn;
    Variant v;
    v.vertex.shader = 0;
    v.vertex.constants = {FillOp(kFillCopy16, 16, enable), FillOp(kFillEnd, 0, kNoLocation)};
    v.vertex.constantBytes = 16;
    v.vertex.buffers = {{"gfrAtlasModelTransformStreamData", stream, 0}};
    v.pixel.shader = 1;
    t.variants = {v};
    e.techniques.push_back(t);
    return e;
}

// The effect loaded into the pool (one reference for the caller), or null with the reason. The
// vertex shader reads the transform stream's buffer view in combined slot 0.
inline f3dxEffect* LoadEffect(f3dxEffectPool* effects, std::string* error)
{
    return LoadTwoStageEffect(effects, KESTRO_TEST_ATLAS_MODEL_VS, kVertexKey, 1, KESTRO_TEST_ATLAS_MODEL_PS, kPixelKey,
                              Effect(), error);
}

// The red channel at pixel (x, y) of a locked R32f target.
inline float ReadRed(const f3dLockedRect& r, uint32_t x, uint32_t y)
{
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
    return value;
}
} // namespace AtlasVulkanTest
#endif
