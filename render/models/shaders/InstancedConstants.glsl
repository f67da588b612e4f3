// The members the instanced main-pass programs add to the pass-write block (after its own 192
// bytes, before the sun's), as the effect writer fills them: the view's world-to-clip matrix (a
// row vector times it) and camera position that the atlas renderer writes before its draws, the
// switch of the program's instance stream and, for extrusions, the manager's global transform; the
// models' highlight mask program also switches its flag stream.
#ifndef KESTRO_INSTANCED_CONSTANTS
#define KESTRO_INSTANCED_CONSTANTS

#define MODEL_INSTANCED_CONSTANTS                                                                  \
    mat4 gInstancedWorldToClip;                                                                    \
    vec3 gInstancedCameraPosition;                                                                 \
    int gfrAtlasModelTransformStreamDataEnable;

#define MODEL_HIGHLIGHT_CONSTANTS                                                                  \
    mat4 gInstancedWorldToClip;                                                                    \
    vec3 gInstancedCameraPosition;                                                                 \
    int gfrAtlasModelTransformStreamDataEnable;                                                    \
    int gfrAtlasModelFlagInstanceDataEnable;

#define EXTRUSION_INSTANCED_CONSTANTS                                                              \
    mat4 gInstancedWorldToClip;                                                                    \
    vec3 gInstancedCameraPosition;                                                                 \
    int gExtrusionInstance3dStreamIndirectAtlasDataEnable;                                         \
    mat4 gExtrusionInstanceGlobalTransform;

// A face's world normal from the pixel's neighbours, turned towards the camera: the meshes carry
// positions only, and both faces of a piece are lit as the one the camera sees.
#define InstancedFaceNormal(world)                                                                 \
    InstancedFaceTowards(normalize(cross(dFdx(world), dFdy(world))), gInstancedCameraPosition - (world))
vec3 InstancedFaceTowards(vec3 n, vec3 toCamera) { return dot(n, toCamera) < 0.0 ? -n : n; }

// The material's texture ("t_image", linear and wrapped) of the instanced pixel stages: set 1's
// slots 0 and 1 hold the vertex stages' stream buffers.
#define INSTANCED_MATERIAL_IMAGE                                                                   \
    layout(set = 1, binding = 2) uniform texture2D t_image;                                        \
    layout(set = 2, binding = 2) uniform sampler t_imageSampler;

// Texture coordinates of a mesh without its own: the world position projected along the face
// normal's largest axis, one repeat a metre.
vec2 InstancedWorldTexcoord(vec3 world, vec3 n)
{
    const vec3 a = abs(n);
    return a.y >= a.x && a.y >= a.z ? world.xz : a.x >= a.z ? world.zy : world.xy;
}

#endif
