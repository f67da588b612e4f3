// Reference names of specification and prefab resources.
#include "core/resource/ResourceTestSupport.h"
#include "data/spec/SpecResourceNames.h"

#include <gtest/gtest.h>

// Checks how a name and an extension are joined into a reference name, and that a prefab reference
// finds its data through the provider passed to it.
TEST(SpecResourceNames, NameColonExtensionLeavingTheNameAsItWas)
{
    const fStringA name("Guest");
    EXPECT_STREQ(MakeSpecDefName(name).CStr(), "Guest:specdef");
    EXPECT_STREQ(MakePrefabName(name).CStr(), "Guest:prefab");
    EXPECT_STREQ(MakeEnumNamerName(name).CStr(), "Guest:enumnamer");
    EXPECT_STREQ(name.CStr(), "Guest");
    EXPECT_STREQ(MakeSpecDefName(fStringA()).CStr(), ":specdef");
}

TEST(SpecResourceNames, PrefabReferenceResolvesInTheGivenContext)
{
    auto* provider = new FakeProvider();
    alignas(16) static const uint8_t bench[16] = {};
    // Registered in lower case but requested as "Scenery\\Bench": the lookup has to ignore case,
    // while Name() keeps the caller's spelling.
    provider->Add("scenery\\bench", "prefab")->data = reinterpret_cast<uint64_t>(bench);
    {
        const ResourceReference found = MakePrefabReference("Scenery\\Bench", provider);
        EXPECT_STREQ(found.Name().CStr(), "Scenery\\Bench:prefab");
        EXPECT_EQ(found.Data(), bench);
        EXPECT_EQ(MakePrefabReference("Lamp", provider).Data(), nullptr);
    }
    // The inner scope has already ended the reference, so nothing here still uses the provider
    // when it is released.
    Release(provider);
}
