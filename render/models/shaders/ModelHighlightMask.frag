#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The placed models' highlight mask-write pixel stage: component c of the mask is 1.0 where an
// object of channel c is seen and 0.5 where nearer geometry hides it, judged against the scene's
// linear depth (view distances) at the pixel. The depth is read for every pixel: a read under a
// test costs the software driver the same and splits the pixel block.
#include "InstancedConstants.glsl"
#define PASS_WRITE_INSTANCED_CONSTANTS MODEL_HIGHLIGHT_CONSTANTS
#include "PassWrite.glsl"

layout(location = 0) flat in uint vChannels;
layout(location = 0) out vec4 target;

layout(set = 1, binding = 2) uniform texture2D gSceneDepthTexture;

// A surface counts as hidden once it lies this far behind the scene's depth: a share of the
// distance and a little more, so the object's own surface (stored at 24 bits) stays seen.
const float kHiddenShare = 1.01, kHiddenMargin = 0.02;

void main()
{
    const ivec2 texel = min(ivec2(gl_FragCoord.xy), textureSize(gSceneDepthTexture, 0) - 1);
    const float scene = texelFetch(gSceneDepthTexture, texel, 0).x;
    // The clip w of a perspective view is the view distance the linear depth stores.
    const float distance = 1.0 / gl_FragCoord.w;
    const float level = distance > scene * kHiddenShare + kHiddenMargin ? 0.5 : 1.0;
    target = vec4((uvec4(vChannels) >> uvec4(0u, 1u, 2u, 3u)) & 1u) * level;
}
