// Particle texture blocks: effects of one texture share one block, freed with the last use, and
// the block holds the texture as its one "pDiffuse_AlphaTexture" parameter in the stored layout.
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/particles/ParticleDefaults.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/ParticleParameterBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(ParticleMaterials, EffectsOfOneTextureShareABlockFreedWithTheLastUse)
{
    SymbolTable::CreateGlobal();
    int sheet = 0, other = 0;
    ParticleParameterBlock* a = ParticleMaterials::AcquireTextureBlock(&sheet);
    ParticleParameterBlock* b = ParticleMaterials::AcquireTextureBlock(&sheet);
    ParticleParameterBlock* c = ParticleMaterials::AcquireTextureBlock(&other);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 2u);

    ASSERT_EQ(a->Count(), 1u);
    const ParticleParameterBlock::Entry& e = a->EntryAt(0);
    EXPECT_EQ(e.name, SymbolHandle("pDiffuse_AlphaTexture").Id());
    EXPECT_EQ(e.kind, ParticleParameterBlock::kTexture);
    EXPECT_EQ(e.offset, 16u);
    const void* value = nullptr;
    std::memcpy(&value, a->Data() + e.offset, sizeof value);
    EXPECT_EQ(value, &sheet);

    ParticleMaterials::ReleaseTextureBlock(&sheet);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 2u);
    ParticleMaterials::ReleaseTextureBlock(&sheet);
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 1u);
    ParticleMaterials::ReleaseTextureBlock(&sheet);  // no use left: nothing
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 1u);

    // The content unload takes what is left with the rest of the defaults.
    ASSERT_TRUE(ParticleDefaults::Start());
    EXPECT_STREQ(ParticleDefaults::NoneMaterial().GetText(), "ParticleNone");
    EXPECT_STREQ(ParticleDefaults::StandardMaterial().GetText(), "AlphaParticleStandard");
    ParticleMaterials::DestroyDefaults();
    EXPECT_EQ(ParticleMaterials::TextureBlockCount(), 0u);
    EXPECT_FALSE(ParticleDefaults::Started());
    EXPECT_TRUE(ParticleDefaults::NoneMaterial().IsNull());
}
} // namespace
