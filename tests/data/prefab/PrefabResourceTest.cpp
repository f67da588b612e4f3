// A prefab packed into an archive by the archive writer builds the same entities as the same
// definition compiled at run time.
#include "PrefabWorldSupport.h"
#include "tests/support/TestPaths.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/spec/SpecResourceTypes.h"
#include "kestro/src/platform/DebugOutput.h"
#include "tools/kestro_archive/SpecBlobPacking.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace
{
// The prefab world, started and stopped inside the archive fixture.
struct World final : PrefabWorld
{
    // The world is a member of another fixture and not a registered test, so the framework's
    // abstract test body needs a definition before the type can be instantiated.
    void TestBody() override {}
    // The framework does not run the hooks of a fixture held as a member, so they are called by
    // hand. The provider has to be set first: SetUp hands it to the prefab manager and falls back
    // to the fake resources while it is null.
    void Start(ResourceProvider* p)
    {
        provider = p;
        SetUp();
        // The file layer waits on the real clock: the driven one goes again once the state is up.
        fPlatformSetClockSource(previousClock);
    }
    void Stop() { TearDown(); }
    using PrefabWorld::Eval;
    using PrefabWorld::Find;
    using PrefabWorld::Frame;
    using PrefabWorld::Queue;
    using PrefabWorld::QueueTable;
    using PrefabWorld::Run;
    using PrefabWorld::compilers;
    using PrefabWorld::lookup;
    using PrefabWorld::properties;
    using PrefabWorld::recorders;
    using PrefabWorld::transforms;
    const SpecValueTypeSet& ValueTypes() { return SpecFixture::types; }
};

// The root has no name of its own here, so one text can be built under several names. The wheel
// leaves its Light empty to take the default level, and its Link climbs to the root and down to
// the sibling arm, which has to become an entity id by the time the block is read.
const char kDefinition[] = R"({
    Components = {Transform = {Position = vec3_const(4, 5, 6), Rotation = vec3_const(0.3, 0, 0)}, Mover = {speed = 3},
                  Light = {level = 7}},
    Children = {
        wheel = {Components = {Transform = {}, Link = {target = "../arm"}, Light = {}}},
        arm = {Components = {Transform = {Position = vec3_const(0, 1, 0)}, Mover = {speed = 5}}}}})";

// Joins a real archive to the prefab world. Each test writes or packs an archive, loads it into
// the handle, places it in slot 0 of the context and then queues entities, which the world's
// prefab manager resolves through that same context.
class PrefabResources : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        // The spec resource types are registered before a test loads its archive, and stay
        // registered until the archive has been unloaded.
        SpecResourceTypes::Register();
        world.Start(context);
    }
    void TearDown() override
    {
        // The order matters. The world's prefab manager was given the context, so it stops first;
        // the slot is emptied before the archive it refers to is unloaded, and the context is
        // released after both. The handle is still null when a test stopped before its Load.
        world.Stop();
        context->SetSlot(0, nullptr);
        if (handle)
            Unload(handle);
        Release(context);
        SpecResourceTypes::Unregister();
        ArchiveTest::TearDown();
    }
    World world;
    // Made with one slot. The world receives the context while the slot is still empty, so a test
    // can put its archive there later without restarting the world.
    ResourceContext* context = new ResourceContext(1);
    ResourceArchiveHandle* handle = nullptr;
};

// The SpecDefs of the test's components packed into the part, "mover" as given.
void AddSpecDefs(World& world, ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& main, const char* mover)
{
    // Eval takes an expression, while these two sources are whole script chunks that return their
    // table. Wrapping a chunk in a function that is called at once turns it into an expression.
    const std::string transformSource = std::string("(function() ") + kTransformSpecDefSource + " end)()";
    const std::string nameSource = std::string("(function() ") + kEntityNameSpecDefSource + " end)()";
    // The names are lower case, as in the specdef resources that PrefabWorld::SetUp serves. The
    // default level of 1 is what the wheel's empty Light ends up with. The pointers refer to the
    // two strings above, which must outlive this table.
    const std::pair<const char*, const char*> specs[] = {
        {"transform", transformSource.c_str()},
        {"entityname", nameSource.c_str()},
        {"mover", mover},
        {"light", "{Properties = {{Name = 'level', Type = 'int32', Default = 1}}}"},
        {"link", "{Properties = {{Name = 'target', Type = 'entity', Optional = true}}}"},
    };
    for (const auto& [name, table] : specs)
    {
        SpecBlobBuilder builder;
        CompileComponentSpec(world.compilers, world.Eval(table), builder);
        ArchiveWriter::AddSpecDef(desc, main, name, builder);
        // Released after AddSpecDef has taken what it needs from the builder; each round starts
        // with a fresh one.
        builder.Release();
    }
}

