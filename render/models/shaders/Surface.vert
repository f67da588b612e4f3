#version 450
// Surface batches: the batch's vertex buffer on stream 0 (position, packed normal, texture
// coordinates, packed tangent: the path surfaces' and the terrain chunks' vertex) and 32-bit
// indices, drawn with the draw's object-to-clip matrix (what the batch's Bind writes from the
// material's transform); the placed height is handed on.
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 NORMAL0;
layout(location = 2) in vec2 TEXCOORD0;
layout(location = 3) in vec4 TANGENT0;

layout(set = 0, binding = 0) uniform SurfaceConstants
{
    mat4 gObjectToClipMatrix;
};

layout(location = 0) out float vHeight;
layout(location = 1) out vec2 vTexcoord;
layout(location = 2) out vec3 vNormal;

void main()
{
    vHeight = POSITION0.y;
    vTexcoord = TEXCOORD0;
    // The packed normal holds z, y, x from its low byte up.
    vNormal = NORMAL0.zyx * 2.0 - 1.0 + TANGENT0.xyz * 0.0;
    gl_Position = vec4(POSITION0, 1.0) * gObjectToClipMatrix;
}
