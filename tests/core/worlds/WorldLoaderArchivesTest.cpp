// A world loaded through the loader over the engine's resource services from archives of the
// archive writer: its archives become its own overlays, earlier ones hiding later ones, over the
// base context; a conditional group mounts only when its content file exists. A "ModelPhysics"
// resource of the project's model writer in a world's archive gives the world its physics description.
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"
#include "kestro/src/core/worlds/WorldSteps.h"

#include "core/content/ContentTestSupport.h"
#include "core/streaming/PackTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "script/host/LuaManager.h"
#include "simulation/physics/ModelPhysicsResource.h"
#include "tools/kestro_archive/ModelWriter.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Returns the description it was given in place of a lookup by name in the parent context. The
// pointer is not owned and must stay valid as long as the world.
class DescribedWorld final : public World
{
public:
    DescribedWorld(const WorldCreateParams& params, const WorldLoadDescription* description)
        : World(params), m_description(description)
    {
    }
    const WorldLoadDescription* GetLoadDescription() override { return m_description; }

private:
    const WorldLoadDescription* m_description;
};

// The order is the priority: a name found in the first archive hides the same name in the second.
const char* const kArchives[] = {"ovldata\\worlds\\lakeside", "ovldata\\worlds\\shared"};
const char* const kPresent[] = {"ovldata\\worlds\\dlc"};
const char* const kAbsent[] = {"ovldata\\worlds\\missing"};
// Both groups are alike except for their content files: the test writes dlc.txt but no
// missing.txt.
const WorldConditionalArchives kGroups[] = {
    {"ovldata\\worlds\\dlc.txt", kPresent, 1},
    {"ovldata\\worlds\\missing.txt", kAbsent, 1},
};

// Loader frames, each after one frame of the resource side; the state at the end (~0 on failure).
uint32_t LoadWorld(World& world, WorldLoadServices& services, ResourceContext* base, const std::function<void()>& frame)
{
    WorldLoader loader;
    loader.Init(&world, &services, base, nullptr);
    // The bound turns a load that never ends into a test failure instead of a hang.
    for (int i = 0; i < 2000 && !loader.Done() && !loader.Failed(); ++i)
    {
        // The resource side moves first, so that the loader's step sees what this frame has
        // finished.
        frame();
        world.RenderLoadStep();
        world.AdvanceLoad(loader);
    }
    // ~0 means the loader failed; any other value short of kFinished is the stage at which the
    // frames ran out. The failed assertion thus tells the two apart.
    return loader.Failed() ? ~0u : loader.stage;
}

// Gives each test text resources, a running Lua manager, an archive source and a description with
// two archives and two conditional groups. A test that writes fewer archives lowers the counts in
// description before loading.
class WorldLoaderArchivesTest : public ContentFixture
{
protected:
    WorldLoaderArchivesTest() { packedArchives = true; }
    void SetUp() override
    {
        ContentFixture::SetUp();
        TextResourceType::Register();
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        source = new Resource::ArchiveSource();
        description.archives = kArchives;
        description.archiveCount = 2;
        description.conditionalArchives = kGroups;
        description.conditionalArchiveCount = 2;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. The worlds are locals of the test bodies, so none
        // still uses the source when it is deleted.
        delete source;
        Kestro::LuaManager::Shutdown();
        TextResourceType::Unregister();
        ContentFixture::TearDown();
    }
    static std::string Text(ResourceContext* context, const char* symbol)
    {
        // The reference lives only for this call and the text is returned as a string of its own,
        // so a lookup leaves nothing held that could get in the way of an unload.
        ResourceReference reference(fStringA((std::string(symbol) + ":txt").c_str()), context);
        return ArchivedText(reference.Entry());
    }
    // "Lakeside" over the base context, its archives from the test's source.
    WorldCreateParams Params(WorldAppServices& app, ResourceContext* base) const
    {
        // Starts from the shared services and adds the two fields they leave open. The source
        // belongs to the fixture and stays valid until TearDown.
        WorldCreateParams params = app.Params("Lakeside");
        params.parentResourceContext = base;
        params.archiveSource = source;
        return params;
    }
    Resource::ArchiveSource* source = nullptr;
    ResourceWorldLoadServices services;
    WorldLoadDescription description;
};

