#version 450
// The ocean's spectrum at the time: h0(k) and its mirror advanced by the dispersion omega(k),
// with the two choppy displacements (the height's spectrum along the unit wave direction, times
// -i), three N x N slices of one buffer.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform Immutable
{
    uint g_ActualDim;
    uint g_InWidth;
    uint g_OutWidth;
    uint g_OutHeight;
    uint g_DtxAddressOffset;
    uint g_DtyAddressOffset;
};
layout(set = 0, binding = 1) uniform ChangePerFrame
{
    float g_Time;
    float g_ChoppyScale;
    float g_GridLen;
};
layout(set = 1, binding = 0, std430) readonly buffer H0 { vec2 g_InputH0[]; };
layout(set = 1, binding = 1, std430) readonly buffer Omega { float g_InputOmega[]; };
layout(set = 3, binding = 0, std430) writeonly buffer Ht { vec2 g_OutputHt[]; };

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= g_OutWidth || p.y >= g_OutHeight)
        return;
    uint n = g_ActualDim;
    uint i = p.y * g_InWidth + p.x;
    uint mirror = (n - p.y) * g_InWidth + (n - p.x);
    uint o = p.y * g_OutWidth + p.x;
    vec2 a = g_InputH0[i], b = g_InputH0[mirror];
    float s = sin(g_InputOmega[i] * g_Time), c = cos(g_InputOmega[i] * g_Time);
    vec2 ht = vec2((a.x + b.x) * c - (a.y + b.y) * s, (a.x - b.x) * s + (a.y - b.y) * c);
    vec2 kd = vec2(float(p.x) - float(n / 2u), float(p.y) - float(n / 2u));
    float k2 = dot(kd, kd);
    kd = k2 > 1e-12 ? kd * inversesqrt(k2) : vec2(0.0);
    g_OutputHt[o] = ht;
    g_OutputHt[o + g_DtxAddressOffset] = vec2(kd.x * ht.y, -kd.x * ht.x);
    g_OutputHt[o + g_DtyAddressOffset] = vec2(kd.y * ht.y, -kd.y * ht.x);
}
