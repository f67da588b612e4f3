#version 450
// The atmospherics effect's full-screen stage: the screen position (u, v) of the pass's triangle
// taken through c_screenUVWithZToLightingMatrix to a direction in world orientation whose forward
// component is 1 (the pixel stages normalise it), and the texture coordinate itself.
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec2 TEXCOORD0;
layout(set = 0, binding = 0) uniform AtmosphericsConstants
{
    mat4 c_screenUVWithZToLightingMatrix;
    vec3 c_depthVector;
};
layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 direction;

void main()
{
    uv = TEXCOORD0;
    // Row vectors on the CPU side: the block's columns are the matrix's rows.
    vec4 q = c_screenUVWithZToLightingMatrix * vec4(TEXCOORD0, 1.0, 1.0);
    vec3 d = q.xyz / max(q.w, 1e-9);
    direction = d / dot(d, c_depthVector);
    gl_Position = vec4(POSITION0, 1.0);
}
