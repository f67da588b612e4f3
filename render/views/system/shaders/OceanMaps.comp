#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The ocean's two maps from the FFT's fields. DISPLACEMENT: per texel the x and y displacements
// (times the choppy scale) and the height, with the checkerboard sign that moves the transform's
// origin to the patch's centre; the y displacement is the imaginary part of its field. Otherwise
// the gradient and folding: the height's slope from the neighbours one texel away (clamped at the
// edges, as a clamped linear sample at texel centres reads) and the Jacobian's shortfall below 1.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform PackConstants
{
    uint g_OutWidth;
    uint g_OutHeight;
    uint g_DxAddressOffset;
    uint g_DyAddressOffset;
    float g_ChoppyScale;
    float g_GridLen;
};
#if DISPLACEMENT
layout(set = 1, binding = 0, std430) readonly buffer Dxyz { vec2 g_InputDxyz[]; };
#else
layout(set = 1, binding = 0) uniform texture2D g_DisplacementMapTexture;
#endif
layout(set = 3, binding = 0) writeonly uniform image2D g_output;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(g_OutWidth) || p.y >= int(g_OutHeight))
        return;
#if DISPLACEMENT
    uint a = uint(p.y) * g_OutWidth + uint(p.x);
    float s = ((p.x + p.y) & 1) != 0 ? -1.0 : 1.0;
    imageStore(g_output, p, vec4(s * g_InputDxyz[a + g_DxAddressOffset].x * g_ChoppyScale,
                                 s * g_InputDxyz[a + g_DyAddressOffset].y * g_ChoppyScale, s * g_InputDxyz[a].x, 1.0));
#else
    ivec2 last = ivec2(int(g_OutWidth) - 1, int(g_OutHeight) - 1);
    vec4 left = texelFetch(g_DisplacementMapTexture, clamp(p - ivec2(1, 0), ivec2(0), last), 0);
    vec4 right = texelFetch(g_DisplacementMapTexture, clamp(p + ivec2(1, 0), ivec2(0), last), 0);
    vec4 back = texelFetch(g_DisplacementMapTexture, clamp(p - ivec2(0, 1), ivec2(0), last), 0);
    vec4 front = texelFetch(g_DisplacementMapTexture, clamp(p + ivec2(0, 1), ivec2(0), last), 0);
    vec2 gradient = vec2(-(right.z - left.z), -(front.z - back.z));
    vec2 dx = (right.xy - left.xy) * g_ChoppyScale * g_GridLen;
    vec2 dy = (front.xy - back.xy) * g_ChoppyScale * g_GridLen;
    float j = (1.0 + dx.x) * (1.0 + dy.y) - dx.y * dy.x;
    imageStore(g_output, p, vec4(gradient, 0.0, max(1.0 - j, 0.0)));
#endif
}