TEST_F(WorldLoaderArchivesTest, AWorldLoadsItsArchivesAsOverlaysOverTheBase)
{
    // "shared" is in both listed archives, to show which one wins; "common" is only in the second,
    // to show that this one is mounted too and merely hidden where names clash.
    ASSERT_TRUE(WriteTextArchive(GroupPath("worlds", "lakeside"), {{"greeting", "lakeside"}, {"shared", "lakeside"}}));
    ASSERT_TRUE(WriteTextArchive(GroupPath("worlds", "shared"), {{"shared", "shared"}, {"common", "shared"}}));
    ASSERT_TRUE(WriteTextArchive(GroupPath("worlds", "dlc"), {{"extra", "dlc"}}));
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the load looks for it.
    std::ofstream(GroupPath("worlds", "dlc") + ".txt") << "present";
    // This archive does exist on disk, so if its group were mounted by mistake, "unlisted" would
    // resolve to "missing".
    ASSERT_TRUE(WriteTextArchive(GroupPath("worlds", "missing"), {{"extra", "missing"}, {"unlisted", "missing"}}));
    TestContext base(1);

    RunAsMainTask(2, false, [&] {
        // Declared before the world and so destroyed after it, as the world points into these
        // services.
        WorldAppServices app;
        DescribedWorld world(Params(app, base), &description);
        uint32_t loadingBudget = 0;
        ASSERT_EQ(LoadWorld(world, services, base,
                            [&] {
                                RunFrames(1);
                                // The highest value over all frames is kept because the budget
                                // drops back when the load ends; a reading taken afterwards would
                                // only show the minimum.
                                loadingBudget = std::max(loadingBudget, Kestro::LuaManager::SliceBudgetMicroseconds());
                            }),
                  WorldLoader::kFinished);
        // The collector had the load's budget while it ran, and gave it back at the end.
        EXPECT_EQ(loadingBudget, WorldLoader::kCollectionBudgetMicroseconds);
        EXPECT_EQ(Kestro::LuaManager::SliceBudgetMicroseconds(), Kestro::LuaManager::kMinimumSliceMicroseconds);
        EXPECT_EQ(world.State(), uint32_t(kWorldInactive));
        ASSERT_NE(world.OverlayStack(), nullptr);
        EXPECT_EQ(world.GetResourceContext(), world.OverlayStack()->Context());
        // The prefab manager resolves through the overlays and builds in the main script state.
        EXPECT_EQ(world.GetPrefabManager()->ResourceContext(), world.GetResourceContext());
        EXPECT_EQ(world.GetPrefabManager()->ScriptState(), Kestro::LuaManager::MainStateHolder());
        // Two listed archives and one conditional one make 3; the group without its content file
        // adds none.
        EXPECT_EQ(world.OverlayIdList().Count(), 3u);
        EXPECT_TRUE(world.OverlayStack()->IsLoaded());
        ResourceContext* context = world.GetResourceContext();
        EXPECT_EQ(Text(context, "greeting"), "lakeside");
        EXPECT_EQ(Text(context, "shared"), "lakeside");  // the first listed archive hides the second
        EXPECT_EQ(Text(context, "common"), "shared");
        EXPECT_EQ(Text(context, "extra"), "dlc");
        EXPECT_EQ(Text(context, "unlisted"), "<no data>");  // the absent group's archive is never mounted

        // The unload's content step lets the overlays go a few per run, then the stack itself;
        // the world's destruction afterwards finds nothing left to release.
        WorldStepQueue unload;
        world.BeginUnload(unload);
        // A step may stay at the front after a run, so the loop watches the front's name and does
        // not count steps. It passes the phase that the front step currently asks for.
        while (!unload.IsEmpty() && unload.Front().name != fStringA("World::UnloadReleaseContent"))
            unload.RunPhase(unload.Front().phase, nullptr);
        ASSERT_FALSE(unload.IsEmpty());
        ASSERT_NE(world.OverlayStack(), nullptr);
        // At most 8 runs: a content step that never finishes fails the assertion below instead of
        // looping for ever.
        for (int run = 0; run < 8 && !unload.IsEmpty() && unload.Front().name == fStringA("World::UnloadReleaseContent"); ++run)
            unload.RunPhase(unload.Front().phase, nullptr);
        ASSERT_TRUE(unload.IsEmpty() || unload.Front().name != fStringA("World::UnloadReleaseContent"));
        EXPECT_EQ(world.OverlayStack(), nullptr);
        EXPECT_EQ(world.GetResourceContext(), nullptr);
        // The content is gone before the world counts as unloaded; the steps still queued bring it
        // to that state.
        EXPECT_NE(world.State(), uint32_t(kWorldUnloaded));
        while (!unload.IsEmpty())
            unload.RunPhase(unload.Front().phase, nullptr);
        EXPECT_EQ(world.State(), uint32_t(kWorldUnloaded));
    });
}
// The Lua manager runs inside the life of the pack fixture: started after its SetUp, stopped
// before its TearDown.
class WorldLoaderPacksTest : public PackFixture
{
protected:
    void SetUp() override
    {
        PackFixture::SetUp();
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
    }
    void TearDown() override
    {
        Kestro::LuaManager::Shutdown();
        PackFixture::TearDown();
    }
};

