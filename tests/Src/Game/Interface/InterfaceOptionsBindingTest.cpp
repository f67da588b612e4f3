// The "Options" shared object: its first values from the interface options, seen once the store
// commits, the properties that change afterwards, the store it moves to, and the listener it
// leaves behind (none).
#include "Src/Game/Settings/PlayerSettings.h"
#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "Src/Game/Park/ParkTestFakes.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UISharedObjectStore.h"

#include <gtest/gtest.h>

namespace
{
struct Options : ::testing::Test
{
    GlobalSymbols symbols;
    // Values live in the interface's pool, which the application makes at start-up.
    bool pool = UIDataValue::CreatePool();
    movies::UISharedObjectStore store;
    SymbolHandle name{"Options"};

    UIDataValueRef Member(movies::UISharedObjectStore& from, const char* member)
    {
        return from.GetProperty(name, SymbolHandle(member));
    }
    void ExpectOptions(movies::UISharedObjectStore& from, const char* style, uint32_t accent, float scale)
    {
        const UIDataValueRef s = Member(from, "style"), a = Member(from, "accent"), f = Member(from, "scale");
        ASSERT_TRUE(s && a && f);
        EXPECT_EQ(s->GetKind(), UIDataValue::kString);
        EXPECT_STREQ(s->GetString().CStr(), style);
        EXPECT_EQ(a->GetKind(), UIDataValue::kUInt);
        EXPECT_EQ(a->GetUInt(), accent);
        EXPECT_EQ(f->GetKind(), UIDataValue::kFloat);
        EXPECT_EQ(f->GetFloat(), scale);
    }
};
} // namespace

TEST_F(Options, StartsWithTheOptionsSeenAtTheCommitAndOnlyScaleAndAccentChange)
{
    InterfaceOptions defaults;
    {
        InterfaceOptionsBinding binding(&store, defaults);
        EXPECT_FALSE(Member(store, "style")) << "the owner's values wait for the commit";
        store.CommitChanges();
        ExpectOptions(store, "lightStyle", 4294967295u, 1.0f);
        EXPECT_EQ(store.GetCounts().listeners, 1u);

        binding.SetScale(1.25f);
        ExpectOptions(store, "lightStyle", 4294967295u, 1.0f);
        store.CommitChanges();
        ExpectOptions(store, "lightStyle", 4294967295u, 1.25f);
        binding.SetAccent(0x336699u);
        store.CommitChanges();
        ExpectOptions(store, "lightStyle", 0x336699u, 1.25f);
    }
    EXPECT_EQ(store.GetCounts().objects, 0u) << "the binding's listener goes with it, and its object with that";

    // Options read from a preset reach the object as they are; a store attached later gets the
    // options as they are then.
    InterfaceOptions chosen;
    chosen.accentColour = 7;
    chosen.scale = 0.75f;
    // Declared before the binding, which leaves the store it is attached to as it goes.
    movies::UISharedObjectStore other;
    InterfaceOptionsBinding binding(nullptr, chosen);
    binding.SetScale(2.0f);
    EXPECT_EQ(store.GetCounts().objects, 0u) << "nothing is published without a store";
    binding.Attach(&store);
    store.CommitChanges();
    ExpectOptions(store, "lightStyle", 7u, 2.0f);
    binding.Attach(&other);
    other.CommitChanges();
    ExpectOptions(other, "lightStyle", 7u, 2.0f);
    EXPECT_EQ(store.GetCounts().objects, 0u) << "it left the first store";
}
