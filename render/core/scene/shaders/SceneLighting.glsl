// The scene's sun in a scene shader. The draw's constant block (slot 0, which both stages read)
// ends with SCENE_LIGHTING_CONSTANTS (the effect writer's AddSceneLighting fills them from the
// lighting binder's constants: the first directional light's travel direction and colour, the
// ambient colour, the directional light count), and a stage calls SceneSunLight(albedo, normal)
// with a world-space normal. Without a directional light a colour stays as it is; with one, a face turned to the sun
// takes its full colour and a face turned away keeps the sky's share of it, so sunlit faces are
// always the brighter.
#ifndef KESTRO_SCENE_LIGHTING
#define KESTRO_SCENE_LIGHTING

#define SCENE_LIGHTING_CONSTANTS \
    vec4 gSceneSunDirection;     \
    vec4 gSceneSunColour;        \
    vec3 gSceneAmbientColour;    \
    int gSceneDirectionalLights;

// What the sky gives a face the sun does not reach, when the scene sets no brighter ambient.
const float kSceneSkyLight = 0.35;

vec3 SceneSunShade(vec3 albedo, vec3 normal, vec3 sunDirection, vec3 sunColour, vec3 ambient, int lights)
{
    if (lights <= 0)
        return albedo;
    const float facing = max(dot(normalize(normal), -normalize(sunDirection)), 0.0);
    const vec3 light = max(ambient, vec3(kSceneSkyLight)) + sunColour * facing;
    return albedo * min(light, vec3(1.0));
}

#define SceneSunLight(albedo, normal)                                                                          \
    SceneSunShade(albedo, normal, gSceneSunDirection.xyz, gSceneSunColour.rgb, gSceneAmbientColour, \
                  gSceneDirectionalLights)

#endif
