// SpecDef resources packed by the archive writer: resolved by name through a resource context, their
// features taken by a component manager at set-up; the registration of the data resource types.
#include "SpecTestSupport.h"

#include "core/entity/EntityTestSupport.h"
#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/spec/SpecDefResolver.h"
#include "data/spec/SpecResourceNames.h"
#include "data/spec/SpecResourceTypes.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/resource/DataResourceTypeDesc.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/SplineResourceType.h"
#include "tools/kestro_archive/SpecBlobPacking.h"

#include <memory>

namespace
{
// The script state of a spec fixture, started and stopped by another fixture.
struct ScriptState final : SpecFixture
{
    // Pure virtual in gtest's Test class, so a body is needed before this fixture can be created
    // as a plain member.
    void TestBody() override {}
    // The file layer waits on the real clock: the driven one goes again once the state is up.
    void Start()
    {
        SetUp();
        fPlatformSetClockSource(previousClock);
    }
    // Called by the outer fixture, since gtest runs SetUp and TearDown only on the test object it
    // creates itself.
    void Stop() { TearDown(); }
    using SpecFixture::compilers;
    using SpecFixture::Eval;
    using SpecFixture::lookup;
};

// Joins two fixtures: the archive one is the base and the script one is a member driven by hand.
// Tests either call Pack or fill handle and the context's slot themselves, and TearDown cleans up
// after both.
class SpecDefResources : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        script.Start();
        // The types have to be registered before a test loads an archive, as the loaded SpecDef
        // entries are given objects by their type.
        SpecResourceTypes::Register();
    }
    // Undoes SetUp in reverse. The slot is emptied before the archive it shows is unloaded, and
    // the types stay registered until then because unloading deletes the objects they made.
    void TearDown() override
    {
        context->SetSlot(0, nullptr);
        // Null when a test has already unloaded the archive itself, or when packing stopped before
        // the load.
        if (handle)
            Unload(handle);
        Release(context);
        SpecResourceTypes::Unregister();
        script.Stop();
        ArchiveTest::TearDown();
    }
    // Compiles each table and packs it as "<name>:specdef" into one archive, loaded into the context.
    void Pack(const std::vector<std::pair<std::string, std::string>>& specs)
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        for (const auto& [name, table] : specs)
        {
            const LuaRef t = script.Eval(table);
            fStringA error;
            // Compiling takes a table that has passed the check, so a bad table stops with its
            // message instead of reaching the compiler.
            ASSERT_TRUE(CheckComponentSpecTable(script.compilers, t, error)) << error.CStr();
            SpecBlobBuilder builder;
            CompileComponentSpec(script.compilers, t, builder);
            ArchiveWriter::AddSpecDef(desc, main, name, builder);
            // The builder goes before the archive is written, so AddSpecDef must have taken all it
            // needs from it by now.
            builder.Release();
        }
        // The part is moved in only after the loop, because each AddSpecDef call still adds to it.
        desc.parts.push_back(std::move(main));
        Write("specs", desc);
        handle = Load("specs", context);
        context->SetSlot(0, handle);
    }
    ScriptState script;
    // One slot is enough for the one archive a test loads. The context is given up through Release
    // in TearDown, not with delete.
    ResourceContext* context = new ResourceContext(1);
    ResourceArchiveHandle* handle = nullptr;
};
} // namespace

