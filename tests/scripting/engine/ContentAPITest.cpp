// api.content over a recording content manager: pack queries and enumeration modes, the content
// load request, the entity argument's error, the resource filter's grouping rules, and a model's
// statistics from the levels of its "model2" record.
#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/ContentAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"
#include "render/models/frModelResources.h"

#include <string>
#include <vector>

namespace
{
// Tests the content module by recording what reaches the application and by feeding it hand-made
// data. Scripts run through the ContentScripts fixture call api.content, which ends in
// RecordingContentManager or ContentApp, and the test then compares the recorded calls with what
// the script passed. Two parts are exercised without going through api.content: ResourceFilter is
// fed a list of visits, and PushModelStats reads a model record built in byte arrays. Script-side
// checks are Lua asserts, and an empty string from Run means that they held.
class RecordingContentManager final : public Resource::ContentFolderManager
{
public:
    RecordingContentManager() : ContentFolderManager(nullptr) {}
    uint32_t CountAvailablePacks() const override { return uint32_t(packs.size()); }
    void GetAvailablePacks(fArray<uint32_t>& numbers) const override
    {
        for (uint32_t p : packs)
            numbers.PushBack(p);
    }
    bool FindIsAvailable(int32_t number) const override
    {
        // Packs are stored unsigned but asked for as a signed number, so each is converted before
        // comparing; a negative query matches none of the packs listed here.
        for (uint32_t p : packs)
            if (int32_t(p) == number)
                return true;
        return false;
    }
    // Keeps the value exactly as it arrives, so the test sees what the script layer made of the
    // mode and not what the script passed.
    void StartEnumerateDLC(uint32_t user) override { modes.push_back(user); }
    void LoadPendingDLC() override { ++pendingLoads; }
    const char* GetLanguageName() const override { return "English"; }
    const char* GetRegionName() const override { return "UK"; }

    // Deliberately unsorted: the script test expects 3, 1, 12 back in this order, so sorting on
    // the way to Lua would show up.
    std::vector<uint32_t> packs{3, 1, 12};
    std::vector<uint32_t> modes;
    int pendingLoads = 0;
};

class ContentApp final : public ScriptApplicationStub
{
public:
    Resource::ContentFolderManager* GetContentManager() override { return &content; }
    void RequestContentLoad() override { ++loadRequests; }

    RecordingContentManager content;
    int loadRequests = 0;
};

class ContentSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        // This name is what makes the module reachable as api.content in the scripts below.
        AddModule("content", &content);
    }
    Kestro::LuaScript::API::Content content;
};

class ContentScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        set = new ContentSet();
        // Attach registers the module, so it has to come before the set is handed to the Lua
        // state.
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    }
    void TearDown() override
    {
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        // The set's objects go before the script manager stops.
        delete set;
        LuaManagerTest::TearDown();
    }
    ContentApp app;
    ContentSet* set = nullptr;
};
} // namespace

TEST_F(ContentScripts, PacksLanguageAndEnumerationGoToTheContentManager)
{
    // FindIsAvailable without an argument is false, not an error. The select('#') check demands
    // that LoadPendingDLC returns no value at all, which a returned nil would fail.
    EXPECT_EQ(Run("local c = api.content\n"
                  "assert(c.CountAvailablePacks() == 3)\n"
                  "local packs = c.GetAvailablePacks()\n"
                  "assert(#packs == 3 and packs[1] == 3 and packs[2] == 1 and packs[3] == 12)\n"
                  "assert(c.FindIsAvailable(12) and not c.FindIsAvailable(2) and not c.FindIsAvailable())\n"
                  "assert(c.GetLanguageName() == 'English' and c.GetRegionName() == 'UK')\n"
                  "for _, mode in ipairs({7, 0, 3, 4}) do c.StartEnumerateDLC(mode) end\n"
                  "c.StartEnumerateDLC()\n"
                  "c.StartEnumerateDLC('2')\n"
                  "assert(select('#', c.LoadPendingDLC()) == 0)\n"
                  "c.RequestContentLoad()\n"
                  "assert(c.HasContentLoaded() == false and c.IsPendingDLC() == false)\n"),
              "");
    // One entry per call, in order: 7, 0, 3, 4, no argument, '2'. Only 0 and 3 pass through; the
    // others arrive as 254, including the string '2', which is not converted to a number.
    EXPECT_EQ(app.content.modes, (std::vector<uint32_t>{254, 0, 3, 254, 254, 254}));
    EXPECT_EQ(app.content.pendingLoads, 1);
    EXPECT_EQ(app.loadRequests, 1);
}

