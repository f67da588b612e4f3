#version 450
// One radix-8 pass of the ocean's 2D FFT over the three 512 x 512 slices at once: thread t reads
// eight elements `istride` apart (eight consecutive ones for the last pass, UNIT_STRIDE), takes
// their 8-point DFT, turns them by the pass's twiddle (not the last pass) and writes them
// `ostride` apart.
layout(local_size_x = 128) in;
layout(set = 0, binding = 0) uniform ChangePerCall
{
    uint thread_count;
    uint ostride;
    uint istride;
    uint pstride;
    float phase_base;
};
layout(set = 1, binding = 0, std430) readonly buffer Src { vec2 g_SrcData[]; };
layout(set = 3, binding = 0, std430) writeonly buffer Dst { vec2 g_DstData[]; };

vec2 Mul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= thread_count)
        return;
    vec2 x[8];
#if UNIT_STRIDE
    for (uint j = 0u; j < 8u; ++j)
        x[j] = g_SrcData[8u * t + j];
#else
    uint i0 = (t & (istride - 1u)) + 8u * (t - (t & (istride - 1u)));
    for (uint j = 0u; j < 8u; ++j)
        x[j] = g_SrcData[i0 + j * istride];
#endif
    vec2 X[8];
    for (uint k = 0u; k < 8u; ++k)
    {
        vec2 sum = vec2(0.0);
        for (uint j = 0u; j < 8u; ++j)
        {
            float a = -6.28318530718 * float((j * k) & 7u) / 8.0;
            sum += Mul(x[j], vec2(cos(a), sin(a)));
        }
        X[k] = sum;
    }
#if !UNIT_STRIDE
    float phi = phase_base * float(t & (istride - pstride));
    for (uint k = 1u; k < 8u; ++k)
        X[k] = Mul(X[k], vec2(cos(float(k) * phi), sin(float(k) * phi)));
#endif
    uint o0 = (t & (ostride - 1u)) + 8u * (t - (t & (ostride - 1u)));
    for (uint k = 0u; k < 8u; ++k)
        g_DstData[o0 + k * ostride] = X[k];
}
