// The particle texture blocks.
#include "render/particles/ParticleMaterials.h"

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/particles/ParticleDefaults.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleParameterBlock.h"

namespace
{
struct ParticleTextureBlockUse
{
    ParticleParameterBlock* block = nullptr;
    uint32_t uses = 0;
};

fTreeMap<const void*, ParticleTextureBlockUse>& ParticleTextureBlocks()
{
    static fTreeMap<const void*, ParticleTextureBlockUse> blocks;
    return blocks;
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
    blocks.Insert(texture, ParticleTextureBlockUse{block, 1});
    return block;
}

void ParticleMaterials::ReleaseTextureBlock(const void* texture)
{
    auto& blocks = ParticleTextureBlocks();
    auto* node = blocks.Find(texture);
    if (node == blocks.End())
        return;
    if (--node->value.uses != 0)
        return;
    node->value.block->Release();
    blocks.Erase(node);
}

uint64_t ParticleMaterials::TextureBlockCount() { return ParticleTextureBlocks().Size(); }

void ParticleMaterials::DestroyDefaults()
{
    auto& blocks = ParticleTextureBlocks();
    while (!blocks.IsEmpty())
    {
        auto* node = blocks.Begin();
        node->value.block->Release();
        blocks.Erase(node);
    }
    ParticleDefaults::Stop();
    ParticleJobQueues::ReleaseAll();
}
