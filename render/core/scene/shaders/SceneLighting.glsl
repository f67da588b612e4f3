// The scene's sun and local lights in a scene shader. The draw's constant block (slot 0, which both
// stages read) ends with SCENE_LIGHTING_CONSTANTS (the effect writer's AddSceneLighting fills them:
// from the lighting binder, the first directional light's travel direction and colour, the ambient
// colour and the directional light count; from the world's local light binder, the nearest lights
// that are on, camera-relative). A stage calls SceneSunLight(albedo, normal) with a world-space
// normal, or SceneLight(albedo, normal, position) with the camera-relative position as well
// (the local lights from the view's forward-plus tile lists where the stage reads them, below).
// Without a directional light a colour stays as it is; with one, a face turned to the sun takes
// its full colour and a face turned away (or in the sun's shadow) keeps the sky's share of it, so
// sunlit faces are always the brighter. A local light adds its colour on top, falling to nothing at its radius.
// A pixel stage that defines SCENE_AERIAL_PERSPECTIVE before the include reads the view's froxel
// volume (the effect writer's AddSceneAerialTexture binds it) and SceneAerial(colour, position)
// puts the air between the camera and the camera-relative position over the colour.
#ifndef KESTRO_SCENE_LIGHTING
#define KESTRO_SCENE_LIGHTING

#define SCENE_LIGHTING_CONSTANTS \
    vec4 gSceneSunDirection;     \
    vec4 gSceneSunColour;        \
    vec3 gSceneAmbientColour;    \
    int gSceneDirectionalLights; \
    int gSceneLocalLights;       \
    vec4 gSceneLocalLightPositionRadius[SCENE_LOCAL_LIGHTS]; \
    vec4 gSceneLocalLightColour[SCENE_LOCAL_LIGHTS]; \
    vec4 gSceneAerialDistance; \
    vec4 gSceneAerialScreen; \
    vec4 gSceneLocalLightOrigin; \
    vec2 gSceneTileScale; \
    int gSceneTileColumns; \
    uint gSceneTileLists;

// The local lights a draw is given at most (the nearest of those that are on).
#define SCENE_LOCAL_LIGHTS 8

// What the sky gives a face the sun does not reach, when the scene sets no brighter ambient.
const float kSceneSkyLight = 0.35;

// A pixel stage that defines SCENE_LIGHTING_SHADOWS reads the sun's shadow from the view's
// collected shadows at its pixel (set 1, slot 7: red the sun's shadow, alpha one); with nothing
// collected it reads the driver's empty image, whose zero alpha leaves the sun unshadowed. It also
// reads the view's ambient occlusion (set 1, slot 6, "gSsaoTexture": red the factor, 1 unoccluded;
// the renderer's white texture while no occlusion ran), which darkens the sky's share. The
// occlusion may be smaller than the view (a half or a quarter of it): the pixel is scaled from the
// view's size, which the collected shadows have, to the occlusion's. An empty image there (zero
// alpha) leaves the sky unoccluded. Other stages see the sun unshadowed and the sky unoccluded.
#ifdef SCENE_LIGHTING_SHADOWS
layout(set = 1, binding = 7) uniform texture2D gDeferredShadowAndSSAOTexture;
layout(set = 1, binding = 6) uniform texture2D gSsaoTexture;
float SceneSunShadow()
{
    const ivec2 texel = min(ivec2(gl_FragCoord.xy), textureSize(gDeferredShadowAndSSAOTexture, 0) - 1);
    const vec4 collected = texelFetch(gDeferredShadowAndSSAOTexture, texel, 0);
    return 1.0 - collected.a * (1.0 - collected.r);
}
float SceneAmbientOcclusion()
{
    const ivec2 size = max(textureSize(gSsaoTexture, 0), ivec2(1));
    // Without a collection (its 1 x 1 stand-in) the occlusion is taken to be at the view's size.
    const ivec2 view = max(textureSize(gDeferredShadowAndSSAOTexture, 0), size);
    const ivec2 texel = min(ivec2(gl_FragCoord.xy * vec2(size) / vec2(view)), size - 1);
    const vec4 occlusion = texelFetch(gSsaoTexture, texel, 0);
    return 1.0 - occlusion.a * (1.0 - occlusion.r);
}
#else
float SceneSunShadow() { return 1.0; }
float SceneAmbientOcclusion() { return 1.0; }
#endif

