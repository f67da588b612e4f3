// The "Options" shared object: its first value from the interface options, the properties that
// change afterwards, and the listener it leaves behind (none).
#include "Src/Game/Settings/PlayerSettings.h"
#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "Src/Game/Park/ParkTestFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Recorder final : UISharedObjectListener
{
    void OnSharedPropertyChanged(const SymbolHandle& object, const SymbolHandle& property, UIDataValue* value) override
    {
        changes.push_back(std::string(object.GetText()) + "." + property.GetText());
        (void)value;
    }
    std::vector<std::string> changes;
};

struct Options : ::testing::Test
{
    GlobalSymbols symbols;
    // Values live in the interface's pool, which the application makes at start-up.
    bool pool = UIDataValue::CreatePool();
    UISharedObjectTable store;
    SymbolHandle name{"Options"};

    UIDataValue* Member(const char* member)
    {
        UIDataValue* object = store.Find(name);
        return object ? object->Member(SymbolHandle(member)) : nullptr;
    }
    void ExpectOptions(const char* style, uint32_t accent, float scale)
    {
        ASSERT_NE(Member("style"), nullptr);
        ASSERT_NE(Member("accent"), nullptr);
        ASSERT_NE(Member("scale"), nullptr);
        EXPECT_EQ(Member("style")->GetKind(), UIDataValue::kString);
        EXPECT_STREQ(Member("style")->GetString().CStr(), style);
        EXPECT_EQ(Member("accent")->GetKind(), UIDataValue::kUInt);
        EXPECT_EQ(Member("accent")->GetUInt(), accent);
        EXPECT_EQ(Member("scale")->GetKind(), UIDataValue::kFloat);
        EXPECT_EQ(Member("scale")->GetFloat(), scale);
        EXPECT_EQ(store.Find(name)->MemberCount(), 3u);
    }
};
} // namespace

TEST_F(Options, StartsWithTheOptionsAndOnlyScaleAndAccentChange)
{
    InterfaceOptions defaults;
    {
        InterfaceOptionsBinding binding(&store, defaults);
        ExpectOptions("lightStyle", 4294967295u, 1.0f);
        EXPECT_EQ(store.ListenerCount(name), 1u);

        Recorder other;
        store.AddListener(name, &other, UIDataValueRef());
        binding.SetScale(1.25f);
        ExpectOptions("lightStyle", 4294967295u, 1.25f);
        binding.SetAccent(0x336699u);
        ExpectOptions("lightStyle", 0x336699u, 1.25f);
        EXPECT_EQ(other.changes, (std::vector<std::string>{"Options.scale", "Options.accent"}));
        store.RemoveListener(name, &other);
    }
    EXPECT_EQ(store.ListenerCount(name), 0u) << "the binding's listener goes with it";

    // Options read from a preset reach the object as they are.
    InterfaceOptions chosen;
    chosen.accentColour = 7;
    chosen.scale = 0.75f;
    InterfaceOptionsBinding binding(&store, chosen);
    ExpectOptions("lightStyle", 7u, 0.75f);
}

TEST_F(Options, WithoutAStoreNothingIsPublished)
{
    InterfaceOptionsBinding binding(nullptr, InterfaceOptions());
    binding.SetScale(2.0f);
    binding.SetAccent(1);
    EXPECT_EQ(store.Find(name), nullptr);
}
