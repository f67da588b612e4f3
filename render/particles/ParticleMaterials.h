// The particle materials' shared state: one parameter block per effect texture, which every
// material of an effect with that texture is instantiated with ("pDiffuse_AlphaTexture"), kept
// while any material uses it. Render side only: frame begin and instance destruction run on the
// thread of the renderer's frame begin, so the map has no lock.
#pragma once

#include <cstdint>

class ParticleParameterBlock;

class ParticleMaterials
{
public:
    // The texture's block (made on first use), one use more; null when out of memory.
    static ParticleParameterBlock* AcquireTextureBlock(const void* texture);
    // One use less; the last releases the block and forgets the texture.
    static void ReleaseTextureBlock(const void* texture);
    static uint64_t TextureBlockCount();
    // The content unload's end of the particle defaults: texture blocks, the block pool, the
    // default material names and every block of the job queues.
    static void DestroyDefaults();
};
