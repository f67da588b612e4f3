// The type registry: keys, duplicates, case-insensitive and exact-version lookups, name building.
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceTypeLoaderBase.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"

#include <gtest/gtest.h>

#include <memory>

// Exercises the type registry through the descriptors themselves: constructing a ResourceTypeDesc
// enters it under a key hashed from its description, and destroying it takes it out again. The
// registry is shared by the whole process, so each test keeps its descriptors in local scope, and
// some check that the counts return to zero. The last two tests cover the event tracking of
// frXMLTypeDesc and the string hash that the keys are built on.
TEST(ResourceTypeDesc, TypeKeyIsTheCaseFoldedHashOfTheJoinedDescription)
{
    ResourceTypeDesc t("VELK", "Text", 1, fStringA("txt"));
    EXPECT_EQ(t.TypeKey(), ResourceHash("velk:text:txt:1"));
    EXPECT_EQ(t.ExtensionHash(), ResourceHash("TXT"));
    // The largest version must be joined as an unsigned number; printed as signed it would end in
    // ":-1" and hash differently.
    ResourceTypeDesc big("VELK", "Big", 4294967295u, fStringA("bin"));
    EXPECT_EQ(big.TypeKey(), ResourceHash("VELK:Big:bin:4294967295"));
}

TEST(ResourceTypeDesc, DuplicateKeysKeepTheFirstAndDestroyingTheLoserKeepsTheWinner)
{
    // Each case changes the letter case of just one part, so a part that is not folded shows up by
    // its own trace.
    struct Case
    {
        const char *category, *name, *extension;
    } cases[] = {{"velk", "Text", "txt"}, {"VELK", "TEXT", "txt"}, {"VELK", "Text", "TXT"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.category) + ":" + c.name + ":" + c.extension);
        auto first = std::make_unique<ResourceTypeDesc>("VELK", "Text", 1, fStringA("txt"));
        auto second = std::make_unique<ResourceTypeDesc>(c.category, c.name, 1, fStringA(c.extension));
        // Without equal keys there would be no duplicate, and the checks below would prove
        // nothing.
        ASSERT_EQ(first->TypeKey(), second->TypeKey());
        EXPECT_EQ(FindTypeByKey(first->TypeKey()), first.get());
        EXPECT_EQ(ResourceTypeRegistrySize(), 1u);
        // The loser's destructor must not remove by key alone, since that would drop the winner's
        // entry.
        second.reset();
        EXPECT_EQ(FindTypeByKey(first->TypeKey()), first.get());
        // The key is copied out because the descriptor is gone when the lookup below needs it.
        const uint32_t key = first->TypeKey();
        first.reset();
        EXPECT_EQ(FindTypeByKey(key), nullptr);
    }
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
}

TEST(ResourceTypeDesc, FindTypeIgnoresCaseButNeedsTheExactVersion)
{
    ResourceTypeDesc v1("Game", "WorldDesc", 1, fStringA("wdesc"));
    ResourceTypeDesc v2("Game", "WorldDesc", 2, fStringA("wdesc"));
    EXPECT_EQ(FindType(fStringA("GAME"), fStringA("worlddesc"), fStringA("WDESC"), 1), &v1);
    EXPECT_EQ(FindType(fStringA("game"), fStringA("WorldDesc"), fStringA("wdesc"), 2), &v2);
    EXPECT_EQ(FindType(fStringA("Game"), fStringA("WorldDesc"), fStringA("wdesc"), 3), nullptr);
    EXPECT_EQ(FindType(fStringA("Game"), fStringA("World"), fStringA("wdesc"), 1), nullptr);
}