// Reads the first four bytes of a parameter block, which is the whole value for a component with a
// single float such as Mover. Copying the bytes avoids any assumption about the type or alignment
// behind the untyped pointer.
float FloatAt(const void* block)
{
    float v = 0;
    std::memcpy(&v, block, sizeof(v));
    return v;
}
// The entities of kDefinition built under the root name.
void ExpectCart(World& world, const char* root)
{
    // Both roots run through the same checks, so the trace tells which of them a failure belongs
    // to.
    SCOPED_TRACE(root);
    const std::string r = root;
    const EntityID e = world.Find(root);
    // A failed ASSERT leaves this function and not the test, so the caller still goes on to the
    // next root.
    ASSERT_NE(e, kNoEntity);
    const EntityID arm = world.Find((r + "/arm").c_str());
    const EntityID wheel = world.Find((r + "/wheel").c_str());
    ASSERT_NE(arm, kNoEntity);
    ASSERT_NE(wheel, kNoEntity);
    EXPECT_EQ(FloatAt(world.recorders["Mover"]->blocks[e]), 3.0f);
    EXPECT_EQ(FloatAt(world.recorders["Mover"]->blocks[arm]), 5.0f);
    EXPECT_EQ(*static_cast<const int32_t*>(world.recorders["Light"]->blocks[e]), 7);
    // The definition gives the wheel no level, so the 1 comes from the Light SpecDef's default.
    EXPECT_EQ(*static_cast<const int32_t*>(world.recorders["Light"]->blocks[wheel]), 1);
    EntityID target = 0;
    std::memcpy(&target, world.recorders["Link"]->blocks[wheel], sizeof(target));
    // The path has been resolved within this root's own tree: with two carts alive, each wheel
    // must hold the id of its own arm and not that of the other cart.
    EXPECT_EQ(target, arm);
    const fTransformQ* t = world.transforms->GetLocalTransform(e);
    EXPECT_EQ(t->position.Y(), 5.0f);
    // The rotation's first component turns about Y, and a quaternion stores the sine of half the
    // angle: 0.3 gives sin(0.15), about 0.149. The result is rounded, hence the tolerance.
    EXPECT_NEAR(t->orientation.Y(), std::sin(0.15f), 1e-6f);
    EXPECT_EQ(world.transforms->GetLocalTransform(arm)->position.Y(), 1.0f);
}
} // namespace

