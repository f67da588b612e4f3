// What the model renderers' Vulkan tests share beside their fixture (AtlasVulkanFixture): an
// effect of two stages loaded from SPIR-V files, and the frame of such an effect.
#pragma once

#include "tests/render/models/AtlasVulkanFixture.h"
#include "tests/render/models/AtlasVulkanTestSupport.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frModelResources.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


// The frame of a two-stage effect: its names and sizes, the two shader keys, the "g_enable"
// switch (on) at drawOn in the instance bank and the technique "Main" of one variant drawing the
// vertex shader 0 with the pixel shader 1; the caller adds its parameters and stage programs.
inline EffectWriter::Effect ModelVulkanEffect(const char* name, const char* sourcePath, uint32_t instanceSize,
                                              uint32_t vertexKey, uint32_t pixelKey, uint16_t drawOn)
{
    using namespace EffectWriter;
    using namespace f3dxFormat;
    Effect e;
    e.name = name;
    e.sourcePath = sourcePath;
    e.instanceSize = instanceSize;
    e.definitionSize = 8;
    e.shaderKeys = {{vertexKey, 0, 0, 0, 0}, {pixelKey, 0, 0, 0, 0}};
    const int32_t one = 1;
    std::vector<uint8_t> on(4);
    std::memcpy(on.data(), &one, 4);
    const uint16_t enable = Location(kBankInstance, drawOn);
    e.parameters = {{"g_enable", enable, 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), on}};
    Technique t;
    t.name = "Main";
    t.enable = enable;
    Variant v;
    v.vertex.shader = 0;
    v.pixel.shader = 1;
    t.variants = {v};
    e.techniques.push_back(t);
    return e;
}

// The effect of the description with the vertex shader (reading the combined slots of the mask)
// and the pixel shader of the two SPIR-V files, loaded into the pool; null, with the reason
// reported, when a file or the effect does not load.
inline f3dxEffect* LoadModelVulkanEffect(f3dxEffectPool* pool, const char* vertexSpirv, uint32_t vertexKey,
                                         uint64_t combinedSlots, const char* pixelSpirv, uint32_t pixelKey,
                                         const EffectWriter::Effect& description)
{
    std::string error;
    f3dxEffect* effect = AtlasVulkanTest::LoadTwoStageEffect(pool, vertexSpirv, vertexKey, combinedSlots, pixelSpirv,
                                                             pixelKey, description, &error);
    if (!effect)
        ADD_FAILURE() << error;
    return effect;
}
#endif
