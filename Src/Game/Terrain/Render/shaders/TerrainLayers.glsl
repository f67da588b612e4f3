// The terrain's surface colour from its layers: one slice of the texture array per terrain material,
// blended by the vertex's material weights. Each layer is read at two scales whose coordinates the
// coarse noise volume shifts, mixed by another of its channels and shaded by a third, so neither
// scale's repeat lines up across the ground. Where fewer than two layers are bound (a terrain of
// one material) the material's own texture stands for every layer.
#ifndef KESTRO_TERRAIN_LAYERS
#define KESTRO_TERRAIN_LAYERS

// Metres per repeat of the fine and the broad scale, and of the noise volume.
const float kTerrainFineRepeat = 4.0;
const float kTerrainBroadRepeat = 23.0;
const float kTerrainNoiseRepeat = 96.0;

// The noise at an object-space position: four channels in [0, 1] (0.5 on average).
vec4 TerrainNoise(texture3D noise, sampler noiseSampler, vec3 position)
{
    return texture(sampler3D(noise, noiseSampler), position / kTerrainNoiseRepeat);
}

vec3 TerrainLayer(texture2DArray layers, sampler layerSampler, float layer, vec2 ground, vec4 noise)
{
    const vec2 fine = ground / kTerrainFineRepeat + (noise.xy - 0.5) * 0.75;
    const vec2 broad = ground / kTerrainBroadRepeat + (noise.yz - 0.5) * 0.5;
    const vec3 a = texture(sampler2DArray(layers, layerSampler), vec3(fine, layer)).rgb;
    const vec3 b = texture(sampler2DArray(layers, layerSampler), vec3(broad, layer)).rgb;
    return mix(a, b, smoothstep(0.3, 0.7, noise.w));
}

vec3 TerrainOwnTexture(texture2D image, sampler imageSampler, vec2 ground, vec4 noise)
{
    const vec2 fine = ground / kTerrainFineRepeat + (noise.xy - 0.5) * 0.75;
    const vec2 broad = ground / kTerrainBroadRepeat + (noise.yz - 0.5) * 0.5;
    return mix(texture(sampler2D(image, imageSampler), fine).rgb, texture(sampler2D(image, imageSampler), broad).rgb,
               smoothstep(0.3, 0.7, noise.w));
}

// The layers' shares of a vertex's weights, and the mask of those a pixel weighs. A voxel no paint
// has reached keeps the attribute a sample write gives it (-1: every weight byte full), which is the
// first layer's ground, as is a vertex of no weight. The mask is walked in order by a loop, not a
// test per layer: a software rasteriser runs both sides of a branch for a block of pixels but leaves
// a loop once all of them are done, so ground of one material reads one layer, not four.
uint TerrainWeighedLayers(vec4 weights, out vec4 w)
{
    const float total = dot(weights, vec4(1.0));
    const bool unpainted = all(greaterThan(weights, vec4(254.5 / 255.0)));
    w = total > 1e-3 && !unpainted ? weights / total : vec4(1.0, 0.0, 0.0, 0.0);
    uint weighed = 0u;
    for (int i = 0; i < 4; ++i)
        if (w[i] > 1.0 / 255.0)
            weighed |= 1u << i;
    return weighed;
}

// weights: one per layer (any scale; none at all, or all four full, means the first layer).
vec3 TerrainSurface(texture2DArray layers, sampler layerSampler, texture2D image, sampler imageSampler, vec4 weights,
                    vec3 position, vec4 noise)
{
    const vec2 ground = position.xz;
    const int count = textureSize(sampler2DArray(layers, layerSampler), 0).z;
    vec3 colour;
    if (count < 2)
        colour = TerrainOwnTexture(image, imageSampler, ground, noise);
    else
    {
        vec4 w;
        uint weighed = TerrainWeighedLayers(weights, w);
        colour = vec3(0.0);
        while (weighed != 0u)
        {
            const int i = findLSB(weighed);
            weighed &= weighed - 1u;
            colour += w[i] * TerrainLayer(layers, layerSampler, float(min(i, count - 1)), ground, noise);
        }
    }
    // A broad light and dark mottling, about the layer's own brightness.
    return colour * (0.88 + 0.24 * noise.z);
}

// The surface colour the sun's reflective maps take (a pixel stage compiled with
// SCENE_REFLECTIVE_WRITE): each weighed layer read once, at the broad scale, with neither the
// noise's shifts nor its mottling (their mean, a factor of 1). The light propagation volume filters
// those maps 4 x 4 and sums the filtered texels over its cells, which are wider still, before they
// light anything, so what the fine scale and the noise add averages out there, while over the whole
// sun atlas they would cost a trilinear volume read and twice the layer reads a pixel.
vec3 TerrainReflectiveSurface(texture2DArray layers, sampler layerSampler, texture2D image, sampler imageSampler, vec4 weights,
                              vec3 position)
{
    const vec2 broad = position.xz / kTerrainBroadRepeat;
    const int count = textureSize(sampler2DArray(layers, layerSampler), 0).z;
    if (count < 2)
        return texture(sampler2D(image, imageSampler), broad).rgb;
    vec4 w;
    uint weighed = TerrainWeighedLayers(weights, w);
    vec3 colour = vec3(0.0);
    while (weighed != 0u)
    {
        const int i = findLSB(weighed);
        weighed &= weighed - 1u;
        colour += w[i] * texture(sampler2DArray(layers, layerSampler), vec3(broad, float(min(i, count - 1)))).rgb;
    }
    return colour;
}

#endif
