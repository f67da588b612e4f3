// Shader naming of the tree kit.
#include "render/trees/kit/KitRenderState.h"

#include <cstdio>

namespace TreeKit
{
namespace
{
// Puts together the name that a render state's shader pair goes by, and lists the possible names
// for callers that need them all. Table and name builder are separate, so a new pass or variant
// has to be added to both.
const char* const kTreeShaderWrappers[] = {"tree3d_main", "tree3d_main_shadowed", "tree3d_depth", "tree3d_shadow",
                                           "billboard_main", "billboard_main_shadowed", "billboard_depth",
                                           "billboard_shadow"};
}

void ShaderNames(const RenderStateRecord& record, bool billboard, uint32_t shadows, char* vertexName, char* pixelName,
                 uint32_t bytes)
{
    const char* pass = record.pass == kPassDepth ? "depth" : record.pass == kPassShadow ? "shadow" : "main";
    // Shadows matter to the main pass alone: a depth record stays tree3d_depth with shadows at 1.
    const bool shadowed = record.pass == kPassMain && shadows != 0;
    std::snprintf(vertexName, bytes, "%s_%s%s", billboard ? "billboard" : "tree3d", pass, shadowed ? "_shadowed" : "");
    std::snprintf(pixelName, bytes, "%s", vertexName);
}

uint32_t ShaderWrapperNames(const char* const** names)
{
    *names = kTreeShaderWrappers;
    return uint32_t(sizeof kTreeShaderWrappers / sizeof kTreeShaderWrappers[0]);
}
} // namespace TreeKit