// The sky's share (the scene's ambient colour, at least kSceneSkyLight) times the occlusion, plus
// the sun's colour times the face's turn to it and its shadow, at most one.
vec3 SceneSunShade(vec3 albedo, vec3 normal, vec3 sunDirection, vec3 sunColour, vec3 ambient, int lights, float shadow,
                   float occlusion)
{
    if (lights <= 0)
        return albedo;
    const float facing = max(dot(normalize(normal), -normalize(sunDirection)), 0.0);
    const vec3 light = max(ambient, vec3(kSceneSkyLight)) * occlusion + sunColour * (facing * shadow);
    return albedo * min(light, vec3(1.0));
}

// The local lights' share at a camera-relative position: each light's colour (rgb, its inverse
// squared radius in w) times the face's turn to it and (1 - d^2/r^2)^2, nothing past its radius.
vec3 SceneLocalShade(vec3 albedo, vec3 normal, vec3 position, int count, vec4 lights[SCENE_LOCAL_LIGHTS],
                     vec4 colours[SCENE_LOCAL_LIGHTS])
{
    vec3 light = vec3(0.0);
    const vec3 n = normalize(normal);
    for (int i = 0; i < min(count, SCENE_LOCAL_LIGHTS); ++i)
    {
        const vec3 toLight = lights[i].xyz - position;
        const float d2 = dot(toLight, toLight);
        const float falloff = clamp(1.0 - d2 * colours[i].w, 0.0, 1.0);
        const float facing = d2 > 0.0 ? max(dot(n, toLight * inversesqrt(d2)), 0.0) : 1.0;
        light += colours[i].rgb * (falloff * falloff * facing);
    }
    return albedo * light;
}

// A pixel stage that defines SCENE_LIGHTING_TILES reads the view's forward-plus lists (set 1,
// slots 12 to 15; the effect writer's AddSceneLocalLightTiles binds them): while gSceneTileLists is
// set (a view whose culling node publishes its lists) a pixel adds exactly the lights of its 16 x 16
// tile's list, with the spot cones; otherwise, and in other stages, the constants' nearest lights.
// The culling records are (world position, type), (spot axis, radius); the shading records six
// words: colour, 1 / radius^2, the cone's scale and bias. gSceneLocalLightOrigin is the camera
// position the draw's positions are measured from. Every read is kept inside its buffer: a list
// left from an earlier frame may name lights the buffers no longer hold, which add nothing.
#define SCENE_LOCAL_LIGHT_TILE_SLOT 12
#ifdef SCENE_LIGHTING_TILES
layout(set = 1, binding = SCENE_LOCAL_LIGHT_TILE_SLOT) readonly buffer SceneTileLightCull { vec4 gSceneTileLightCull[]; };
layout(set = 1, binding = SCENE_LOCAL_LIGHT_TILE_SLOT + 1) readonly buffer SceneTileLightShade { float gSceneTileLightShade[]; };
layout(set = 1, binding = SCENE_LOCAL_LIGHT_TILE_SLOT + 2) readonly buffer SceneTiles { uvec2 gSceneTiles[]; };
layout(set = 1, binding = SCENE_LOCAL_LIGHT_TILE_SLOT + 3) readonly buffer SceneTileLightIndices { uint gSceneTileLightIndices[]; };

vec3 SceneTileShade(vec3 albedo, vec3 normal, vec3 position, vec2 fragment, vec3 origin, vec2 scale, int columns)
{
    const ivec2 tile = ivec2(fragment * scale);
    const uint t = uint(max(tile.y * columns + tile.x, 0));
    if (t >= uint(gSceneTiles.length()))
        return vec3(0.0);
    const uvec2 list = gSceneTiles[t];
    const uint indices = uint(gSceneTileLightIndices.length());
    const uint lights = min(uint(gSceneTileLightCull.length()) / 2u, uint(gSceneTileLightShade.length()) / 6u);
    const uint end = min(list.x + min(list.y, 256u), indices);
    const vec3 n = normalize(normal);
    vec3 light = vec3(0.0);
    for (uint at = list.x; at < end; ++at)
    {
        const uint l = gSceneTileLightIndices[at];
        if (l >= lights)
            continue;
        const vec4 cull = gSceneTileLightCull[2u * l];
        if ((floatBitsToUint(cull.w) & 128u) != 0u)
            continue;
        const vec3 axis = gSceneTileLightCull[2u * l + 1u].xyz;
        const uint s = 6u * l;
        const vec3 toLight = (cull.xyz - origin) - position;
        const float d2 = dot(toLight, toLight);
        const float falloff = clamp(1.0 - d2 * gSceneTileLightShade[s + 3u], 0.0, 1.0);
        const vec3 towards = d2 > 0.0 ? toLight * inversesqrt(d2) : vec3(0.0);
        const float facing = d2 > 0.0 ? max(dot(n, towards), 0.0) : 1.0;
        // Points have scale 0 and bias 1: no cone.
        const float cone = clamp(dot(-towards, axis) * gSceneTileLightShade[s + 4u] + gSceneTileLightShade[s + 5u], 0.0, 1.0);
        light += vec3(gSceneTileLightShade[s], gSceneTileLightShade[s + 1u], gSceneTileLightShade[s + 2u]) *
                 (falloff * falloff * facing * cone);
    }
    return albedo * light;
}
#define SceneLocalLight(albedo, normal, position)                                                              \
    (gSceneTileLists != 0u                                                                                     \
         ? SceneTileShade(albedo, normal, position, gl_FragCoord.xy, gSceneLocalLightOrigin.xyz, gSceneTileScale, \
                          gSceneTileColumns)                                                                   \
         : SceneLocalShade(albedo, normal, position, gSceneLocalLights, gSceneLocalLightPositionRadius,        \
                           gSceneLocalLightColour))
