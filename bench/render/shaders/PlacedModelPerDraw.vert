#version 450
// The peer of the atlas model draws: one draw per placed model with its transform in the vertex
// stage's constants (slot 0: set 0, binding 0), placed as the atlas shader places an instance.
layout(location = 0) in vec3 POSITION0;
layout(set = 0, binding = 0) uniform PlacedModel
{
    vec4 position;     // x, y, z, unused
    vec4 orientation;  // quaternion x, y, z, w
} placed;

layout(location = 0) out vec3 vLocal;

vec3 AtlasRotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main()
{
    const vec3 world = AtlasRotate(placed.orientation, POSITION0) + placed.position.xyz;
    vLocal = POSITION0;
    gl_Position = vec4(world.xy, 0.5, 1.0);
}
