// The placed models' vertex placement, shared by the atlas renderer's model programs: the
// instance's transform element (seven floats: position, then the orientation quaternion x, y, z,
// w, at the instance's global index) places the mesh in the world while the transform stream is
// on. Included after the constant block that declares the stream's switch.
#ifndef KESTRO_MODEL_PLACEMENT
#define KESTRO_MODEL_PLACEMENT

layout(set = 1, binding = 0) readonly buffer ModelTransforms
{
    float gfrAtlasModelTransformStreamData[];
};

vec3 ModelRotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

vec3 ModelPlacedPosition(vec3 local, int instance)
{
    if (gfrAtlasModelTransformStreamDataEnable == 0)
        return local;
    const int at = instance * 7;
    const vec3 position = vec3(gfrAtlasModelTransformStreamData[at], gfrAtlasModelTransformStreamData[at + 1],
                               gfrAtlasModelTransformStreamData[at + 2]);
    const vec4 orientation = vec4(gfrAtlasModelTransformStreamData[at + 3], gfrAtlasModelTransformStreamData[at + 4],
                                  gfrAtlasModelTransformStreamData[at + 5], gfrAtlasModelTransformStreamData[at + 6]);
    return ModelRotate(orientation, local) + position;
}

#endif