TEST_F(PrefabResources, PackedPrefabBuildsTheSameEntitiesAsTheDefinitionCompiledAtRunTime)
{
    // The SpecDefs and the prefab in one archive; the prefab's module gives its definition.
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    AddSpecDefs(world, desc, main, "{Properties = {{Name = 'speed', Type = 'float'}}}");
    {
        // The packing tool compiles against the same SpecDefs.
        SpecBlobBuilder builder;
        // This local compile context hides the fixture's resource context of the same name until
        // the block ends; Load and SetSlot below use the fixture's again.
        PrefabCompileContext context(world.lookup, world.ValueTypes(), world.properties, world.Eval(kDefinition), fStringA("Root"));
        fStringA error;
        // The second argument is the name of the script module the packed prefab refers to. It is
        // read back from the loaded resource below and must match the key under package.preload.
        ASSERT_TRUE(context.CompileForResource(builder, "Prefabs.Cart", error)) << error.CStr();
        ArchiveWriter::AddPrefab(desc, main, "cart", builder);
        builder.Release();
    }
    // The part is moved into the description, so everything that belongs in it must have been
    // added by now.
    desc.parts.push_back(std::move(main));
    Write("prefabs", desc);
    handle = Load("prefabs", context);
    context->SetSlot(0, handle);
    // An entry in package.preload lets require find the module without searching for a file. Its
    // GetRoot returns the same definition text that was packed. Run gives an empty string when the
    // script succeeded.
    ASSERT_EQ(world.Run(std::string("package.preload['Prefabs.Cart'] = function() return {GetRoot = function() return " +
                                    std::string(kDefinition) + " end} end")
                            .c_str()),
              "");

    ResourceReference reference(fStringA("cart:prefab"), context);
    const auto* packed = static_cast<const Kestro::PrefabRes::Prefab*>(reference.Data());
    ASSERT_NE(packed, nullptr);
    EXPECT_NE(packed->origin, 0);
    EXPECT_STREQ(packed->module->name, "Prefabs.Cart");

    Prefabs::EntityCreateParams p;
    p.prefabName = "Cart";
    p.entityName = "packed";
    // The id is handed out when the request is queued, before the entity exists. Both requests
    // wait for the one Frame below, so the packed and the compiled prefab are built in the same
    // pass.
    const EntityID fromResource = world.Queue(p);
    const EntityID fromTable = world.QueueTable(kDefinition, "compiled");
    world.Frame();

    for (const char* root : {"packed", "compiled"})
        ExpectCart(world, root);
    EXPECT_NE(fromResource, fromTable);
}

// The archive tool's "specs" command compiles the same SpecDefs and prefab from source files; the
// packed prefab's definition comes from the script module packed beside it.
TEST_F(PrefabResources, PrefabPackedByTheToolFromSourceFilesBuildsTheSameEntities)
{
    // These go to files and are run as whole chunks, so each starts with return and needs no
    // function wrapper as in AddSpecDefs.
    const std::pair<const char*, std::string> files[] = {
        {"transform", kTransformSpecDefSource},
        {"entityname", kEntityNameSpecDefSource},
        {"mover", "return {Properties = {{Name = 'speed', Type = 'float'}}}"},
        {"light", "return {Properties = {{Name = 'level', Type = 'int32', Default = 1}}}"},
        {"link", "return {Properties = {{Name = 'target', Type = 'entity', Optional = true}}}"},
    };
    // Paths are put in single quotes so that the shell keeps one containing spaces as one
    // argument.
    std::string command = std::string(KESTRO_ARCHIVE_TOOL) + " specs '" + Native("tooled") + "'";
    for (const auto& [name, source] : files)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(Native(std::string(name) + ".lua"), std::ios::binary) << source;
        command += std::string(" specdef:") + name + "='" + Native(std::string(name) + ".lua") + "'";
    }
    std::ofstream(Native("cart.lua"), std::ios::binary) << "return {GetRoot = function() return " << kDefinition << " end}";
    // The text before the @ is the resource name, looked up below as cart:prefab, and the text
    // after it is the module name the prefab records. Only standard output is discarded, so the
    // tool's errors still show in the test log.
    command += " prefab:cart@Prefabs.Cart='" + Native("cart.lua") + "' > /dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status and not an exit code. The code can be read only once
    // WIFEXITED has shown that the process ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    handle = Load("tooled", context);
    context->SetSlot(0, handle);
    ResourceReference reference(fStringA("cart:prefab"), context);
    const auto* packed = static_cast<const Kestro::PrefabRes::Prefab*>(reference.Data());
    ASSERT_NE(packed, nullptr);
    EXPECT_STREQ(packed->module->name, "Prefabs.Cart");

    LuaStateHolder* state = Kestro::LuaManager::MainStateHolder();
    // Nothing is put into package.preload in this test, so the script state has to be pointed at
    // the context to find the module in the archive.
    state->SetSymbolSource(context);
    Prefabs::EntityCreateParams p;
    p.prefabName = "Cart";
    p.entityName = "packed";
    world.Queue(p);
    world.QueueTable(kDefinition, "compiled");
    world.Frame();
    // The main state is reached through a global accessor, while the context is released in
    // TearDown, so the pointer is taken back once the frame has built the entities.
    state->SetSymbolSource(nullptr);
    for (const char* root : {"packed", "compiled"})
        ExpectCart(world, root);

    // A source the compiler refuses fails the command with its message and writes nothing.
    std::ofstream(Native("bad.lua"), std::ios::binary) << "return {Properties = {{Name = 'x', Type = 'nothing'}}}";
    const std::string bad = std::string(KESTRO_ARCHIVE_TOOL) + " specs '" + Native("bad") + "' specdef:bad='" +
                            Native("bad.lua") + "' 2> '" + Native("err.txt") + "'";
    const int failed = std::system(bad.c_str());
    // Exactly 1 is expected, so a shell that could not find the tool, which reports 127, does not
    // pass for a refusal.
    EXPECT_TRUE(WIFEXITED(failed) && WEXITSTATUS(failed) == 1);
    std::string line;
    std::getline(std::ifstream(Native("err.txt")), line);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(line.rfind("kestro_archive: bad: ", 0), 0u) << line;
    EXPECT_FALSE(std::ifstream(Native("bad.ovl")).good());
}