// Links are followed in both forms: a field's enum list and a struct field's Ref. After loading,
// each must be the address of the other resource's own data, not of a copy.
TEST_F(SpecDefResources, AddressesOfOtherResourcesArePackedAsFixupsToThemOrRefused)
{
    // The EnumNamer list as the program's XML type keeps it: the data as loaded.
    DataResourceTypeDesc enumType("Kestro", "EnumNamer", 1, fStringA("enumnamer"));
    using ArchiveWriter::SpecSource;
    // The list text mixes both line endings and ends in a newline, yet must give exactly three
    // names. Tinted refers to 'paint' in lower case, so matching the packed Paint must ignore
    // case.
    const std::vector<SpecSource> sources = {
        {SpecSource::EnumNamer, "Colour", "Red\nGreen\r\nBlue\n"},
        {SpecSource::SpecDef, "Paint", "return {Properties = {{Name = 'colour', Type = 'int32', Enum = 'Colour', Default = 'Green'}}}"},
        {SpecSource::SpecDef, "Tinted", "return {Properties = {{Name = 'paint', Type = 'struct', Ref = 'paint'}}}"},
    };
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    std::string error;
    ASSERT_TRUE(ArchiveWriter::AddSpecSources(desc, main, sources, error)) << error;
    desc.parts.push_back(std::move(main));
    Write("refs", desc);
    handle = Load("refs", context);
    context->SetSlot(0, handle);

    const ComponentSpec* paint = SpecDefResolver::FindSpec(context, MakeSpecDefName(fStringA("Paint")));
    const ComponentSpec* tinted = SpecDefResolver::FindSpec(context, MakeSpecDefName(fStringA("Tinted")));
    ASSERT_NE(paint, nullptr);
    ASSERT_NE(tinted, nullptr);
    // Pointer equality shows that Tinted shares the loaded Paint instead of carrying its own copy.
    EXPECT_EQ(static_cast<const StructFieldData*>(tinted->fieldData[0])->spec, paint);
    const auto* colour = static_cast<const IntegerFieldData<int32_t>*>(paint->fieldData[0]);
    ResourceReference list(fStringA("Colour:enumnamer"), context);
    ASSERT_NE(colour->enumList, nullptr);
    // The same list is looked up by name as a resource, which gives an independent address to
    // compare the stored one with.
    EXPECT_EQ(colour->enumList, list.Data());
    // Green is the second name, so its default is stored as index 1.
    EXPECT_EQ(colour->defaultValue, 1);
    ASSERT_EQ(colour->enumList->count, 3u);
    EXPECT_STREQ(colour->enumList->names[1], "Green");
    EXPECT_STREQ(colour->enumList->names[2], "Blue");

    // Compiled against a SpecDef that is not packed beside it: nothing is added.
    script.lookup.specs["Elsewhere"] = paint;
    SpecBlobBuilder builder;
    // Compiling succeeds because the lookup supplies an address for Elsewhere; the refusal comes
    // only when that address has to be stored in an archive.
    CompileComponentSpec(script.compilers, script.Eval("{Properties = {{Name = 'p', Type = 'struct', Ref = 'Elsewhere'}}}"),
                         builder);
    ArchiveWriter::ArchiveDesc other;
    ArchiveWriter::PartDesc part;
    EXPECT_EQ(ArchiveWriter::AddSpecDef(other, part, "Holder", builder, nullptr, &error), ArchiveWriter::kRefusedEntry);
    EXPECT_EQ(error, "SpecDef Elsewhere is not packed in this archive; its address cannot be stored");
    // A refusal must leave both the description and the part untouched, so no half-added entry
    // remains.
    EXPECT_TRUE(other.entries.empty() && part.blocks.empty());
    builder.Release();
}

TEST_F(SpecDefResources, PackedSpecDefResolvesByNameWithItsPointersInPlace)
{
    Pack({{"Guest", R"({Features = {Provided = {"Walks", "Talks"}, RequiredOnAnotherEntity = {"Park"}},
                        Properties = {{Name = "energy", Type = "float", Default = 1},
                                      {Name = "mood", Type = "struct", Schema = {Properties = {{Name = "m", Type = "int8"}}}}}})"},
          {"Bench", "{Properties = {}}"}});
    SpecDefResolver resolver;
    // Asked for in lower case although it was packed as "Guest": names match without regard to
    // case.
    const ComponentSpec* guest = SpecDefResolver::FindSpec(context, MakeSpecDefName(fStringA("guest")));
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->propertyCount, 2);
    EXPECT_STREQ(guest->names[1], "mood");
    EXPECT_EQ(static_cast<const FloatFieldData*>(guest->fieldData[0])->defaultValue, 1.0f);
    // The inline Schema travels inside Guest's own data, so its pointer is followed without naming
    // another resource.
    const ComponentSpec* mood = static_cast<const StructFieldData*>(guest->fieldData[1])->spec;
    ASSERT_NE(mood, nullptr);
    EXPECT_STREQ(mood->names[0], "m");
    // The extension is part of the name, so the right base name under another type's extension
    // finds nothing.
    EXPECT_EQ(SpecDefResolver::FindSpec(context, fStringA("Guest:spec")), nullptr);
    EXPECT_EQ(resolver.ResolveSpecDef(context, fStringA("Nobody:specdef")), nullptr);

    const Entity::SpecDefFeatures* features = resolver.ResolveSpecDef(context, fStringA("Guest:specdef"));
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->counts[Entity::SpecDefFeatures::Provided], 2);
    EXPECT_STREQ(features->names[Entity::SpecDefFeatures::Provided][1], "Talks");
    EXPECT_EQ(features->counts[Entity::SpecDefFeatures::RequiredOnAnotherEntity], 1);
    // A feature group that the table leaves out has a null name array, so readers must go by its
    // count.
    EXPECT_EQ(features->names[Entity::SpecDefFeatures::Required], nullptr);

    // While loaded, each resource has the object its type made for its data; unloading deletes it.
    auto* type = static_cast<DataResourceTypeDesc*>(SpecResourceTypes::Record(2));
    ResourceReference reference(fStringA("Guest:specdef"), context);
    const auto* object = dynamic_cast<const DataResourceObject*>(type->ObjectOf(reference.Entry()));
    ASSERT_NE(object, nullptr);
    // The object refers to the loaded data itself, at the same address that FindSpec returned.
    EXPECT_EQ(object->Data(), guest);
    // Guest and Bench make two; the nested mood spec is not a resource and has no object.
    EXPECT_EQ(type->ObjectCount(), 2u);
    context->SetSlot(0, nullptr);
    Unload(handle);
    // Cleared so that TearDown does not unload the archive a second time.
    handle = nullptr;
    EXPECT_EQ(type->ObjectCount(), 0u);
}