TEST_F(WorldLoaderPacksTest, AWorldWaitsForItsAssetPackagesResolvesTheirContentAndHoldsThemUntilItGoes)
{
    // Names the same type, version and extension as the entry pushed into the pack below. It is
    // declared outside the task, so it outlives the world and its content.
    ResourceTypeDesc leafType("Test", "Leaf", 1, fStringA("leaf"));
    ContentPackWriter::Pack trees = MakePack(uint64_t(1) << 20, 0);
    trees.resourceTypes.push_back({"Test", "Leaf", "leaf", 1});
    WritePack("trees", trees);
    ContentPackWriter::StreamSpec spec;
    spec.groups.push_back({"Default", 64, {}});
    // The pack is already on disk when the base that names its path is loaded, and streaming
    // starts last.
    LoadBase({{"Trees", PackPath("trees")}}, &spec);
    StartStreaming();
    // The base lists only "Trees". The second name shows that an unknown package neither fails the
    // load nor keeps it waiting.
    const char* const names[] = {"Trees", "Nowhere"};
    WorldLoadDescription description;
    description.assetPackages = names;
    description.assetPackageCount = 2;
    ResourceWorldLoadServices services(packs);

    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        // On the heap, so that the test can look at the world after its unload and then delete it
        // while app is still alive.
        auto* world = new DescribedWorld(app.Params("Lakeside"), &description);
        ASSERT_EQ(LoadWorld(*world, services, base, [&] { Frame(); }), WorldLoader::kFinished);
        // An unknown name gives no package; the known one has loaded.
        ASSERT_EQ(world->AssetPackages().Count(), 1u);
        EXPECT_EQ(world->AssetPackages()[0]->LoadState(), WorldAssetPackage::kLoaded);
        // The load context is {base, the package list}; without overlays the world resolves
        // through it, so the pack's content is the world's.
        ResourceContext* load = world->LoadContext();
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->Slot(0), base);
        EXPECT_EQ(load->Slot(1), world->AssetPackageContext());
        // A lookup goes from the load context's slot 1 to the package context, and from its slot 0
        // to the pack's own context.
        EXPECT_EQ(world->AssetPackageContext()->Slot(0), Pack("Trees")->Context());
        EXPECT_EQ(world->GetResourceContext(), load);
        {
            // The inner scope drops both references before the request count is read and the
            // unload begins.
            ResourceReference leaf(fStringA("Leaf_resource:leaf"), world->GetResourceContext());
            EXPECT_NE(leaf.Data(), nullptr);
            // The same name through the base alone finds nothing, so the leaf above came by way of
            // the package list.
            ResourceReference fromBase(fStringA("Leaf_resource:leaf"), base);
            EXPECT_EQ(fromBase.Data(), nullptr);
        }
        // The world's single request is what holds the pack; the unload has to bring this back to
        // 0.
        EXPECT_EQ(Pack("Trees")->RequestCount(), 1u);
        // The unload's content step lets the packages and both contexts go; the world object
        // itself may outlive its unload.
        WorldStepQueue unload;
        world->BeginUnload(unload);
        while (!unload.IsEmpty())
            unload.RunPhase(unload.Front().phase, nullptr);
        EXPECT_EQ(world->State(), uint32_t(kWorldUnloaded));
        EXPECT_EQ(Pack("Trees")->RequestCount(), 0u);
        EXPECT_EQ(world->AssetPackages().Count(), 0u);
        EXPECT_EQ(world->LoadContext(), nullptr);
        EXPECT_EQ(world->AssetPackageContext(), nullptr);
        delete world;
    });
}
} // namespace

