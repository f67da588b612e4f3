#version 450
// The water surface's patch stage: a flat mesh vertex (POSITION0, relative to its tile) placed at
// its tile's origin (POSITION2, one per instance) at the surface's height. WATER_MAPS 1, while the
// surface draws with the ocean's maps: it moves by the displacement map (gSeaNormalMapTexture2: x, z and height),
// read where the flat sea lies through the first scroll layer and fading out over gSimBlendWidth
// past gSimEndDist, scaled by gNormalMapScale.z. The displacement is a function of the flat world
// position alone, so tiles of different levels, whose stitching strips share their neighbours'
// edge vertices, still meet vertex for vertex.
#include "WaterSurface.glsl"
layout(location = 0) in vec3 POSITION0;
layout(location = 1) in vec4 POSITION2;
layout(location = 0) out vec3 vWorld;
// The flat sea's point: the maps and the noise are read there, where the displacement was read.
layout(location = 1) out vec2 vSea;
#if WATER_MAPS
layout(set = 1, binding = 2) uniform texture2D gSeaNormalMapTexture2;
layout(set = 2, binding = 2) uniform sampler gSeaNormalMapSampler2;
#endif

void main()
{
    const vec3 still = vec3(POSITION2.x + POSITION0.x, g_waterLevel.x + POSITION0.y, POSITION2.z + POSITION0.z);
    vec3 world = still;
#if WATER_MAPS
    const float near = WaterSimulatedWeight(length(g_cameraPosition.xyz - still));
    const vec3 d = textureLod(sampler2D(gSeaNormalMapTexture2, gSeaNormalMapSampler2), WaterMapUV(still.xz), 0.0).xyz;
    world += vec3(d.x, d.z, d.y) * (gNormalMapScale.z * near);
#endif
    vWorld = world;
    vSea = still.xz;
    gl_Position = g_viewProjTransform * vec4(world, 1.0);
}
