// The interface's built-in effect "InterfaceMovies": one vertex shader (positions through the
// per-primitive transform rows of the constant block the HAL uploads at slot 1) and a pixel shader per fill
// (the vertex colour; an RGBA texture tinted by it; an alpha texture carrying it; an RGBA texture
// alone), the textured ones reading "t_image" through a point sampler clamped on every axis
// (texture and sampler slot 0). Each technique, of one pass, is named as the shader selector
// names it and draws with one of the fills: "VertexColorNoTex"; "TextureVertexColorRGBA" and
// "UVTextureAlphaVertexColorRGBA"; "UVTextureAlphaVertexColorAlphaTex"; "TextureRGBA" and
// "UVTextureRGBA" (the HAL's vertices always carry their texture coordinates);
// and the selector's six integer switches ("c_batched" to "c_instanceStream"), which no shader
// reads yet.
#pragma once

#include "tools/effect_writer/EffectFileWriter.h"

#include <cstdint>

namespace EffectWriter
{
// Shader keys: kInterfaceShaderKey + 0 the vertex shader, + 1 + fill each fill's pixel shader.
constexpr uint32_t kInterfaceShaderKey = 0x55490000;  // "UI" + index
constexpr uint32_t kInterfaceFillCount = 4;
// Whether the fill's pixel shader reads the texture.
constexpr bool InterfaceFillTextured(uint32_t fill) { return fill != 0; }
Effect InterfaceMoviesEffect();
} // namespace EffectWriter
