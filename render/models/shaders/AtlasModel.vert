#version 450
// Atlas model draws: the mesh's vertices on stream 0 and the instance's global index on stream 3
// (per instance, "POSITION7"); each stream-data type's elements sit in a structured buffer of the
// shader-resource set, read through that index while the type's switch is on. The transform
// element is seven floats: position, then the orientation quaternion (x, y, z, w).
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in int POSITION7;

layout(set = 0, binding = 0) uniform AtlasModelSwitches
{
    int gfrAtlasModelTransformStreamDataEnable;
};
layout(set = 1, binding = 0) readonly buffer AtlasModelTransforms
{
    float gfrAtlasModelTransformStreamData[];
};

layout(location = 0) out vec3 vLocal;

vec3 AtlasRotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main()
{
    vec3 world = POSITION0;
    if (gfrAtlasModelTransformStreamDataEnable != 0)
    {
        const int at = POSITION7 * 7;
        const vec3 position = vec3(gfrAtlasModelTransformStreamData[at], gfrAtlasModelTransformStreamData[at + 1],
                                   gfrAtlasModelTransformStreamData[at + 2]);
        const vec4 orientation = vec4(gfrAtlasModelTransformStreamData[at + 3], gfrAtlasModelTransformStreamData[at + 4],
                                      gfrAtlasModelTransformStreamData[at + 5], gfrAtlasModelTransformStreamData[at + 6]);
        world = AtlasRotate(orientation, POSITION0) + position;
    }
    vLocal = POSITION0;
    gl_Position = vec4(world.xy, 0.5, 1.0);
}