// The word Walks occurs only in Guest's SpecDef, so finding its bit set after set-up shows that
// the features came through the resolver. Guest requires on another entity what Park provides, and
// both must end up with the same feature id.
TEST_F(SpecDefResources, ComponentManagerTakesItsFeaturesFromItsSpecDef)
{
    Pack({{"Guest", R"({Features = {Provided = {"Walks"}, RequiredOnAnotherEntity = {"Park"}}, Properties = {}})"},
          {"Park", R"({Features = {Provided = {"Park"}}, Properties = {}})"}});
    ComponentRegistries registries;
    ComponentManagerSet set(&registries);
    auto* guest = new TestManager("Guest", {}, nullptr);
    auto* park = new TestManager("Park", {}, nullptr);
    set.AddComponentManager(guest);
    set.AddComponentManager(park);
    FakeEntityManager entities;
    SpecDefResolver resolver;
    Entity::ComponentManagerSetUpContext c;
    c.entityManager = &entities;
    // Goes together with the resolver below: names are resolved against this context, so it must
    // already show the packed archive.
    c.resourceContext = context;
    c.specs = &resolver;
    ASSERT_TRUE(set.SetUp(c));
    const int32_t walks = registries.features.FindIdByName(fStringA("walks"));
    const int32_t parkFeature = registries.features.FindIdByName(fStringA("Park"));
    // A negative id would become a huge bit index in the uint32_t casts below, so the test stops
    // here first.
    ASSERT_GE(walks, 0);
    ASSERT_GE(parkFeature, 0);
    EXPECT_TRUE(guest->Provided().Test(uint32_t(walks)));
    EXPECT_TRUE(guest->RequiredOnAnotherEntity().Test(uint32_t(parkFeature)));
    EXPECT_TRUE(park->Provided().Test(uint32_t(parkFeature)));
    // The managers were made with new and are deleted through the set.
    set.DeleteAll(set.Present());
}

// Uses no fixture, since it registers and unregisters the types itself.
TEST(SpecResourceTypesRegistration, SevenRecordsInOrderGoneAtShutdown)
{
    struct Expected
    {
        const char* category;
        const char* name;
        uint32_t version;
        const char* extension;
    };
    // Rows stand in record order, because row i is compared with Record(i).
    const Expected expected[] = {{"Kestro", "ComponentSpec", 1, "spec"}, {"Kestro", "Prefab", 9, "prefab"},
                                 {"Kestro", "SpecDef", 5, "specdef"},    {"Kestro", "SplineRes", 1, "spl"},
                                 {"VELK4", "MotionGraph", 5, "motiongraph"}, {"VELK4", "CinematicDesc", 4, "cinematic"},
                                 {"VELK", "Database", 1, "fdb"}};
    // The Database type comes from the function passed in and takes the last record. It is made
    // with the extension "fDB" and found as "fdb", so extensions match without regard to case.
    SpecResourceTypes::Register([]() -> ResourceTypeDesc* { return new DataResourceTypeDesc("VELK", "Database", 1, fStringA("fDB")); });
    for (uint32_t i = 0; i < SpecResourceTypes::kRecordCount; ++i)
    {
        const Expected& e = expected[i];
        ResourceTypeDesc* r = SpecResourceTypes::Record(i);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_STREQ(r->Name().CStr(), e.name);
        // All four keys together must lead to the very object held in the record.
        EXPECT_EQ(FindType(fStringA(e.category), fStringA(e.name), fStringA(e.extension), e.version), r);
    }
    EXPECT_EQ(SpecResourceTypes::Record(3), SplineResourceType::Get());
    int payload = 5;
    std::unique_ptr<ResourceObject> object(SpecResourceTypes::Record(2)->CreateResource(&payload));
    ASSERT_NE(object, nullptr);
    // The object keeps the address it was given, so the payload has to outlive it.
    EXPECT_EQ(static_cast<DataResourceObject*>(object.get())->Data(), &payload);

    SpecResourceTypes::Unregister();
    for (const Expected& e : expected)
        EXPECT_EQ(FindType(fStringA(e.category), fStringA(e.name), fStringA(e.extension), e.version), nullptr) << e.name;
    // The spline type's shared pointer must be reset too, or it would still refer to an
    // unregistered type.
    EXPECT_EQ(SplineResourceType::Get(), nullptr);
}
