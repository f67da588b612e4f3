// The interface's built-in effect "InterfaceMovies": one vertex shader (positions in target
// pixels through the vector "g_transform" of the vertex constants) and a pixel shader per fill,
// each fill a technique of one pass: "VertexColorNoTex", "TextureVertexColorRGBA" and
// "UVTextureAlphaVertexColorAlphaTex" (the shader selector's names), the last two reading
// the texture "t_image" through a point sampler clamped on every axis (texture and sampler slot 0);
// and the selector's six integer switches ("c_batched" to "c_instanceStream"), which no shader
// reads yet.
#pragma once

#include "tools/effect_writer/EffectFileWriter.h"

#include <cstdint>

namespace EffectWriter
{
// Shader keys: kInterfaceShaderKey + 0 the vertex shader, + 1 + fill each fill's pixel shader.
constexpr uint32_t kInterfaceShaderKey = 0x55490000;  // "UI" + index
constexpr uint32_t kInterfaceFillCount = 3;
// Whether the fill's pixel shader reads the texture.
constexpr bool InterfaceFillTextured(uint32_t fill) { return fill != 0; }
Effect InterfaceMoviesEffect();
} // namespace EffectWriter
