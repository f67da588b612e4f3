// Run-time compiled specifications track the EnumNamer and SpecDef resources they point into.
#include "SpecTestSupport.h"

#include "core/resource/ResourceTestSupport.h"
#include "data/spec/SpecResourceNames.h"
#include "data/spec/TrackedComponentSpec.h"

#include <memory>

namespace
{
// Finds EnumNamer and SpecDef data by name in a provider, as the world's lookup does.
class ProviderLookup final : public PrefabResourceLookup
{
public:
    // Keeps a plain pointer and takes no reference, so the provider has to stay alive for as long
    // as lookups are made.
    explicit ProviderLookup(ResourceProvider* p) : m_provider(p) {}
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override
    {
        return Find(MakeEnumNamerName(name), error, "Resource not found.");
    }
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override
    {
        return static_cast<const ComponentSpec*>(Find(MakeSpecDefName(name), error, "SpecDef not found."));
    }
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA&, fStringA*) override { return nullptr; }
    LuaRef GetPrefabTable(const fStringA&, fStringA*) override { return LuaRef(); }

private:
    const void* Find(const fStringA& reference, fStringA* error, const char* message)
    {
        // This reference ends with the call, so the caller receives a bare address. Noticing that
        // the resource has gone is left to whoever stores that address.
        ResourceReference r(reference, m_provider);
        if (!r.Data() && error)
            *error = message;
        return r.Data();
    }
    ResourceProvider* m_provider;
};

class TrackedSpecs : public SpecFixture
{
protected:
    // The provider goes first; the base TearDown then frees the compiled records whose addresses
    // its entries held.
    void TearDown() override
    {
        Release(provider);
        SpecFixture::TearDown();
    }
    // Must stay ahead of providerLookup, whose initializer reads this pointer.
    FakeProvider* provider = new FakeProvider();
    ProviderLookup providerLookup{provider};
    OwnedNameList colours{{"Red", "Green"}};
};
} // namespace

TEST_F(TrackedSpecs, RecordGoesStaleWhenAResourceItPointsIntoGoes)
{
    ResourceEntry* list = provider->Add("colours", "enumnamer");
    list->data = reinterpret_cast<uint64_t>(&colours.list);
    // The record belongs to the fixture, and the "pair" entry below just carries its address. The
    // tracked specification later points into this same record.
    const ComponentSpec* pair = Compile("{Properties = {{Name = 'x', Type = 'int8'}}}");
    ResourceEntry* pairEntry = provider->Add("pair", "specdef");
    pairEntry->data = reinterpret_cast<uint64_t>(pair);

    fStringA error;
    std::unique_ptr<TrackedComponentSpec> spec(TrackedComponentSpec::Build(
        providerLookup, provider,
        Eval("{Properties = {{Name = 'c', Type = 'int32', Enum = 'Colours'}, {Name = 'p', Type = 'struct', Ref = 'Pair'}, "
             "{Name = 'q', Type = 'struct', Ref = 'Pair'}}}"),
        error));
    ASSERT_NE(spec, nullptr) << error.CStr();
    // Three properties name resources, but 'Pair' appears twice and counts once: one enumnamer and
    // one specdef make 2.
    EXPECT_EQ(spec->TrackedCount(), 2u);
    ASSERT_NE(spec->Spec(), nullptr);
    // Field 0 is 'c', an int32, so the cast matches its data type. Its enum list has to be the
    // registered object itself, not a copy.
    EXPECT_EQ(static_cast<const IntegerFieldData<int32_t>*>(spec->Spec()->fieldData[0])->enumList, &colours.list);

    // The list going makes the record stale.
    provider->Remove("colours", "enumnamer");
    {
        // The lock is held just for the eviction; the scope ends before the record is queried.
        ResourceLockScope lock;
        ResourceReference::EvictReferences(list);
    }
    EXPECT_TRUE(spec->IsStale());
    EXPECT_EQ(spec->Spec(), nullptr);

    // With the list gone, a new build fails. The message is nested: the property number counted
    // from 1, then the enum name, then the text supplied by ProviderLookup.
    EXPECT_EQ(TrackedComponentSpec::Build(providerLookup, provider,
                                          Eval("{Properties = {{Name = 'c', Type = 'int8', Enum = 'Colours'}}}"), error),
              nullptr);
    EXPECT_STREQ(error.CStr(), "Property #1 is invalid: Couldn't find definition for enum 'Colours': Resource not found.");
}
