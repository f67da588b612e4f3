// The interface's effect: the instance bank holds the texture, its sampler, their pair and the
// switches; the definition bank the sampler's filter and address words.
#include "tools/effect_writer/InterfaceEffectWriter.h"

namespace EffectWriter
{
using namespace f3dxFormat;

Effect InterfaceMoviesEffect()
{
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    Effect e;
    e.name = "InterfaceMovies";
    e.sourcePath = "Shaders\\InterfaceMovies.fx";
    e.instanceSize = 0x48;
    e.definitionSize = 16;
    for (uint32_t i = 0; i <= kInterfaceFillCount; ++i)
        e.shaderKeys.push_back({kInterfaceShaderKey + i, 0, 0, 0, 0});
    e.parameters.push_back(
        {"t_image", inst(0), 1, 8, uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair), {}});
    // Point filter, clamped on every axis.
    AddDefinitionSampler(e, inst(0), inst(0x08), inst(0x10));
    e.parameters.push_back({"s_filter", Location(kBankDefinition, 0), 1, 4,
                            uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState), {0, 0, 0, 0}});
    e.parameters.push_back({"s_address", Location(kBankDefinition, 4), 1, 4,
                            uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState), {2, 0, 0, 0}});
    // The shader selector's six switches, 0 until it sets them.
    const char* switches[6] = {"c_batched", "c_instanced", "c_alphaWrite", "c_factors", "c_multiply", "c_instanceStream"};
    for (uint32_t s = 0; s < 6; ++s)
        e.parameters.push_back({switches[s], inst(uint16_t(0x30 + 4 * s)), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed),
                                {0, 0, 0, 0}});
    // Named as the shader selector's table names the fills they draw.
    struct Named
    {
        const char* name;
        uint32_t fill;
    };
    const Named named[] = {{"VertexColorNoTex", 0},
                           {"TextureVertexColorRGBA", 1},
                           {"UVTextureAlphaVertexColorAlphaTex", 2},
                           {"TextureRGBA", 3},
                           {"UVTextureRGBA", 3},
                           {"UVTextureAlphaVertexColorRGBA", 1}};
    for (const Named& n : named)
    {
        const uint32_t fill = n.fill;
        Technique t;
        t.name = n.name;
        Variant v;
        v.vertex.shader = 0;
        // The shaders read the constant block the HAL uploads at slot 1; slot 0 carries nothing.
        v.vertex.constants = {FillOp(kFillEnd, 0, kNoLocation)};
        v.vertex.constantBytes = 0;
        v.pixel.shader = 1 + fill;
        if (InterfaceFillTextured(fill))
            v.pixel.pairs.push_back({"t_image", inst(0x10), 0, 0});
        t.variants.push_back(v);
        e.techniques.push_back(t);
    }
    return e;
}
} // namespace EffectWriter