TEST(ResourceTypeDesc, ExtensionIsStoredLowerCaseAndSymbolKeysKeepTheNamesCase)
{
    ResourceTypeDesc t("VELK", "Text", 1, fStringA("TXT"));
    EXPECT_STREQ(t.Extension().CStr(), "txt");
    EXPECT_STREQ(t.MakeSymbolKey("Foo").CStr(), "Foo:txt");
    EXPECT_STREQ(t.MakeSymbolKey(nullptr).CStr(), ":txt");
    EXPECT_STREQ(t.MakeSymbolKey("").CStr(), ":txt");
    EXPECT_STREQ(t.MakeResourceName(fStringA("Bar")).CStr(), "Bar:txt");
    EXPECT_STREQ(t.MakeResourceName(fStringA()).CStr(), ":txt");
}

TEST(ResourceTypeDesc, RegistryLivesWhileTypesOrTheSystemHoldUses)
{
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
    {
        ResourceTypeDesc a("VELK", "A", 1, fStringA("a"));
        ResourceTypeDesc b("VELK", "B", 1, fStringA("b"));
        EXPECT_EQ(ResourceTypeRegistryUseCount(), 2u);
        int n = 0;
        // Starting from 0 lets the first key pass; after that the visit must go in ascending key
        // order.
        uint32_t last = 0;
        ForEachResourceType([&](ResourceTypeDesc* t) {
            EXPECT_GE(t->TypeKey(), last);
            last = t->TypeKey();
            ++n;
        });
        EXPECT_EQ(n, 2);
    }
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
    EXPECT_EQ(ResourceTypeRegistrySize(), 0u);
}

TEST(frXMLTypeDesc, TracksLoadedDataByAddressWhenAsked)
{
    frXMLTypeDesc tracking(fStringA("Kestro"), fStringA("Prefab"), 1, fStringA("prefab"), true);
    frXMLTypeDesc plain(fStringA("Kestro"), fStringA("Other"), 1, fStringA("other"), false);
    EXPECT_TRUE(tracking.WantsResourceEvents());
    EXPECT_FALSE(plain.WantsResourceEvents());
    // The alignment keeps the low four address bits zero, so data + 1 masks back to data and both
    // calls mean one block.
    alignas(16) char data[16];
    tracking.OnResourceEvent(nullptr, data + 1, nullptr, 3, "main");  // flag bits are cleared
    tracking.OnResourceEvent(nullptr, data, nullptr, 2, "p1");        // already present
    EXPECT_EQ(tracking.LoadedDataCount(), 1u);
    tracking.OnResourceEvent(nullptr, data, nullptr, 4, "p1");  // other kinds change nothing
    EXPECT_EQ(tracking.LoadedDataCount(), 1u);
    // Kind 1 removes the address, and it matches although the block was added with a flag bit set.
    tracking.OnResourceEvent(nullptr, data, nullptr, 1, "main");
    EXPECT_EQ(tracking.LoadedDataCount(), 0u);
    plain.OnResourceEvent(nullptr, data, nullptr, 3, "main");
    EXPECT_EQ(plain.LoadedDataCount(), 0u);
    ResourceTypeLoaderBase* loader = tracking.CreateLoader("x", data, &tracking);
    EXPECT_NE(loader, nullptr);
    delete loader;
}

TEST(ResourceHashTest, IsDjb2OfTheCaseFoldedSignedBytesAtEveryLength)
{
    // The byte-at-a-time definition, against every length up to two full steps and a tail.
    const char text[] = "Ab\xC3\xA9:Z_9@[`{QRSTuv";
    for (size_t n = 0; n + 1 < sizeof(text); ++n)
    {
        uint32_t h = 5381u;
        for (size_t i = 0; i < n; ++i)
        {
            char c = text[i];
            // '@' and '[' sit just outside 'A' to 'Z'; a range one too wide would turn them into
            // '`' and '{'.
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            // Bytes above 127 are sign-extended: 0xC3 adds -61, not 195, modulo 2^32.
            h = h * 33u + uint32_t(int32_t(static_cast<signed char>(c)));
        }
        EXPECT_EQ(ResourceHash(text, n), h) << n;
    }
    EXPECT_EQ(ResourceHash("a"), 5381u * 33u + 'a');
}
