// The interface's effect: the instance bank holds the switches. Each technique's sixteen variants
// (c_batched, c_instanced, c_multiply, c_instanceStream) pair the vertex shader of its fill type's
// vertex format for the mesh kind with its pixel program.
#include "tools/effect_writer/InterfaceEffectWriter.h"

namespace EffectWriter
{
using namespace f3dxFormat;

namespace
{
// One technique: its name, the kit's fill type whose vertex formats it reads, its textures (the
// rows of texture matrices each primitive carries) and its pixel program.
struct InterfaceTechnique
{
    const char* name;
    uint32_t fillType, textures, program;
};
constexpr InterfaceTechnique kInterfaceTechniques[20] = {
    {"NoneNoTex", 0, 0, 0},
    {"MaskNoTex", 1, 0, 1},
    {"SolidColorNoTex", 2, 0, 2},
    {"VertexColorNoTex", 3, 0, 2},
    {"VertexColorEdgeAANoTex", 4, 0, 3},
    {"TextureYUV", 5, 1, 4},
    {"TextureYUVA", 5, 1, 5},
    {"TextureRGBA", 5, 1, 6},
    {"TextureEdgeAARGBA", 6, 1, 7},
    {"TextureVertexColorRGBA", 7, 1, 8},
    {"TextureVertexColorEdgeAARGBA", 8, 1, 9},
    {"Texture2RGBA", 9, 2, 10},
    {"Texture2EdgeAARGBA", 10, 2, 11},
    {"UVTextureYUV", 11, 1, 4},
    {"UVTextureYUVA", 11, 1, 5},
    {"UVTextureRGBA", 11, 1, 6},
    {"UVTextureAlphaVertexColorAlphaTex", 12, 1, 12},
    {"UVTextureAlphaVertexColorRGBA", 12, 1, 8},
    {"UVTextureDistanceFieldAlphaVertexColorAlphaTex", 12, 1, 13},
    {"UVTextureDistanceFieldAlphaVertexColorRGBA", 12, 1, 14},
};

// The vertex elements of a fill type after the position (the HAL's vertex-layout table): colour,
// factors, texture coordinates; batched meshes add the factors where the fill has none.
void InterfaceElements(uint32_t fillType, bool batched, bool& colour, bool& factors, bool& texcoord)
{
    colour = fillType == 3 || fillType == 4 || fillType == 7 || fillType == 8 || fillType == 12 || fillType == 13;
    factors = batched || fillType == 4 || fillType == 6 || fillType == 7 || fillType == 8 || fillType == 9 || fillType == 10;
    texcoord = fillType >= 11;
}
}  // namespace

Effect InterfaceMoviesEffect()
{
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    Effect e;
    e.name = "InterfaceMovies";
    e.sourcePath = "Shaders\\InterfaceMovies.fx";
    e.instanceSize = 0x48;
    e.definitionSize = 16;
    for (uint32_t i = 0; i < kInterfaceShaderCount; ++i)
        e.shaderKeys.push_back({kInterfaceShaderKey + i, 0, 0, 0, 0});
    // The textures are the shader selector's to bind (slots 0 to 3, its binding cache): the effect
    // carries none.
    // The shader selector's six switches, 0 until it sets them.
    const char* switches[6] = {"c_batched", "c_instanced", "c_alphaWrite", "c_factors", "c_multiply", "c_instanceStream"};
    for (uint32_t s = 0; s < 6; ++s)
        e.parameters.push_back({switches[s], inst(uint16_t(0x30 + 4 * s)), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed),
                                {0, 0, 0, 0}});
    for (const InterfaceTechnique& named : kInterfaceTechniques)
    {
        Technique t;
        t.name = named.name;
        t.selectors = {{"c_batched", inst(0x30), 0, 1},
                       {"c_instanced", inst(0x34), 0, 1},
                       {"c_multiply", inst(0x40), 0, 1},
                       {"c_instanceStream", inst(0x44), 0, 1}};
        for (uint32_t batched = 0; batched < 2; ++batched)
            for (uint32_t instanced = 0; instanced < 2; ++instanced)
                for (uint32_t multiply = 0; multiply < 2; ++multiply)
                    for (uint32_t stream = 0; stream < 2; ++stream)
                {
                    // An instanced mesh reads a single primitive's vertices, its rows by the
                    // instance; a batch's vertices carry the factors and their primitive's index.
                    const bool batch = batched && !instanced;
                    bool colour = false, factors = false, texcoord = false;
                    InterfaceElements(named.fillType, batch, colour, factors, texcoord);
                    Variant v;
                    // The shaders read the constant block the HAL uploads at slot 1; slot 0
                    // carries nothing.
                    v.vertex.shader = InterfaceVertexShader(colour, factors, texcoord, named.textures,
                                                            instanced ? (stream ? 3 : 2) : batch ? 1 : 0);
                    v.vertex.constants = {FillOp(kFillEnd, 0, kNoLocation)};
                    v.pixel.shader = InterfacePixelShader(named.program, multiply != 0);
                    t.variants.push_back(v);
                }
        e.techniques.push_back(t);
    }
    return e;
}
} // namespace EffectWriter
