// The particle texture blocks, layer defaults and instance material resolution.
#include "render/particles/ParticleMaterials.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dxEffect.h"
#include "render/particles/ParticleDefaults.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleParameterBlock.h"

namespace
{
// Keeps one counted entry per texture, with its parameter block and, once a material needs it, a
// binder, and turns an effect's three material names into slot materials. A slot material made
// with a texture holds one use of that entry; releasing the slots gives the uses back, and the
// last one frees the entry. A separate table holds a cloned default effect per layer, and its mask
// gives the layers when no named material resolves. The map, the counts and the table have no
// lock, so calls that touch them must not overlap.
struct ParticleTextureBlockUse
{
    ParticleParameterBlock* block = nullptr;
    fMaterialParameterBinder* binder = nullptr;  // made when a material first needs it
    uint32_t uses = 0;
};

fTreeMap<const void*, ParticleTextureBlockUse>& ParticleTextureBlocks()
{
    static fTreeMap<const void*, ParticleTextureBlockUse> blocks;
    return blocks;
}

// Returned as a reference to the array, so callers can range over it and replace its entries in
// place.
ParticleLayerDefault* (&ParticleLayerDefaults())[ParticleMaterials::kMaxLayers]
{
    static ParticleLayerDefault* defaults[ParticleMaterials::kMaxLayers] = {};
    return defaults;
}

void ReleaseParticleTextureUse(ParticleTextureBlockUse& use)
{
    use.block->Release();
    if (use.binder)
        use.binder->Release();
}

// The layers a material draws in: those whose pass has an effect.
uint32_t ParticleMaterialLayers(const fMaterial* material)
{
    uint32_t mask = 0;
    for (uint32_t i = 0; material && i < ParticleMaterials::kMaxLayers; ++i)
        if (material->passes[i] && material->passes[i]->effect)
            mask |= 1u << i;
    return mask;
}
// A slot's material made with the texture's binder, which holds one use of the texture's block
// while the material lives; null (and no use) when the name does not resolve or memory ran out.
fMaterial* ResolveParticleSlot(const char* name, const void* texture, fMaterialLibrary* library, ResourceProvider* context)
{
    fMaterialParameterBinder* binder = ParticleMaterials::AcquireTextureBinder(texture);
    // Without a texture a null binder is expected and the material is made without one; with a
    // texture it means failure, and no use is held.
    if (texture && !binder)
        return nullptr;
    fMaterial* material = library->GetResolvedMaterial(name, context, binder);
    // No material will give this use back later, so it is returned here.
    if (!material && texture)
        ParticleMaterials::ReleaseTextureBlock(texture);
    return material;
}
} // namespace

ParticleParameterBlock* ParticleMaterials::AcquireTextureBlock(const void* texture)
{
    auto& blocks = ParticleTextureBlocks();
    if (ParticleTextureBlockUse* use = blocks.FindValue(texture))
    {
        ++use->uses;
        return use->block;
    }
    ParticleParameterBlock* block = ParticleParameterBlock::CreateTexture(SymbolHandle("pDiffuse_AlphaTexture"), texture);
    if (!block)
        return nullptr;
    blocks.Insert(texture, ParticleTextureBlockUse{block, nullptr, 1});
    return block;
}

// The caller gets a borrowed binder and one use of the texture's entry, which it gives back with
// ReleaseTextureBlock, not by releasing the binder. The pointer must be a TextureResource, since
// its texture member is read here.
fMaterialParameterBinder* ParticleMaterials::AcquireTextureBinder(const void* textureResource)
{
    if (!textureResource || !AcquireTextureBlock(textureResource))
        return nullptr;
    ParticleTextureBlockUse* use = ParticleTextureBlocks().FindValue(textureResource);
    // The entry may come from AcquireTextureBlock alone, which leaves the binder null, or from an
    // earlier build that failed; either way the build is tried now.
    if (!use->binder)
    {
        fMaterialParameterBlockBuilder builder;
        builder.AddTexture("pDiffuse_AlphaTexture", static_cast<const TextureResource*>(textureResource)->texture);
        use->binder = builder.Build();
    }
    if (!use->binder)
    {
        // Gives back the use taken above; if it was the only one, the block and its entry go too.
        ReleaseTextureBlock(textureResource);
        return nullptr;
    }
    return use->binder;
}

void ParticleMaterials::ReleaseTextureBlock(const void* texture)
{
    auto& blocks = ParticleTextureBlocks();
    auto* node = blocks.Find(texture);
    // A texture without an entry is ignored, as when DestroyDefaults has already emptied the map.
    if (node == blocks.End())
        return;
    // Two slots with the same texture make 2 uses: the first release leaves 1 and stops here, the
    // second reaches 0 and frees the entry.
    if (--node->value.uses != 0)
        return;
    ReleaseParticleTextureUse(node->value);
    blocks.Erase(node);
}

uint64_t ParticleMaterials::TextureBlockCount() { return ParticleTextureBlocks().Size(); }