#else
#define SceneLocalLight(albedo, normal, position) \
    SceneLocalShade(albedo, normal, position, gSceneLocalLights, gSceneLocalLightPositionRadius, gSceneLocalLightColour)
#endif

#define SceneSunLight(albedo, normal)                                                                          \
    SceneSunShade(albedo, normal, gSceneSunDirection.xyz, gSceneSunColour.rgb, gSceneAmbientColour, \
                  gSceneDirectionalLights, SceneSunShadow(), SceneAmbientOcclusion())

// The light propagation volume's bounce light, in the pixel stage of an effect's reading variant
// only (one that defines SCENE_LIGHT_PROPAGATION; the effect writer's AddSceneLightPropagation
// selects it while "gLightPropagationVolumeEnabled" is 1, so a scene without the volumes runs the
// plain variant and pays nothing). Its block ends with SCENE_LIGHT_PROPAGATION_CONSTANTS:
// (intensity scale, last cascade's end distance, -, -), then per cascade k the scale and offset
// that take a camera-relative position to the stacked textures' coordinates and (E, S, z, w), whose
// saturate(d z + w) at view distance d is 1 up to the fade start S and 0 at the end E. Each cascade
// gives what the finer ones left over: up to S a point reads its own cascade alone, from S to E it
// fades into the next, and past the last end it reads nothing. A face with normal n receives the
// light travelling against n: per axis n^2 times the face the light leaves through (the -a face
// where n points along +a), in the cell's chromaticity; the albedo takes it on top of the sun.
#define SCENE_LIGHT_PROPAGATION_SLOT 9
#ifdef SCENE_LIGHT_PROPAGATION
#define SCENE_LIGHT_PROPAGATION_CONSTANTS \
    vec4 gSceneBounceParams;              \
    vec4 gSceneBounceScales[4];           \
    vec4 gSceneBounceOffsets[4];          \
    vec4 gSceneBounceCascades[4];
layout(set = 1, binding = SCENE_LIGHT_PROPAGATION_SLOT) uniform texture3D gLightPropagationVolumeColourAndCoverageTexture;
layout(set = 1, binding = SCENE_LIGHT_PROPAGATION_SLOT + 1) uniform texture3D gLightPropagationVolumeNegativeFacesTexture;
layout(set = 1, binding = SCENE_LIGHT_PROPAGATION_SLOT + 2) uniform texture3D gLightPropagationVolumePositiveFacesTexture;
layout(set = 2, binding = SCENE_LIGHT_PROPAGATION_SLOT) uniform sampler gLightPropagationVolumeColourSampler;
layout(set = 2, binding = SCENE_LIGHT_PROPAGATION_SLOT + 1) uniform sampler gLightPropagationVolumeNegativeSampler;
layout(set = 2, binding = SCENE_LIGHT_PROPAGATION_SLOT + 2) uniform sampler gLightPropagationVolumePositiveSampler;

vec3 SceneBounceCascade(vec3 at, int k, vec3 n2, bvec3 along)
{
    // Kept inside cascade k's slices: the linear filter never reaches the next cascade's.
    const vec3 size = vec3(textureSize(sampler3D(gLightPropagationVolumeColourAndCoverageTexture, gLightPropagationVolumeColourSampler), 0));
    const float cascades = max(floor(size.z / size.x + 0.5), 1.0);
    const vec3 half_ = 0.5 / size;
    at = clamp(at, vec3(half_.xy, float(k) / cascades + half_.z), vec3(1.0 - half_.xy, float(k + 1) / cascades - half_.z));
    const vec4 colour = texture(sampler3D(gLightPropagationVolumeColourAndCoverageTexture, gLightPropagationVolumeColourSampler), at);
    const vec4 negative = texture(sampler3D(gLightPropagationVolumeNegativeFacesTexture, gLightPropagationVolumeNegativeSampler), at);
    const vec4 positive = texture(sampler3D(gLightPropagationVolumePositiveFacesTexture, gLightPropagationVolumePositiveSampler), at);
    const vec3 faces = mix(positive.rgb * positive.a, negative.rgb * negative.a, vec3(along));
    return colour.rgb * dot(n2, faces);
}