// A prefab whose parameter block holds fewer bytes in its archive than the block's component
// specification lays out is refused when an entity is asked of it, with one line naming the
// archive, the component and the byte counts; the component's manager never sees the block. Here
// the archive's "mover" specification is far larger than the one the prefab was compiled with,
// as a damaged or mismatched archive would have it.
TEST_F(PrefabResources, APrefabWhoseParameterBlockIsShorterThanItsSpecificationIsRefused)
{
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    // Builds 256 float properties, f0 to f255. At four bytes each they lay out 256 * 4 = 1024
    // bytes, the size the refusal has to name. Lua accepts the trailing comma.
    std::string bigMover = "{Properties = {";
    for (int i = 0; i < 256; ++i)
        bigMover += "{Name = 'f" + std::to_string(i) + "', Type = 'float'},";
    bigMover += "}}";
    AddSpecDefs(world, desc, main, bigMover.c_str());
    {
        SpecBlobBuilder builder;
        // The prefab is compiled against the world's own SpecDefs, where Mover is a single float,
        // so its block holds 4 bytes while the archive's specification asks for 1024.
        PrefabCompileContext context(world.lookup, world.ValueTypes(), world.properties,
                                     world.Eval("{Components = {Transform = {}, Mover = {speed = 3}, Light = {level = 7}}}"),
                                     fStringA("Root"));
        fStringA error;
        ASSERT_TRUE(context.CompileForResource(builder, "Prefabs.Short", error)) << error.CStr();
        ArchiveWriter::AddPrefab(desc, main, "short", builder);
        builder.Release();
    }
    desc.parts.push_back(std::move(main));
    Write("shortblock", desc);
    handle = Load("shortblock", context);
    context->SetSlot(0, handle);
    // The mismatch does not stop the archive or the prefab resource from loading, so the refusal
    // checked below has to come from creating the entity.
    ASSERT_NE(ResourceReference(fStringA("short:prefab"), context).Data(), nullptr) << "the archive itself loads";

    std::vector<std::string> lines;
    // The hook is a plain function pointer, so the lambda captures nothing and receives the vector
    // through the user argument.
    PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(
        [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->emplace_back(text); }, &lines);
    Prefabs::EntityCreateParams p;
    p.prefabName = "Short";
    p.entityName = "short";
    const EntityID e = world.Queue(p);
    world.Frame();
    // The vector lives on this stack frame, so the hook must be gone before the test returns.
    fPlatformSetDebugOutputHook(previous, nullptr);

    // count is used because indexing the map would insert an empty entry for the entity.
    EXPECT_EQ(world.recorders["Mover"]->blocks.count(e), 0u) << "the Mover manager was handed the short block";
    // Light's own block is intact, yet it is not delivered either: the whole prefab is refused and
    // not just the component with the short block.
    EXPECT_EQ(world.recorders["Light"]->blocks.count(e), 0u);
    std::vector<std::string> refusals;
    // The hook receives other debug output too, so the refusals are picked out before they are
    // counted.
    for (const std::string& line : lines)
        if (line.find("Prefab Short refused") != std::string::npos)
            refusals.push_back(line);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("shortblock holds 4 bytes"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[0].find("its Mover parameter block, whose component reads 1024"), std::string::npos) << refusals[0];
}
