// The particle resource type's loader: the skip flag, the checked fix-up at finish, a refused
// block freed with the header left without contents, and release.
#include "render/particles/ParticleResourceType.h"
#include "tests/render/particles/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One effect image goes through CreateLoader, PrepareChunk, a copy into the loader's block,
// FinaliseChunk and ReleaseChunk, first intact and then damaged. The loader works on the caller's
// header through its address, so the outcome is read from header.contents. The type is counted:
// after two Acquires the first Release leaves it in place and the second makes Get return null.
TEST(ParticleResourceLoader, LoadsRefusesAndReleasesEffects)
{
    ParticleResourceType* type = ParticleResourceType::Acquire();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(ParticleResourceType::Acquire(), type);  // the second use only counts
    ParticleResourceType::Release();
    EXPECT_EQ(ParticleResourceType::Get(), type);
    EXPECT_STREQ(type->Name().CStr(), "Particle");
    EXPECT_EQ(type->Version(), 31u);

    const ParticleEffectImage image = ParticleContentWriter::Write(ParticleContentWriter::SimpleEffect("spark"));
    for (bool damaged : {false, true})
    {
        SCOPED_TRACE(damaged);
        ParticleEffectDef header;
        std::memcpy(&header, image.header.data(), sizeof header);
        // The junk makes the pointer non-null, so finding null after a refusal proves that the
        // slot was cleared.
        std::memset(static_cast<void*>(&header.contents), 0xab, 8);  // stored bytes in a runtime slot
        ResourceTypeLoaderBase* loader = type->CreateLoader("spark", &header, type);
        ASSERT_NE(loader, nullptr);
        EXPECT_FALSE(loader->PrepareChunk(uint32_t(image.contents.size()), 1));  // skip flag
        ASSERT_TRUE(loader->PrepareChunk(uint32_t(image.contents.size()), 0));
        auto* block = static_cast<ParticleEffectLoader*>(loader)->Block();
        std::memcpy(block, image.contents.data(), image.contents.size());
        // The header is changed after the loader was created, so the fault is there for
        // FinaliseChunk to find.
        if (damaged)
            header.typeCount = 9;
        const uint32_t before = ParticleResourceType::LoadedEffects();
        loader->FinaliseChunk(0);
        EXPECT_EQ(header.contents != nullptr, !damaged);
        EXPECT_EQ(ParticleResourceType::LoadedEffects(), before + (damaged ? 0u : 1u));
        if (!damaged)
        {
            EXPECT_STREQ(header.name, "spark");
        }
        // Releasing must bring the count back to its earlier value in both passes, so a refused
        // effect, which never raised it, must not lower it.
        loader->ReleaseChunk(0);
        EXPECT_EQ(header.contents, nullptr);
        EXPECT_EQ(ParticleResourceType::LoadedEffects(), before);
        delete loader;
    }
    ParticleResourceType::Release();
    EXPECT_EQ(ParticleResourceType::Get(), nullptr);
}
} // namespace
