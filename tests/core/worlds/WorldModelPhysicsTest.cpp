// A world answers the physics description of a "model2" resource its content holds: the model is
// packed by the project's model writer into one of the world's archives and found by name through
// the world's resources (the entity's asset package when it has one); a name the content does not
// hold, or a world without the model type, answers none.
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"

#include "core/content/ContentTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "script/host/LuaManager.h"
#include "simulation/physics/Model2Resource.h"
#include "tools/kestro_archive/ModelWriter.h"

#include <string>

namespace
{
// Has to name the place the test writes its files to with GroupPath("worlds", "models"); if the
// two drift apart, the loader finds no archive to mount.
const char* const kModelArchives[] = {"ovldata\\worlds\\models"};

// Keeps the description as a borrowed pointer, so the description has to outlive the world. Here
// it is a member of the fixture, while the world is a local of the test's task.
class ModelWorld final : public World
{
public:
    ModelWorld(const WorldCreateParams& params, const WorldLoadDescription* description)
        : World(params), m_description(description)
    {
    }
    const WorldLoadDescription* GetLoadDescription() override { return m_description; }

private:
    const WorldLoadDescription* m_description;
};

class WorldModelPhysicsTest : public ContentFixture
{
protected:
    // Set in the constructor because gtest calls SetUp later, so the flag is in place before
    // ContentFixture::SetUp runs.
    WorldModelPhysicsTest() { packedArchives = true; }
    void SetUp() override
    {
        ContentFixture::SetUp();
        Model2ResourceType::Register();
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        source = new Resource::ArchiveSource();
        description.archives = kModelArchives;
        description.archiveCount = 1;
    }
    // Undoes SetUp in reverse: the archive source goes first, then Lua, the resource type and last
    // the content folder set up by the base.
    void TearDown() override
    {
        delete source;
        Kestro::LuaManager::Shutdown();
        Model2ResourceType::Unregister();
        ContentFixture::TearDown();
    }
    Resource::ArchiveSource* source = nullptr;
    ResourceWorldLoadServices services;
    WorldLoadDescription description;
};
} // namespace

TEST_F(WorldModelPhysicsTest, TheWorldAnswersTheMeshOfAModelInItsContent)
{
    ModelWriter::Mesh mesh;
    std::string error;
    // A flat 4 by 4 square cut along the diagonal from vertex 1 to vertex 3. Face lines count
    // vertices from 1, while the packed mesh counts from 0.
    ASSERT_TRUE(ModelWriter::ParseMesh("# one square\nv 0 0 0\nv 4 0 0\nv 4 0 4\nv 0 0 4\nf 1 2 3\nf 1 3 4\n", mesh, error))
        << error;
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    ModelWriter::AddModel(desc, main, "Ground", mesh);
    // push_back copies the part, so the model has to be added to it before this line; a later
    // AddModel on "main" would not reach the archive.
    desc.parts.push_back(main);
    ArchiveWriter::ArchiveFiles files;
    ASSERT_TRUE(ArchiveWriter::Build(desc, files));
    ASSERT_TRUE(ArchiveWriter::WriteFiles(files, GroupPath("worlds", "models")));
    TestContext base(1);

    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        WorldCreateParams params = app.Params("Models");
        params.parentResourceContext = base;
        params.archiveSource = source;
        ModelWorld world(params, &description);
        WorldLoader loader;
        loader.Init(&world, &services, base, nullptr);
        // The bound turns a load that never settles into a failed Done() check below instead of a
        // hang. A failed load leaves the loop early and is caught by the same check.
        for (int i = 0; i < 2000 && !loader.Done() && !loader.Failed(); ++i)
        {
            RunFrames(1);
            world.RenderLoadStep();
            world.AdvanceLoad(loader);
        }
        ASSERT_TRUE(loader.Done());

        const fPhysics::PhysicsDescription* physics = world.FindModelPhysics(1, "Ground");
        ASSERT_NE(physics, nullptr);
        ASSERT_EQ(physics->bodyCount, 1u);
        const fPhysics::PhysicsShapeList& shapes = physics->bodies[0].shapeList;
        ASSERT_EQ(shapes.count, 1u);
        const fPhysics::PhysicsShapeRecord& shape = shapes.shapes[0];
        EXPECT_EQ(shape.kind, uint32_t(fPhysics::ShapeKind_TriangleMesh));
        ASSERT_EQ(shape.meshVertexCount, 4u);
        ASSERT_EQ(shape.meshTriangleCount, 2u);
        // Vertices lie flat as x, y, z, so 3 * 2 is the start of the third one, "4 0 4": element 6
        // is its x and element 8 its z.
        EXPECT_EQ(shape.meshVertices[3 * 2 + 0], 4.0f);
        EXPECT_EQ(shape.meshVertices[3 * 2 + 2], 4.0f);
        // The last corner of the second triangle, "f 1 3 4": vertex 4 of the text becomes index 3.
        EXPECT_EQ(shape.meshIndices[5], 3u);
        EXPECT_EQ(world.FindModelPhysics(1, "Missing"), nullptr);
        EXPECT_EQ(world.FindModelPhysics(1, nullptr), nullptr);

        WorldStepQueue unload;
        world.BeginUnload(unload);
        // The loop never pops the queue itself: RunPhase takes a finished step off, and a step
        // with more phases stays at the front with its next phase. The unload has to end before
        // the world and its parent context go away.
        while (!unload.IsEmpty())
            unload.RunPhase(unload.Front().phase, nullptr);
    });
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
        EXPECT_EQ(error, c.message);
    }
}
