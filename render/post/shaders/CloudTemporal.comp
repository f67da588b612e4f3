#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The clouds' temporal reconstruction, one thread per full-size pixel: the pixel the ray march
// rendered this frame takes the small image's colour; the others take their reprojected history,
// eased towards the current colour as the camera moves, or the current colour once four frames
// old or when their history lies off the image. Each pixel's validation value (1 rendered now,
// n > 1 rendered n - 1 frames ago, -n lost for n frames) goes to this frame's buffer; the
// previous frame's is read from the other.
layout(local_size_x = 16, local_size_y = 16) in;

#include "BilinearFetch.glsl"
#include "CloudConstants.glsl"

layout(set = 1, binding = 0) uniform texture2D g_colorizeOutput;
layout(set = 1, binding = 1) uniform texture2D g_prevTemporalOutput;
layout(set = 1, binding = 2, std430) readonly buffer ValidationOffsets { vec2 g_temporalValidationOffsetBuffer[]; };
layout(set = 1, binding = 5, std430) readonly buffer PreviousValidation { int g_temporalValidationBuffer[]; };
layout(set = 3, binding = 0) writeonly uniform image2D g_temporalOutput;
layout(set = 3, binding = 1, std430) writeonly buffer Validation { int g_temporalValidationBufferOutput[]; };

void main()
{
    uvec2 size = uvec2(g_viewDataSize);
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, size)))
        return;
    vec2 uv = (vec2(p) + 0.5) * g_viewDataSizeRcp;
    uvec2 small = uvec2(g_temporalViewDataSize);
    uvec2 q = min(p / g_temporalStepCount, small - 1u);
    vec4 current = texelFetch(g_colorizeOutput, ivec2(q), 0);
    vec2 o = g_temporalValidationOffsetBuffer[q.y * small.x + q.x];
    uvec2 rendered = uvec2(floor(((vec2(q) + 0.5) * g_temporalViewDataSizeRcp + o) * g_viewDataSize));

    // Every read happens in every lane, at addresses inside its resource; the cases only select.
    vec2 prev = CloudReproject(uv, 0.0);
    bool inside = CloudInside(prev);
    int v = g_temporalValidationBuffer[CloudPixelIndex(prev)];
    vec4 history = BilinearFetch(g_prevTemporalOutput, inside ? prev : uv);
    float motion = min(1.0, length((uv - prev) / (32.0 * g_temporalViewDataSizeRcp)));
    float w = clamp(float(v) / 3.0, 0.0, 1.0);
    vec4 eased = history + w * w * motion * (current - history);
    int oldest = int(g_temporalStepCount.x * g_temporalStepCount.y);

    vec4 outColour = current;
    int value = -1;
    if (all(equal(rendered, p)))
        value = 1;
    else if (inside && v > 0)
    {
        value = v + 1;
        outColour = value > oldest ? current : eased;
    }
    else if (inside)
    {
        value = v - 1;
        outColour = history;
    }
    imageStore(g_temporalOutput, ivec2(p), vec4(max(vec3(0.0), outColour.rgb), min(1.0, outColour.a)));
    g_temporalValidationBufferOutput[p.y * size.x + p.x] = value;
}
