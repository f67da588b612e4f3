// The interface's built-in effect "InterfaceMovies": its 20 techniques, each of one pass, named as
// the shader selector names them, with the selector's six integer switches ("c_batched" to
// "c_instanceStream"). A technique's variant is chosen by four of them: "c_batched", "c_instanced"
// and "c_instanceStream" pick the vertex shader of the mesh kind (a single primitive's inputs, a
// batch's with the factors carrying each primitive's index, or an instance's, its index from the
// instance-index stream when one is bound), "c_multiply" the pixel shader that premultiplies its
// result. The vertex shaders are variants of one source by vertex
// format, texture count and row index; the pixel shaders by program and premultiplication. The
// textured programs read their textures at slots 0 to 3, which the shader selector binds.
#pragma once

#include "tools/effect_writer/EffectFileWriter.h"

#include <cstdint>

namespace EffectWriter
{
// Shader keys: kInterfaceShaderKey + the vertex variant (InterfaceVertexShader), then
// + kInterfaceVertexShaders + the pixel variant (InterfacePixelShader).
constexpr uint32_t kInterfaceShaderKey = 0x55490000;  // "UI" + index
// Vertex variants: colour (0, 1), factors (0, 1), texture coordinates (0, 1), textures (0 to 2),
// row index (0 single, 1 batched, 2 instanced by the instance's index, 3 instanced by the
// instance-index stream), in that order of weight from the lightest.
constexpr uint32_t kInterfaceVertexShaders = 2 * 2 * 2 * 3 * 4;
constexpr uint32_t InterfaceVertexShader(bool colour, bool factors, bool texcoord, uint32_t textures, uint32_t index)
{
    return uint32_t(colour) + 2 * uint32_t(factors) + 4 * uint32_t(texcoord) + 8 * textures + 24 * index;
}
// Pixel variants: program (0 to 14, the shader source's list) and premultiplication.
constexpr uint32_t kInterfacePrograms = 15;
constexpr uint32_t kInterfaceShaderCount = kInterfaceVertexShaders + 2 * kInterfacePrograms;
constexpr uint32_t InterfacePixelShader(uint32_t program, bool multiply)
{
    return kInterfaceVertexShaders + 2 * program + uint32_t(multiply);
}
// The texture slots a program reads (bit i: slot i).
constexpr uint64_t InterfaceProgramSlots(uint32_t program)
{
    return program < 4 ? 0u : program == 4 ? 0x7u : program == 5 ? 0xFu : program == 10 || program == 11 ? 0x3u : 0x1u;
}
Effect InterfaceMoviesEffect();
} // namespace EffectWriter
