// The light the terrain's programs shade with: a fixed sky light from above and the side, so that
// slopes read (normal: camera-relative world space, normalised).
#ifndef KESTRO_TERRAIN_LIGHTING
#define KESTRO_TERRAIN_LIGHTING

float TerrainSkyLight(vec3 normal)
{
    return 0.45 + 0.55 * max(dot(normal, normalize(vec3(0.3, 1.0, 0.2))), 0.0);
}

#endif