TEST_F(ContentScripts, AnEntityThatIsNotANonZeroIntegerRaisesAndNoWorldListsNothing)
{
    // Zero, a fraction, a string and a table all have to raise the same message, which names 0
    // whatever was passed.
    for (const char* entity : {"0", "1.5", "'x'", "{}"})
    {
        // The final true makes find search for plain text; without it the parentheses around 0
        // would be read as a Lua pattern capture and the message would not match.
        const std::string code = std::string("local ok, e = pcall(api.content.EnumResources, ") + entity +
                                 ")\nassert(not ok and e:find('Enum: Null nEntityID (0) specified, specify nil if "
                                 "no entity is required', 1, true), e)\n"
                                 "ok, e = pcall(api.content.GetModelStats, " + entity + ", 'Coaster')\n"
                                 "assert(not ok and e:find('Enum: Null', 1, true), e)\n";
        EXPECT_EQ(Run(code.c_str()), "") << entity;
    }
    // Here the entity argument is acceptable, either nil or the non-zero integer 5, so nothing
    // raises; with no world to list from, the result is an empty table and not nil, since next
    // would raise on nil.
    EXPECT_EQ(Run("assert(next(api.content.EnumResources()) == nil)\n"
                  "assert(next(api.content.EnumResources(nil, 'Prefab', 'box')) == nil)\n"
                  "assert(next(api.content.EnumResources(5)) == nil)\n"
                  "assert(next(api.content.GetModelStats(nil, 'Coaster')) == nil)\n"),
              "");
}

