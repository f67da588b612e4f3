#version 450
// The particle program's vertex stage: one 112-byte instance per particle (the render job's
// output; inputs named as the layout's elements with their index, "colour" being "color"), drawn as two triangles whose four corners are the vertex index. The quad faces the
// camera, is the particle's size times the instance's uniform scale, turns by the particle's
// rotation in the camera's plane and, with a stretch, lies along the particle's direction and
// grows along it. An instance in local space gives its rotation, and the draw transform is its
// world matrix: the camera's axes are taken into the instance's space.
#include "ParticleConstants.glsl"
#include "PassWrite.glsl"

layout(location = 0) in vec4 position0;                     // x, y, z, rotation
layout(location = 1) in vec4 sizestretchtexblendalpharef0;  // size, stretch, texture blend, alpha reference
layout(location = 2) in vec4 directionvector0;              // unit vector bytes z, y, x read as BGRA: x, y, z
layout(location = 3) in vec4 tangentvector0;
layout(location = 4) in vec4 color0;                       // the record's RGBA bytes read as BGRA
layout(location = 5) in uvec4 streamdata0;
layout(location = 6) in vec4 ratioscalebsb0;                // frame ratio, uniform scale, key value, 1
layout(location = 7) in vec4 localrotation0;
layout(location = 8) in vec4 uvsA0;                         // u0, v0, u1, v1 of the current frame
layout(location = 9) in vec4 uvsB0;                         // and of the next

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec4 vUvs;  // the corner in frame A, then in frame B
layout(location = 2) out vec2 vBlendAlphaRef;

vec3 ParticleRotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main()
{
    const vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
    const vec4 inverse = vec4(-localrotation0.xyz, localrotation0.w);
    vec3 right = ParticleRotate(inverse, gParticleCameraRight.xyz);
    vec3 up = ParticleRotate(inverse, gParticleCameraUp.xyz);
    const float size = sizestretchtexblendalpharef0.x * ratioscalebsb0.y;
    const float stretch = sizestretchtexblendalpharef0.y;
    vec2 extent = vec2(size, size);
    const vec3 direction = directionvector0.xyz * 2.0 - 1.0;
    if (stretch > 0.0)
    {
        // Along the direction as the camera sees it; a direction towards the camera keeps the quad.
        const vec3 forward = normalize(cross(right, up));
        const vec3 along = direction - dot(direction, forward) * forward;
        if (dot(along, along) > 1e-6)
        {
            up = normalize(along);
            right = cross(up, forward);
            extent.y *= 1.0 + stretch;
        }
    }
    else
    {
        const float c = cos(position0.w), s = sin(position0.w);
        const vec3 r = c * right + s * up;
        up = c * up - s * right;
        right = r;
    }
    const vec2 offset = (corner - 0.5) * extent;
    const vec3 world = position0.xyz + right * offset.x + up * offset.y;
    gl_Position = vec4(world, 1.0) * gObjectToClipMatrix;
    vColour = color0.zyxw;
    vUvs = vec4(mix(uvsA0.xy, uvsA0.zw, vec2(corner.x, 1.0 - corner.y)), mix(uvsB0.xy, uvsB0.zw, vec2(corner.x, 1.0 - corner.y)));
    vBlendAlphaRef = sizestretchtexblendalpharef0.zw;
}