TEST_F(WorldLoaderArchivesTest, TheWorldAnswersTheMeshOfAModelInItsContent)
{
    // A 4 by 4 square in the plane y = 0, cut into two triangles along the diagonal from vertex 1
    // to vertex 3. Faces count vertices from 1.
    ModelWriter::Mesh mesh;
    std::string error;
    ASSERT_TRUE(ModelWriter::ParseMesh("# one square\nv 0 0 0\nv 4 0 0\nv 4 0 4\nv 0 0 4\nf 1 2 3\nf 1 3 4\n", mesh, error))
        << error;
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    ModelWriter::AddModel(desc, main, "Ground", mesh);
    // push_back copies the part, so the model has to be added to it first.
    desc.parts.push_back(main);
    ArchiveWriter::ArchiveFiles files;
    ASSERT_TRUE(ArchiveWriter::Build(desc, files));
    ASSERT_TRUE(ArchiveWriter::WriteFiles(files, GroupPath("worlds", "lakeside")));
    // Only the first archive is written here, so the second one and both conditional groups are
    // cut from the description.
    description.archiveCount = 1;
    description.conditionalArchiveCount = 0;
    // Registered before the load that needs the type and unregistered only after the task has
    // returned, when the world is gone.
    ModelPhysicsResourceType::Register();
    TestContext base(1);

    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        DescribedWorld world(Params(app, base), &description);
        ASSERT_EQ(LoadWorld(world, services, base, [&] { RunFrames(1); }), WorldLoader::kFinished);

        const fPhysics::PhysicsDescription* physics = world.FindModelPhysics(1, "Ground");
        ASSERT_NE(physics, nullptr);
        ASSERT_EQ(physics->bodyCount, 1u);
        const fPhysics::PhysicsShapeList& shapes = physics->bodies[0].shapeList;
        ASSERT_EQ(shapes.count, 1u);
        const fPhysics::PhysicsShapeRecord& shape = shapes.shapes[0];
        EXPECT_EQ(shape.kind, uint32_t(fPhysics::ShapeKind_TriangleMesh));
        // The two triangles share the vertices of the diagonal, so there are 4 and not 6.
        ASSERT_EQ(shape.meshVertexCount, 4u);
        ASSERT_EQ(shape.meshTriangleCount, 2u);
        // Three floats per vertex: the third vertex starts at 3 x 2 = 6, and its x and z, both 4,
        // are at 6 and 8.
        EXPECT_EQ(shape.meshVertices[3 * 2 + 0], 4.0f);
        EXPECT_EQ(shape.meshVertices[3 * 2 + 2], 4.0f);
        // Stored indexes count from 0: "1 2 3" and "1 3 4" become 0 1 2 and 0 2 3, so the sixth is
        // 3.
        EXPECT_EQ(shape.meshIndices[5], 3u);
        // An unknown name and a null name both answer null, so callers have to check the result.
        EXPECT_EQ(world.FindModelPhysics(1, "Missing"), nullptr);
        EXPECT_EQ(world.FindModelPhysics(1, nullptr), nullptr);

        WorldStepQueue unload;
        // Unloading runs to its end inside the task, while the base context and the model type
        // still exist.
        world.BeginUnload(unload);
        while (!unload.IsEmpty())
            unload.RunPhase(unload.Front().phase, nullptr);
    });
    ModelPhysicsResourceType::Unregister();
}

TEST(ModelMeshText, MalformedLinesAreRefusedWithTheirLineNumber)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"v 0 0\n", "line 1: a vertex is three numbers"},
        {"v 0 0 0\nf 1 1 2\n", "line 2: a triangle is three numbers of earlier vertices"},
        {"v 0 0 0\n\nf 0 1 1\n", "line 3: a triangle is three numbers of earlier vertices"},
        {"vt 0 0\n", "line 1: unknown line 'vt'"},
    };
    for (const Case& c : cases)
    {
        ModelWriter::Mesh mesh;
        std::string error;
        EXPECT_FALSE(ModelWriter::ParseMesh(c.text, mesh, error)) << c.text;
        // The whole message must match here, line number included.
        EXPECT_EQ(error, c.message);
    }
}