TEST(ContentResourceFilter, GroupsByTypeIgnoringCaseOfTypesAndFilterAndKeepsEachNameOnce)
{
    // The filter compares with the type name, and the results are looked up under the spelling
    // given here, even when a case asks for "PREFAB".
    ResourceTypeDesc prefab("Kestro", "Prefab", 1, fStringA("prefab"));
    ResourceTypeDesc text("VELK", "Text", 1, fStringA("txt"));
    struct Visit
    {
        const char* name;
        ResourceTypeDesc* type;
    };
    // BoundaryBox comes twice under the same type to show that a repeated name is kept once. "box"
    // occurs at the end, at the start and in different case, while Fence and Intro never contain
    // it.
    const Visit visits[] = {{"BoundaryBox", &prefab}, {"boxCart", &prefab}, {"Fence", &prefab},
                            {"BoundaryBox", &prefab}, {"Box_Name", &text},  {"Intro", &text}};
    struct Case
    {
        std::vector<const char*> types;
        const char* filter;
        size_t typeCount;
        size_t prefabs;  // names under "Prefab"
        size_t texts;    // names under "Text"
    };
    // Take {"prefab", "text"} with "BOX": BoundaryBox and boxCart remain under Prefab and Box_Name
    // under Text, giving 2, 2, 1. With "zzz" the type matches but no name does, and the type count
    // is 0, so a type appears only once a name has been kept for it.
    const Case cases[] = {
        {{}, "", 2, 3, 2},
        {{"PREFAB"}, "", 1, 3, 0},
        {{"prefab", "text"}, "BOX", 2, 2, 1},
        {{}, "box", 2, 2, 1},
        {{"Model"}, "", 0, 0, 0},
        {{"Text"}, "zzz", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        fArray<fStringA> types;
        for (const char* t : c.types)
            types.PushBack(fStringA(t));
        // Each case needs its own filter, because one collects names across visits.
        Kestro::LuaScript::API::ResourceFilter filter(types, fStringA(c.filter));
        for (const Visit& v : visits)
            filter.VisitResource(v.name, "", nullptr, v.type);
        const auto& result = filter.Result();
        EXPECT_EQ(result.Size(), c.typeCount) << c.filter;
        const auto* prefabs = result.FindValue(fStringA("Prefab"));
        const auto* texts = result.FindValue(fStringA("Text"));
        // A type without kept names has no entry, so a null lookup counts as zero names.
        EXPECT_EQ(prefabs ? prefabs->Size() : 0, c.prefabs) << c.filter;
        EXPECT_EQ(texts ? texts->Size() : 0, c.texts) << c.filter;
    }
}

TEST_F(ContentScripts, ModelStatsCountEachLevelsReferencesAndTriangles)
{
    using namespace frModelLayout;
    // A model record as its set's loader leaves it: two levels, two mesh references (a list of 36
    // indices and a strip of 6), one secondary mesh of 9 indices.
    alignas(8) uint8_t model[kModelBytes] = {};
    // The arrays are zeroed, so the fields not written below count as 0: the first level's ranges
    // start at 0 and the first reference points at mesh 0. The alignment is explicit because a
    // plain byte array promises none for the wider fields written into it.
    alignas(8) uint8_t levels[2 * kLevelBytes] = {};
    alignas(8) uint8_t refs[2 * kMeshRefBytes] = {};
    alignas(8) uint8_t meshes[2 * kMeshBytes] = {};
    alignas(8) uint8_t secondaries[kSecondaryBytes] = {};
    Write<uint16_t>(model, kModelLodCount, 2);
    SetPointer(model, kModelLods, levels);
    SetPointer(model, kModelMeshRefs, refs);
    SetPointer(model, kModelMeshes, meshes);
    SetPointer(model, kModelSecondaries, secondaries);
    // Ranges run from first up to but not including end, so the first level covers references 0
    // and 1 and secondary 0, which makes three batches.
    Write<uint16_t>(levels, kLevelEndMeshRef, 2);
    Write<uint16_t>(levels, kLevelEndSecondary, 1);
    // The second level's ranges are empty: no batches, no triangles.
    Write<uint16_t>(levels + kLevelBytes, kLevelFirstMeshRef, 2);
    Write<uint16_t>(levels + kLevelBytes, kLevelEndMeshRef, 2);
    Write<uint16_t>(levels + kLevelBytes, kLevelFirstSecondary, 1);
    Write<uint16_t>(levels + kLevelBytes, kLevelEndSecondary, 1);
    Write<uint16_t>(refs + kMeshRefBytes, kMeshRefMesh, 1);
    Write<uint32_t>(meshes, kMeshIndexCount, 36);
    Write<uint32_t>(meshes + kMeshBytes, kMeshIndexCount, 6);
    // The flag changes the count: a strip of 6 indices is 6 - 2 = 4 triangles, where a list would
    // be 6 / 3 = 2. With 36 / 3 = 12 from the list and 9 / 3 = 3 from the secondary mesh, the
    // level has 19.
    Write<uint8_t>(meshes + kMeshBytes, kMeshFlags, kMeshFlagStrip);
    Write<uint32_t>(secondaries, kSecondaryIndexCount, 9);

    // Leaves one table on the stack, which lua_setglobal pops and names so that the script can
    // check it.
    Kestro::LuaScript::API::PushModelStats(L, model);
    Kestro::Lua::lua_setglobal(L, "stats");
    EXPECT_EQ(Run("assert(#stats.lods == 2)\n"
                  "assert(stats.lods[1].numBatches == 3 and stats.lods[1].numTris == 12 + 4 + 3)\n"
                  "assert(stats.lods[2].numBatches == 0 and stats.lods[2].numTris == 0)"),
              "");
    // A model without levels has an empty list; no model is the empty table.
    alignas(8) uint8_t bare[kModelBytes] = {};
    // The zeroed record has a level count of 0 and null pointers, so this also shows that no level
    // data is needed when there are no levels.
    Kestro::LuaScript::API::PushModelStats(L, bare);
    Kestro::Lua::lua_setglobal(L, "bare");
    Kestro::LuaScript::API::PushModelStats(L, nullptr);
    Kestro::Lua::lua_setglobal(L, "none");
    EXPECT_EQ(Run("assert(next(bare.lods) == nil and next(none) == nil)"), "");
}
