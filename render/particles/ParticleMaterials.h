// The particle materials' shared state: one parameter block per effect texture, which every
// material of an effect with that texture is instantiated with ("pDiffuse_AlphaTexture"), kept
// while any material uses it; and the layer defaults, one effect instance of "ParticleNone" per
// render layer (scene pass) that has a program for it, which decide where effects naming no
// material draw. Render side only: start-up, frame begin, instance destruction and content unload
// run on the render thread, so nothing here has a lock.
#pragma once

#include <cstdint>

class f3dxEffect;
class fMaterial;
class fMaterialLibrary;
class fMaterialParameterBinder;
class fRenderPipeline;
class ParticleParameterBlock;
class ResourceProvider;
struct ParticleEffectDef;
struct f3dxEffectParam;

// One render layer's default: a private instance of "ParticleNone"'s program in that layer.
struct ParticleLayerDefault
{
    f3dxEffect* effect = nullptr;  // one reference
    uint32_t layer = 0;
    f3dxEffectParam* mapScales = nullptr;     // "gStandardMapScales"
    f3dxEffectParam* texture = nullptr;       // "pDiffuse_AlphaTexture"
    f3dxEffectParam* renderLayer = nullptr;   // "pRenderLayer"
};

// What an instance's materials resolved to: a material per slot (one reference each, and one use
// of the effect's texture block each), the texture they were made with and the layers they draw in.
struct ParticleSlotMaterials
{
    fMaterial* slots[3] = {};
    const void* texture = nullptr;
    uint32_t layerMask = 0;
};

// What an instance keeps for its frame-begin material update: its slot materials, resolved once,
// and the flag that its model particles were submitted this frame.
struct ParticleInstanceMaterials
{
    ParticleSlotMaterials materials;
    bool pending = true;
    bool modelsSubmitted = false;

    // The frame begin's update: clears the submitted flag and, on the first call only, resolves
    // the slots. The bits to add to the instance's render mask: every bit for an instance that
    // draws model particles, else the slots' layers (0 on later calls).
    uint32_t Update(const ParticleEffectDef& effect, fMaterialLibrary* library, ResourceProvider* context, bool drawsModels);
    // The instance's end: gives back the materials and their texture uses.
    void Release();
};

class ParticleMaterials
{
public:
    static constexpr uint32_t kMaxLayers = 12;
    static constexpr const char* kDefaultMaterial = "ParticleNone";

    // The texture's block (made on first use), one use more; null when out of memory.
    static ParticleParameterBlock* AcquireTextureBlock(const void* texture);
    // One use less; the last releases the block (and its material binder) and forgets the texture.
    static void ReleaseTextureBlock(const void* texture);
    static uint64_t TextureBlockCount();
    // The block's binder for materials: writes the texture resource's device texture into
    // "pDiffuse_AlphaTexture" of each material pass. One use more of the texture's block; null
    // without a texture (then no use is taken) or when out of memory.
    static fMaterialParameterBinder* AcquireTextureBinder(const void* textureResource);

    // Replaces the layer defaults with one entry per layer of the pipeline's pass table whose
    // pass has a program for "ParticleNone" in the context. The count of entries made.
    static uint32_t CreateLayerDefaults(fRenderPipeline* pipeline, ResourceProvider* context);
    static void DestroyLayerDefaults();
    // Bit i: layer i has a default (the mask of effects that name no material).
    static uint32_t DefaultLayerMask();
    static uint32_t DefaultLayerCount();
    static const ParticleLayerDefault* DefaultLayer(uint32_t layer);

    // Resolves the effect's three material slots in the context (names at slots 0, 1, 2), each
    // with the effect's texture block; an effect naming no material that resolves draws all its
    // slots with "ParticleNone" in the layers of the defaults. Releases what `out` held first.
    static void ResolveSlotMaterials(const ParticleEffectDef& effect, fMaterialLibrary* library, ResourceProvider* context,
                                     ParticleSlotMaterials& out);
    static void ReleaseSlotMaterials(ParticleSlotMaterials& materials);

    // The content unload's end of the particle defaults: layer defaults, texture blocks, the block
    // pool, the default material names and every block of the job queues.
    static void DestroyDefaults();
};