// Returns how many layers got a default. The old defaults go first, so a missing pipeline, library
// or default material leaves the table empty and returns 0.
uint32_t ParticleMaterials::CreateLayerDefaults(fRenderPipeline* pipeline, ResourceProvider* context)
{
    DestroyLayerDefaults();
    fMaterialLibrary* library = pipeline ? pipeline->materialLibrary : nullptr;
    fMaterial* none = library ? library->GetResolvedMaterial(kDefaultMaterial, context, nullptr) : nullptr;
    if (!none)
        return 0;
    const uint32_t layers = pipeline->GetPassTable()->Capacity();
    uint32_t made = 0;
    for (uint32_t i = 0; i < layers && i < kMaxLayers; ++i)
    {
        fMaterialPass* pass = none->passes[i];
        // Each layer gets its own clone, so the values set below do not go into the pass's effect.
        // A layer without a pass, an effect or a clone keeps a null entry.
        f3dxEffect* effect = pass && pass->effect ? CloneEffectInstance(pass->effect) : nullptr;
        if (!effect)
            continue;
        auto* entry = new ParticleLayerDefault();
        entry->effect = effect;
        entry->layer = i;
        entry->mapScales = effect->FindParameter("gStandardMapScales", false);
        entry->texture = effect->FindParameter("pDiffuse_AlphaTexture", false);
        entry->renderLayer = effect->FindParameter("pRenderLayer", false);
        if (entry->mapScales)
        {
            const float one[3] = {1.0f, 1.0f, 1.0f};
            effect->SetRawValue(entry->mapScales, one);
        }
        if (entry->renderLayer)
        {
            // The index of the pass's bucket, which need not equal i; 0 when the pass has none.
            const int32_t layer = pass->bucket ? int32_t(pass->bucket->Index()) : 0;
            effect->SetRawValue(entry->renderLayer, &layer);
        }
        if (entry->texture)
            fMaterialSetTexture(effect, entry->texture, nullptr);
        ParticleLayerDefaults()[i] = entry;
        ++made;
    }
    none->Release();
    return made;
}

void ParticleMaterials::DestroyLayerDefaults()
{
    // Taken by reference so that the table's own pointers become null, which lets this run again
    // on an empty table.
    for (ParticleLayerDefault*& entry : ParticleLayerDefaults())
    {
        if (entry && entry->effect)
            entry->effect->Release();
        delete entry;
        entry = nullptr;
    }
}

uint32_t ParticleMaterials::DefaultLayerMask()
{
    // Bit i stands for layer i: defaults in layers 0 and 3 give 9, and DefaultLayerCount then
    // gives 2.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kMaxLayers; ++i)
        if (ParticleLayerDefaults()[i])
            mask |= 1u << i;
    return mask;
}

uint32_t ParticleMaterials::DefaultLayerCount() { return uint32_t(__builtin_popcount(DefaultLayerMask())); }

const ParticleLayerDefault* ParticleMaterials::DefaultLayer(uint32_t layer)
{
    return layer < kMaxLayers ? ParticleLayerDefaults()[layer] : nullptr;
}

void ParticleMaterials::ResolveSlotMaterials(const ParticleEffectDef& effect, fMaterialLibrary* library, ResourceProvider* context,
                                             ParticleSlotMaterials& out)
{
    // Must come before out.texture is overwritten, because the old slots return their uses under
    // the old texture.
    ReleaseSlotMaterials(out);
    if (!library)
        return;
    out.texture = effect.texture;
    const char* const names[3] = {effect.material0, effect.material1, effect.material2};
    bool any = false;
    for (uint32_t slot = 0; slot < 3; ++slot)
    {
        if (!names[slot] || !*names[slot])
            continue;
        out.slots[slot] = ResolveParticleSlot(names[slot], effect.texture, library, context);
        out.layerMask |= ParticleMaterialLayers(out.slots[slot]);
        // One resolved slot is enough to skip the fallback: the other slots then stay null and are
        // not filled with the default material.
        any = any || out.slots[slot];
    }
    if (any)
        return;
    // No material: every slot draws with "ParticleNone", in the layers that have its default.
    out.layerMask = DefaultLayerMask();
    // With no layer defaults the mask is 0 and the slots stay null. Otherwise each slot takes its
    // own use of the texture, as the named materials do.
    for (uint32_t slot = 0; out.layerMask && slot < 3; ++slot)
    {
        out.slots[slot] = ResolveParticleSlot(kDefaultMaterial, effect.texture, library, context);
    }
}

void ParticleMaterials::ReleaseSlotMaterials(ParticleSlotMaterials& materials)
{
    for (fMaterial*& m : materials.slots)
        if (m)
        {
            // The material goes before its texture use, since the last use also releases the
            // binder it was made with.
            m->Release();
            m = nullptr;
            if (materials.texture)
                ReleaseTextureBlock(materials.texture);
        }
    // Cleared only after the loop, which needs it for every slot. With all fields reset, a second
    // release does nothing.
    materials.texture = nullptr;
    materials.layerMask = 0;
}

// Returns the mask of layers affected by a new resolve, or 0 when none was pending. An instance
// that draws models reports all layers, since the mask covers only the slot materials.
uint32_t ParticleInstanceMaterials::Update(const ParticleEffectDef& effect, fMaterialLibrary* library, ResourceProvider* context,
                                           bool drawsModels)
{
    modelsSubmitted = false;
    if (!pending)
        return 0;
    // Cleared before resolving, so a resolve that finds no material is not repeated on the next
    // call.
    pending = false;
    ParticleMaterials::ResolveSlotMaterials(effect, library, context, materials);
    return drawsModels ? ~0u : materials.layerMask;
}

void ParticleInstanceMaterials::Release() { ParticleMaterials::ReleaseSlotMaterials(materials); }

void ParticleMaterials::DestroyDefaults()
{
    DestroyLayerDefaults();
    auto& blocks = ParticleTextureBlocks();
    // Entries are released whatever their use count. Begin is read anew each time because Erase
    // removes the node just visited.
    while (!blocks.IsEmpty())
    {
        auto* node = blocks.Begin();
        ReleaseParticleTextureUse(node->value);
        blocks.Erase(node);
    }
    ParticleDefaults::Stop();
    ParticleJobQueues::ReleaseAll();
}