vec3 SceneBounceShade(vec3 normal, vec3 position, vec4 params, vec4 scales[4], vec4 offsets[4], vec4 cascades[4])
{
    const float d = length(position);
    if (d >= params.y)
        return vec3(0.0);
    const vec3 n = normalize(normal);
    const vec3 n2 = n * n;
    const bvec3 along = greaterThanEqual(n, vec3(0.0));
    // Cascade k's weight, saturate(d z + w); the first with a weight is the finest that holds d, and
    // what it leaves goes to the next. Only the fade band from S to E needs that second read.
    const vec4 weights = clamp(d * vec4(cascades[0].z, cascades[1].z, cascades[2].z, cascades[3].z) +
                                   vec4(cascades[0].w, cascades[1].w, cascades[2].w, cascades[3].w),
                               0.0, 1.0);
    int k = weights.x > 0.0 ? 0 : weights.y > 0.0 ? 1 : weights.z > 0.0 ? 2 : 3;
    float share = weights[k];
    vec3 light = vec3(0.0);
    float left = 1.0;
    // A software rasteriser runs both sides of a branch for every pixel of its block, but runs a
    // loop's body again only while one of them still needs it: a loop of cascades from k, not a
    // loop over all four with a branch each, so a block reads the next cascade only where one of
    // its pixels lies in a fade band. The test stays at the loop's head (that rasteriser keeps
    // adding into a pixel that left through a break at the foot of the body), and the loop counts
    // nothing, so it is not unrolled.
    while (share > 0.0)
    {
        light += share * SceneBounceCascade(position * scales[k].xyz + offsets[k].xyz, k, n2, along);
        left -= share;
        ++k;
        share = left > 0.0 && k < 4 ? left * weights[min(k, 3)] : 0.0;
    }
    return light * params.x;
}

#define SceneBounce(albedo, normal, position) \
    ((albedo) * SceneBounceShade(normal, position, gSceneBounceParams, gSceneBounceScales, gSceneBounceOffsets, gSceneBounceCascades))
#else
#define SCENE_LIGHT_PROPAGATION_CONSTANTS
#define SceneBounce(albedo, normal, position) vec3(0.0)
#endif

#define SceneLight(albedo, normal, position) \
    (SceneSunLight(albedo, normal) + SceneLocalLight(albedo, normal, position) + SceneBounce(albedo, normal, position))

// The froxel volume: 16 x 16 screen tiles by N slices, slice k ending at MaxDistance x ((k + 1) / N)^3
// from the camera; rgb the light the air scatters towards the camera up to there, alpha its
// transmittance. gSceneAerialDistance holds (MaxDistance, DistanceOffset, DistanceScale, 0),
// gSceneAerialScreen (1 / view width, 1 / view height, N, 1 once the volume holds a frame); while
// the last is 0 (no volume, or not filled yet) the colour stays as it is. The distance looked up is
// (d - DistanceOffset) x DistanceScale; before the end of slice 0 the air thins linearly to none.
#define SCENE_AERIAL_SLOT 8
#ifdef SCENE_AERIAL_PERSPECTIVE
layout(set = 1, binding = SCENE_AERIAL_SLOT) uniform texture3D gVolumeAtmosphericsTexture;
layout(set = 2, binding = SCENE_AERIAL_SLOT) uniform sampler gVolumeAtmosphericsTextureSampler;

vec3 SceneAerialShade(vec3 colour, vec3 position, vec2 fragment, vec4 distance, vec4 screen)
{
    if (screen.w <= 0.0 || screen.z < 1.0 || distance.x <= 0.0)
        return colour;
    const float d = max((length(position) - distance.y) * distance.z, 0.0);
    // Slice coordinate: the end of slice k is at k + 1.
    const float k = pow(min(d / distance.x, 1.0), 1.0 / 3.0) * screen.z - 1.0;
    const vec3 at = vec3(fragment * screen.xy, (max(k, 0.0) + 0.5) / screen.z);
    vec4 air = texture(sampler3D(gVolumeAtmosphericsTexture, gVolumeAtmosphericsTextureSampler), at);
    if (k < 0.0)
        air = mix(vec4(0.0, 0.0, 0.0, 1.0), air, k + 1.0);
    return colour * air.a + air.rgb;
}

#define SceneAerial(colour, position) \
    SceneAerialShade(colour, position, gl_FragCoord.xy, gSceneAerialDistance, gSceneAerialScreen)
#endif

#endif
