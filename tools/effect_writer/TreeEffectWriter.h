// The tree effect archive: for every wrapper name of the tree kit's shader pairs, a vertex effect
// "<name>_vs_wrapper" and a pixel effect "<name>_ps_wrapper", each one technique of one stage over
// the tree kit's shaders (3D trees or billboards). The tree renderer binds its constant blocks,
// textures and samplers itself, so the effects carry no parameters.
#pragma once

#include "tools/effect_writer/EffectFileWriter.h"

#include <string>
#include <vector>

namespace EffectWriter
{
// Shader keys: kTreeShaderKey + 0 3D vertex, + 1 3D pixel, + 2 billboard vertex, + 3 billboard pixel.
constexpr uint32_t kTreeShaderKey = 0x53540000;  // "ST" + index
constexpr uint32_t kTreeShaderCount = 4;
// Names beginning with "billboard" take the billboard shaders.
std::vector<Effect> TreeEffects(const std::vector<std::string>& wrapperNames);
} // namespace EffectWriter
