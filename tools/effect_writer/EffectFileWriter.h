// The project's effect-file writer: effect definitions described field by field become "f3dxfx"
// chunks (a definition block and a load-time block, both relocatable), chunk streams may be
// wrapped in raw-deflate "deflat" chunks, and shader chunks come from ShaderChunkWriter. Locations
// are given by the caller (bank and offset); the writer lists every definition location word that
// names the pool bank in the relocation list.
#pragma once

#include "render/device/f3dxEffectFormat.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace EffectWriter
{
using FillProgram = std::vector<uint32_t>;  // f3dxFormat::FillOp words, ending in an end op

struct PairBind
{
    std::string name;
    uint16_t location = f3dxFormat::kNoLocation;
    uint16_t samplerSlot = 0, textureSlot = 0;
};
struct BufferBind
{
    std::string name;
    uint16_t location = f3dxFormat::kNoLocation;
    uint16_t slot = 0;
    uint16_t flags = 0;  // f3dxFormat::kBufferOptional
};
struct Stage
{
    uint32_t shader = f3dxFormat::kNoShader;  // index into the effect's shader keys
    FillProgram constants;                    // empty: no program
    uint16_t constantOffset = 0, constantBytes = 0;
    std::vector<PairBind> pairs;
    std::vector<BufferBind> buffers;
};
struct Variant
{
    bool built = true;
    Stage vertex, pixel;
};
struct Selector
{
    std::string name;
    uint16_t location = f3dxFormat::kNoLocation;
    int8_t minimum = 0, maximum = 0;
};
struct Technique
{
    std::string name;
    uint32_t stageFlags = 3;
    uint16_t enable = 3, stencilRef = 3, blendFactor = 3, blend = 3, depthStencil = 3, rasterizer = 3;
    std::vector<Selector> selectors;
    std::vector<Variant> variants;  // the product of the selectors' ranges
};
struct StateRecord
{
    FillProgram program;
    uint16_t location = f3dxFormat::kNoLocation;
    uint16_t kind = 5;
};
struct SamplerPairRecord
{
    uint16_t pair, texture, sampler;
};
struct ResourceSlot
{
    uint16_t location, kind;
};
struct Parameter
{
    std::string name;
    uint16_t location = f3dxFormat::kNoLocation;
    uint8_t count = 1, elementSize = 4;
    uint16_t flags = 0;
    std::vector<uint8_t> initial;  // written at the location in its bank's initial data
};
struct Effect
{
    std::string name, sourcePath;
    std::vector<Technique> techniques;
    std::vector<Parameter> parameters;
    std::vector<StateRecord> states;
    std::vector<SamplerPairRecord> samplerPairs;
    std::vector<ResourceSlot> resourceSlots;
    std::vector<std::array<uint32_t, 5>> shaderKeys;
    uint32_t instanceSize = 0, definitionSize = 0;
    // Initial bytes of the definition bank that no parameter names (words the state programs read).
    std::vector<uint8_t> definitionInitial;
};

// Builds one relocatable block: data with 64-bit offset fields that the loader turns into pointers.
class BlockBuilder
{
public:
    // Room for n bytes aligned to `align`; the offset of the first.
    uint32_t Alloc(uint32_t n, uint32_t align = 8);
    uint32_t String(const std::string& s);
    // The 64-bit field at `at` points at `target` (a fix-up); a null pointer stays 0.
    void Pointer(uint32_t at, uint32_t target);
    template <typename T>
    void Put(uint32_t at, T value)
    {
        for (uint32_t i = 0; i < sizeof(T); ++i)
            data[at + i] = uint8_t(uint64_t(value) >> (8 * i));
    }
    // {tag, size, fix-up count, data padded to 8, offsets padded to 8}.
    std::vector<uint8_t> Write() const;

    std::vector<uint8_t> data;
    std::vector<uint32_t> fixups;
};

// The "f3dxfx" chunk of an effect.
std::vector<uint8_t> WriteEffectChunk(const Effect& effect);
// A "deflat" chunk holding the chunk stream `inner` as raw deflate.
std::vector<uint8_t> WriteDeflateChunk(const std::vector<uint8_t>& inner);
// The effect file a shader pair and one effect make: both shader chunks, then the effect chunk,
// all inside one deflate chunk when `compress` is set.
std::vector<uint8_t> WriteEffectFile(const std::vector<std::vector<uint8_t>>& shaderChunks, const Effect& effect,
                                     bool compress);
// The same with several effects after the shader chunks, which all of them may use.
std::vector<uint8_t> WriteEffectFile(const std::vector<std::vector<uint8_t>>& shaderChunks,
                                     const std::vector<Effect>& effects, bool compress);

// A state object the effect builds in its instance bank at `at` from the program (the end op added).
void AddInstanceState(Effect& e, uint32_t at, uint16_t kind, FillProgram program);

// A texture, its sampler and their pair at instance-bank locations: the sampler's filter is the
// effect's definition word 0 and its address on every axis definition word 1.
void AddDefinitionSampler(Effect& e, uint16_t texture, uint16_t sampler, uint16_t pair);

// The movie effect "fMovie": technique "Movie" drawing quads of {position xy, texcoord} through
// the shader keys {kMovieVertexKey, ...} and {kMoviePixelKey, ...}; textures "t_Y", "t_U", "t_V"
// (sampled by point samplers in slots 0..2) and the vector "g_params" (x, y offset of the quad,
// z depth) in the vertex stage's constants.
constexpr uint32_t kMovieVertexKey = 0x4D4F5653;  // "MOVS"
constexpr uint32_t kMoviePixelKey = 0x4D4F5050;   // "MOPP"
Effect MovieEffect();

// The pass object's effect "fRenderUtilities": eight shaders (keys kUtilitiesShaderKey + index, in
// the order of its shader table), 15 parameters and 11 techniques of one pass each.
constexpr uint32_t kUtilitiesShaderKey = 0x52550000;  // "RU" + index
constexpr uint32_t kUtilitiesShaderCount = 8;
// Stage (0 vertex, 1 pixel) and texture slot mask of each utilities shader.
struct UtilitiesShader
{
    const char* file;
    uint16_t stage;
    uint64_t textureSlots;
};
extern const UtilitiesShader kUtilitiesShaders[kUtilitiesShaderCount];
Effect RenderUtilitiesEffect();
// The scene effects' shared constants, "GlobalInclude": the 32 global constants, "gHDRParams"
// and "gUseHardwareGammaWrites" (initially the given switch), in the instance bank but for the
// draw's constants the pass-write block begins with (the two object matrices, the camera's clip
// and depth-unpack data, the fade and its switch), which are pool parameters; then the scene
// lighting's pool parameters (AddSceneLightingParameters); no techniques of its own (scene
// effects include it).
Effect GlobalIncludeEffect(bool hardwareGammaWrites);
// The same effect from the GLSL declarations of the constants ("type name;" in file order;
// int, bool, float, vec2-4, mat4, texture2D, texture2DArray and texture3D). False, with the reason, for another type or
// no declaration. The instanced draws' parameters among them (IsInstancingParameter) are pool
// parameters: the atlas renderer writes them through the global effect and its programs read them.
bool GlobalIncludeFromGlsl(const std::string& text, bool hardwareGammaWrites, Effect* out, std::string* error);
// The atlas renderer's stream buffers, their switches and extra blocks, the instanced view
// constants ("gInstanced...") and the extrusion records and transforms; not the extrusion
// managers' global transform, which each material effect holds.
bool IsInstancingParameter(const std::string& name);

// The scene's lights as the lighting binder writes them: pool parameters, so every effect of the
// pool that names them reads what the binder wrote through the global effect. "gAmbientColour"
// (vec3), "gHasDirectionalLights" and "gNumDirectionalLights" (int), "gDirectionalLightDir" and
// "gDirectionalLightDiffuse" (vec4[3]: the direction the light travels, and its colour).
void AddSceneLightingParameters(Effect& effect);
// A scene effect that shades with the sun (render/core/scene/shaders/SceneLighting.glsl): the
// lighting parameters join the effect (once) and the stage's constants end with the 48 bytes of
// SCENE_LIGHTING_CONSTANTS, from its next 16-byte boundary: the first directional light's
// direction and colour, the ambient colour and the directional light count. Both shader stages
// read the draw's one constant block (slot 0): give it the stage that fills that block.
void AddSceneLighting(Effect& effect, Stage& stage);
// The view's froxel volume for a scene effect whose pixel stage defines SCENE_AERIAL_PERSPECTIVE:
// the pool texture "gVolumeAtmosphericsTexture" (3D), a clamped sampler of the instance's own and
// their pair at kSceneAerialSlot on every built variant's pixel stage.
constexpr uint16_t kSceneAerialSlot = 8;
void AddSceneAerialTexture(Effect& effect);
// The light propagation volume's bounce light for a scene technique that AddSceneLighting gave its
// constants: the pool parameter "gLightPropagationVolumeEnabled" selects, after the technique's
// own selectors, between each variant as it is (0) and, for a variant drawn by pixel shader
// `litShader`, the same variant drawn by `readingShader` (1), a pixel stage defining
// SCENE_LIGHT_PROPAGATION; other variants are the same either way. Only the reading variant binds the three
// volume textures (at kSceneLightPropagationSlot and the next two) and fills the volume's
// constants after the scene lighting's, so a draw with the volumes off costs nothing more.
constexpr uint16_t kSceneLightPropagationSlot = 9;
void AddSceneLightPropagation(Effect& effect, Technique& technique, uint32_t litShader, uint32_t readingShader);
// The view's forward-plus tile lists for a scene effect whose pixel stage defines
// SCENE_LIGHTING_TILES: the culling records, shading records, 16 x 16 tiles and their light
// indices (the pool parameters the culling node's binders set) bound at kSceneLocalLightTileSlot
// and the next three on every built variant's pixel stage, each optional: a view that culls no
// lights draws with the device's empty buffer there and its draws take the constants' lights.
constexpr uint16_t kSceneLocalLightTileSlot = 12;
constexpr uint64_t kSceneLocalLightTileSlots = 0xFull << kSceneLocalLightTileSlot;
void AddSceneLocalLightTiles(Effect& effect);

// A texture the pixel stage samples: its parameter (instance bank), a linear sampler of its own
// (wrapped, or clamped on every axis), their pair and the pixel stage's pair bind at `slot`, which
// is the shader's binding of set 1 (textures) and set 2 (samplers). The shape is what the shader
// declares (SpirvImages::Shape: 2D, 2D array, 3D); the file records the texture as a texture, and
// CheckPixelTextures holds the effect to its shaders' declarations.
struct TextureBinding
{
    std::string name;
    uint8_t shape = 1;  // SpirvImages::kShape2D
    uint16_t slot = 0;
    bool clamp = false;
};
// Adds the binding to every built variant's pixel stage; the objects go at the instance bank's end.
void AddPixelTexture(Effect& effect, const TextureBinding& binding);
// A vector parameter of `bytes` (4 to 16) in the instance bank that every built variant's stages
// copy into their constant block after what they copy now, from its next 16-byte boundary.
void AddStageVector(Effect& effect, const std::string& name, uint8_t bytes);
// False, with the reason, when a texture the pixel shader declares in set 1 (shapes by binding, as
// SpirvImages::ReadShapes gives them) has no pair bind of the same shape at its slot in a built
// variant, or a bind names a slot the shader does not declare. With `pixelShader` given only the
// variants that shader draws are held to it.
bool CheckPixelTextures(const Effect& effect, const std::vector<TextureBinding>& bindings, const uint8_t* shapes,
                        std::string* error, uint32_t pixelShader = f3dxFormat::kNoShader);

// The pass-write programs of the scene's built-in passes, which the global effect file carries
// beside "GlobalInclude": shader i (key kPassShaderKey + i) is PassWrite.vert or PassWrite.frag
// compiled with its definitions.
constexpr uint32_t kPassShaderKey = 0x50570000;  // "PW" + index
constexpr uint32_t kPassShaderCount = 13;
struct PassShader
{
    const char* file;
    const char* defines;  // glslc definitions, space separated
    uint16_t stage;
    uint64_t textureSlots;
};
extern const PassShader kPassShaders[kPassShaderCount];
// One effect per effect name of the passes' variant lists (shadow, reflective shadow, depth,
// depth-normal, highlight), each named by its source path's base name ("Shaders\\SW.fx" is "SW").
// They share one constant block in both stages, parameters named as the global constants they
// read (the draw's constants as the global effect's pool parameters, which the render context
// writes), and write depth (the highlight mask excepted) with the scene's reversed depth test.
std::vector<Effect> PassEffects();
// The effect names of PassEffects in order.
std::vector<std::string> PassEffectNames();

// The scene's own main-pass programs: "Terrain" for the terrain's surfaces, "TerrainDecal" for its
// decals, "PathSurface" for the raised path surfaces and "TerrainSkirt" for the skirt's surfaces
// ("Shaders\\Terrain.fx" and so on: the main pass's last variant name is empty, so a material of
// effect "Terrain" draws with the first), then the atlas renderer's instanced "AtlasModel" (the
// placed models) and "Extrusion" (the extrusion managers' pieces), the particle renderer's
// "Particle" and the placed models' highlight mask program "AtlasModelHighlight". Each has its
// vertex and pixel
// shader (keys kMainPassShaderKey + 2i and + 2i + 1, i their place in that order) over the
// pass-write programs' constant block with the sun's constants, depth tested and written, colour
// written. The first four sample the material's "t_image" texture with a linear wrapped sampler
// (slot 0) and the textures of MainPassTextures; the instanced two read their stream buffers in
// vertex slots 0 and 1 and the instancing constants after the block (all pool parameters of the
// global effect but the extrusions' global transform, the identity until a manager's binder
// writes it), and sample their material's "t_image" (linear, wrapped) at slot 2. The particle
// program draws camera-facing quads over its per-instance elements, alpha
// blended, depth tested and not written, sampling "pDiffuse_AlphaTexture" (linear, clamped) at
// slot 0. The mask program goes without the sun, reads the model flags in vertex slot 1 and the
// scene's linear depth at slot 2, neither tests nor writes depth, and keeps the maximum of its
// colour and the target's. Last come the depth pre-pass forms of the opaque ones, named after
// them with the depth pass's first variant ("TerrainDWN", "PathSurfaceDWN", "TerrainSkirtDWN",
// "AtlasModelDWN", "ExtrusionDWN"): the same vertex stage and constants, the pass-write stage
// that writes no colour, depth tested and written, nothing sampled; then their shadow-write forms,
// named with the shadow pass's first variant ("TerrainSW" ... "ExtrusionSW"), alike but without a
// rasteriser state, which the cascade being drawn binds; last their reflective shadow-write forms
// ("TerrainReflectiveShadowWrite", "PathSurfaceReflectiveShadowWrite",
// "TerrainSkirtReflectiveShadowWrite", "AtlasModelReflectiveShadowWrite",
// "ExtrusionReflectiveShadowWrite"): the program's vertex stage, constants and own textures, its
// reflective pixel stage (depth, world normal and unlit surface colour into the sun's three
// reflective maps), no shadows, tiles, air or bounce light, and the cascade's rasteriser state.
constexpr uint32_t kMainPassShaderKey = 0x54520000;  // "TR"
constexpr uint32_t kMainPassShaderCount = 16;
// The bounce light's reading pixel stages of the first six main-pass programs (the terrain's,
// decals', path surfaces', skirt's, placed models' and extrusions'), keys kMainPassShaderKey +
// kMainPassShaderCount + program, after the main-pass shaders.
constexpr uint32_t kMainPassReadingShaderCount = 6;
// The reflective shadow pass's pixel stages of the opaque programs that cast into the sun's
// reflective maps (the terrain's, path surfaces', skirt's, placed models' and extrusions', in
// that order), keys kMainPassShaderKey + kMainPassShaderCount + kMainPassReadingShaderCount + r.
constexpr uint32_t kMainPassReflectiveShaderCount = 5;
constexpr uint32_t kReflectiveMainPassPrograms[kMainPassReflectiveShaderCount] = {0, 2, 3, 4, 5};
std::vector<Effect> MainPassEffects();
// The textures main-pass effect i samples beside "t_image" (slot 0), in its slot order.
std::vector<TextureBinding> MainPassTextures(uint32_t effect);
// The buffer-view slot mask of main-pass shader i (see ShaderChunk): the instanced vertex stages'
// stream buffers, and the lit pixel stages' forward-plus lists.
uint64_t MainPassBufferSlots(uint32_t i);
} // namespace EffectWriter
