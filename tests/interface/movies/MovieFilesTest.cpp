// Movie files as resources: the in-memory file, the resource type's hand-over and unload, the
// file opener's name rules, and the movie loader's definitions over archives of the project's
// own writer.
#include "interface/kit/KitLoader.h"
#include "interface/kit/KitLoaderStates.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/movies/InterfaceFonts.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MemoryFile.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/MovieResourceType.h"
#include "interface/movies/ResourceFileOpener.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tools/kestro_archive/MovieContentWriter.h"
#include "tests/support/CapturedLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>

#include <sched.h>

namespace
{
movies::MovieResourceRecord MakeRecord(const char* bytes)
{
    const size_t n = std::strlen(bytes);
    auto* data = static_cast<uint8_t*>(MemAllocAligned(16, n));
    std::memcpy(data, bytes, n);
    return movies::MovieResourceRecord{data, n, nullptr, nullptr};
}

class MovieFilesTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        ASSERT_NE(movies::MovieResourceType::Create(), nullptr);
        root = new ResourceContext(1);
        textureType = new BlobType("Texture", "tex");
    }
    void TearDown() override
    {
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        delete root;
        delete textureType;
        movies::MovieResourceType::Destroy();
        ArchiveTest::TearDown();
    }

    // Writes and loads an archive of movie files (name, text) and texture stand-ins, and makes
    // it the root context's slot 0.
    ResourceArchiveHandle* LoadMovies(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                                      const std::vector<std::string>& textures = {})
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        for (const auto& [name, text] : files)
            ArchiveWriter::AddMovieFile(desc, main, name, Bytes(text));
        if (!textures.empty())
        {
            const uint32_t type = ArchiveWriter::FindOrAddType(desc, {"Test", "Texture", "tex", 1});
            for (const std::string& t : textures)
            {
                const uint32_t entry = uint32_t(desc.entries.size());
                desc.entries.push_back({t, type});
                main.links.push_back({entry, uint32_t(main.blocks.size()), 0});
                main.blocks.push_back({Bytes("texture " + t), 16, entry, {}});
            }
        }
        desc.parts.push_back(main);
        Write(archive, desc);
        ResourceArchiveHandle* h = Load(archive);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        root->SetSlot(0, h);
        return h;
    }
    void UnloadAll()
    {
        root->SetSlot(0, nullptr);
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        handles.clear();
    }
    movies::MovieResourceRecord* Record(const char* name)
    {
        ResourceReference ref(fStringA((std::string(name) + ":uimovie").c_str()), root);
        return static_cast<movies::MovieResourceRecord*>(ref.Data());
    }

    ResourceContext* root = nullptr;
    BlobType* textureType = nullptr;
    std::vector<ResourceArchiveHandle*> handles;
};
}  // namespace

TEST(MemoryFile, ReadsSeeksAndRefusesWritesOverTheRecordAndFreesItsBytes)
{
    movies::MovieResourceRecord record = MakeRecord("0123456789");
    auto* file = new movies::MemoryFile("ui/Menu.uimovie", &record);
    EXPECT_STREQ(file->FilePath(), "ui/Menu.uimovie");
    EXPECT_TRUE(file->IsValid());
    EXPECT_FALSE(file->IsWritable());
    EXPECT_EQ(file->Length(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->Read(buffer, -5), 0);
    EXPECT_EQ(file->Skip(-1), 0);
    EXPECT_EQ(file->Skip(3), 3);
    EXPECT_EQ(file->BytesAvailable(), 3);
    EXPECT_EQ(file->Read(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(file->Read(buffer, 16), 0);
    EXPECT_EQ(file->ErrorCode(), 0);
    struct Case
    {
        int32_t offset, origin, result;
    } seeks[] = {{0, 2, -1}, {1, 2, 9}, {3, 0, 3}, {2, 1, 5}, {10, 0, -1}, {-6, 1, -1}, {0, 7, 0}};
    for (const Case& c : seeks)
    {
        const int32_t before = file->Tell();
        EXPECT_EQ(file->Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
        EXPECT_EQ(file->Tell(), c.result < 0 ? before : c.result);
        if (c.result < 0)
        {
            EXPECT_EQ(file->ErrorCode(), uikit::kFileErrorIO);
        }
    }
    EXPECT_EQ(file->Write("x", 1), -1);
    EXPECT_EQ(file->ErrorCode(), uikit::kFileErrorAccess);
    EXPECT_FALSE(file->Flush());
    EXPECT_FALSE(file->ChangeSize(3));
    EXPECT_EQ(file->CopyFrom(nullptr, 1), -1);
    EXPECT_TRUE(file->Close());
    file->Release();
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.size, 0u);

    // A second open of the resource finds nothing to read.
    auto* again = new movies::MemoryFile(nullptr, &record);
    EXPECT_FALSE(again->IsValid());
    EXPECT_EQ(again->FilePath(), nullptr);
    EXPECT_EQ(again->Length(), 0);
    EXPECT_EQ(again->Read(buffer, 4), 0);
    again->Release();
}

TEST_F(MovieFilesTest, FinishedRecordsWaitForTheHandlerAndUnloadsFreeTheirBytes)
{
    movies::MovieResourceType* type = movies::MovieResourceType::Get();
    EXPECT_EQ(type->Name(), fStringA("UIMovieFile"));
    EXPECT_EQ(type->Extension(), fStringA("uimovie"));
    EXPECT_EQ(type->Version(), 3u);
    LoadMovies("movies", {{"Menu", "uimovie 1\n"}, {"Hud", "uimovie 1\nstage 8 8\n"}});
    EXPECT_EQ(type->PendingCount(), 2u);
    movies::MovieResourceRecord* menu = Record("Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->name, "Menu");
    EXPECT_EQ(menu->size, 10u);
    uint64_t gpu = 1, cpu = 0;
    EXPECT_TRUE(type->GetDataSizes(gpu, cpu, menu));
    EXPECT_EQ(gpu, 0u);
    EXPECT_EQ(cpu, 42u);

    int context = 0;
    EXPECT_TRUE(type->RegisterHandler(&context, nullptr));
    EXPECT_EQ(type->PendingCount(), 0u);
    EXPECT_FALSE(type->RegisterHandler(&context, nullptr));
    type->UnregisterHandler(&context, nullptr);
    EXPECT_TRUE(type->RegisterHandler(&context, nullptr));

    // The kit's read takes the bytes; the record then counts only itself.
    movies::ResourceFileOpener opener(root);
    uikit::File* file = opener.OpenFile("Menu.uimovie", 0, 0);
    ASSERT_NE(file, nullptr);
    file->Release();
    EXPECT_TRUE(type->GetDataSizes(gpu, cpu, menu));
    EXPECT_EQ(cpu, 32u);
    UnloadAll();
    type->UnregisterHandler(&context, nullptr);
}

namespace
{
std::atomic<int> g_movieRefusals{0};
void CountMovieRefusal()
{
    g_movieRefusals.fetch_add(1);
}
}  // namespace

// A movie resource whose bytes are no movie, whose font is no font face or whose sprite record is
// damaged, is refused once as it loads, in one line naming it and why (the shell counts it as
// refused content); a good one is not.
TEST_F(MovieFilesTest, ADamagedMovieOrFontIsReportedAsItLoads)
{
    movies::MovieResourceType::Get()->SetRefusalHook(&CountMovieRefusal);
    g_movieRefusals = 0;
    const std::string face = std::string("\0\1\0\0", 4) + std::string(20, 'x');
    std::vector<uint8_t> dejavu;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::PackMovieSource("uimovie 1\nfont \"DejaVu Sans\" file @dejavu/DejaVuSans.ttf\n", "", dejavu,
                                               error))
        << error;
    CapturedLogLines sprite("is damaged: a sprite without its end");
    LoadMovies("movies", {{"Good", std::string(dejavu.begin(), dejavu.end())},
                          {"OpenSprite", "uimovie 1\nsprite spin 0 0 4\nshape blade 0 0 4 4 FFFFFF\n"},
                          {"NoHeader", "movie 1\n"},
                          {"CutFont", "uimovie 1\nfont \"Face\" bytes 900\nshort"},
                          {"NotAFont", "uimovie 1\nfont \"Face\" bytes 16\nabcdefghijklmnop\n"},
                          {"BrokenFace", "uimovie 1\nfont \"Face\" bytes " + std::to_string(face.size()) + "\n" + face + "\n"}});
    EXPECT_EQ(g_movieRefusals.load(), 5);
    ASSERT_EQ(sprite.Lines().size(), 1u);
    EXPECT_NE(sprite.Lines()[0].find("movie resource OpenSprite (OpenSprite.uimovie)"), std::string::npos) << sprite.Lines()[0];
    movies::MovieResourceType::Get()->SetRefusalHook(nullptr);
    UnloadAll();
}

// A record unloaded while it waits for a handler leaves the list: a later registration never
// walks into the unloaded archive's memory.
TEST_F(MovieFilesTest, ARecordUnloadedBeforeAHandlerLeavesThePendingList)
{
    movies::MovieResourceType* type = movies::MovieResourceType::Get();
    LoadMovies("first", {{"Menu", "uimovie 1\n"}});
    UnloadAll();
    EXPECT_EQ(type->PendingCount(), 0u);
    LoadMovies("second", {{"Hud", "uimovie 1\n"}});
    EXPECT_EQ(type->PendingCount(), 1u);
    int context = 0;
    EXPECT_TRUE(type->RegisterHandler(&context, nullptr));
    UnloadAll();
    type->UnregisterHandler(&context, nullptr);
}

TEST_F(MovieFilesTest, OpenerFindsLoadedResourcesByBaseNameOnly)
{
    LoadMovies("movies", {{"MainMenu", "uimovie 1\n"}, {"Menu", "uimovie 1\n"}}, {"Coin", "Gem_alt"});
    movies::ResourceFileOpener opener(root);
    struct Case
    {
        const char* path;
        bool opens;
    } cases[] = {{"ui/MainMenu.uimovie", true}, {"MainMenu.UIMOVIE", true}, {"MainMenu", true},
                 {"ui\\MainMenu", true},         {"data.old/Menu", true},    {"Menu.uimovieold", true},
                 {"Menu.gfx", false},            {"Missing.uimovie", false}, {"Coin.png", false},
                 {"ui/Icons/Coin.dds", true},    {"COIN.DDS", true},         {"Gem.dds", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        uikit::File* file = opener.OpenFile(c.path, 33, 0666);
        EXPECT_EQ(file != nullptr, c.opens);
        if (file)
        {
            EXPECT_STREQ(file->FilePath(), c.path);
            file->Release();
        }
    }
    uikit::File* file = opener.OpenFile("ui/Icons/Coin.dds", 33, 0666);
    auto* pair = static_cast<movies::TexturePairFile*>(file);
    EXPECT_TRUE(pair->MainTexture().IsResolved());
    EXPECT_FALSE(pair->AlternativeTexture().IsResolved());
    char buffer[4];
    EXPECT_EQ(pair->Length(), 0);
    EXPECT_EQ(pair->Read(buffer, 4), 0);
    EXPECT_EQ(pair->Seek(0, 0), -1);
    EXPECT_EQ(pair->ErrorCode(), uikit::kFileErrorIO);
    EXPECT_EQ(pair->Write(buffer, 1), -1);
    EXPECT_EQ(pair->ErrorCode(), uikit::kFileErrorAccess);
    file->Release();
}

TEST_F(MovieFilesTest, LoaderListsOneDefinitionPerBaseNameAndKeepsFailures)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\nstage 320 200\n"}, {"Broken", "not a movie\n"}});
    movies::InterfaceStartDesc desc;
    desc.movieContext = root;
    auto* loader = new movies::MovieLoader(desc);
    EXPECT_EQ(loader->TaskManager()->WorkerCount(), 3u);
    EXPECT_NE(loader->Kit()->GetState(uikit::kStateScriptSupport), nullptr);
    EXPECT_EQ(loader->Kit()->GetState(uikit::kStateGlyphPacking), nullptr);
    EXPECT_NE(loader->Kit()->GetState(uikit::kStateFileOpener), nullptr);

    movies::MovieDefinition* a = loader->FindOrLoad("ui/Menu.uimovie", 0);
    movies::MovieDefinition* b = loader->FindOrLoad("other/MENU.swf", 0);
    movies::MovieDefinition* c = loader->FindOrLoad("Menu", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(loader->Kit()->LoadCount(), 1u);
    ASSERT_NE(a->Kit(), nullptr);
    EXPECT_EQ(a->Kit()->StageWidth(), 320u);
    EXPECT_EQ(loader->ListedRefCount("Menu"), 4);
    EXPECT_EQ(movies::MovieLoader::NormaliseName("dir/name."), fStringA("name"));
    EXPECT_EQ(movies::MovieLoader::NormaliseName("a.b.c"), fStringA("a.b"));

    // A damaged and a missing file stay listed without a kit definition and load only once.
    for (const char* name : {"Broken", "Missing"})
    {
        movies::MovieDefinition* f1 = loader->FindOrLoad(name, 0);
        movies::MovieDefinition* f2 = loader->FindOrLoad(name, 0);
        EXPECT_EQ(f1, f2);
        EXPECT_EQ(f1->Kit(), nullptr);
        loader->Release(f1);
        loader->Release(f2);
    }
    EXPECT_EQ(loader->Kit()->LoadCount(), 3u);
    EXPECT_EQ(loader->Kit()->FailedLoadCount(), 2u);
    EXPECT_EQ(loader->DefinitionCount(), 3u);

    // After the list lets go, a held definition stays valid and a new request loads anew.
    loader->Release(b);
    loader->Release(c);
    loader->ReleaseDefinitions();
    EXPECT_EQ(loader->DefinitionCount(), 0u);
    EXPECT_EQ(a->Kit()->StageWidth(), 320u);
    EXPECT_EQ(loader->AddRefIfListed(a), nullptr);
    movies::MovieDefinition* d = loader->FindOrLoad("Menu", 0);
    EXPECT_NE(d, a);
    EXPECT_EQ(loader->Kit()->LoadCount(), 4u);
    loader->Release(a);
    loader->Release(d);
    delete loader;
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
}

TEST_F(MovieFilesTest, UnloadingAMovieDropsTheLoadersDefinition)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\n"}, {"Hud", "uimovie 1\n"}});
    movies::InterfaceStartDesc desc;
    desc.movieContext = root;
    desc.taskManagerEnabled = false;
    auto* loader = new movies::MovieLoader(desc);
    EXPECT_EQ(loader->TaskManager(), nullptr);
    int manager = 0;
    ASSERT_TRUE(movies::MovieResourceType::Get()->RegisterHandler(&manager, loader));
    loader->Release(loader->FindOrLoad("Menu", 0));
    movies::MovieDefinition* held = loader->FindOrLoad("Hud", 0);
    EXPECT_EQ(loader->ListedRefCount("Menu"), 1);
    EXPECT_EQ(loader->ListedRefCount("Hud"), 2);
    UnloadAll();
    // Menu, held only by the list, is gone; Hud survives with its holder's reference.
    EXPECT_EQ(loader->ListedRefCount("Menu"), 0);
    EXPECT_EQ(loader->ListedRefCount("Hud"), 1);
    // The list's reference went with the first drop: a second one takes nothing of the holder's.
    loader->DropDefinition("Hud");
    EXPECT_EQ(loader->ListedRefCount("Hud"), 1);
    loader->Release(held);
    EXPECT_EQ(loader->DefinitionCount(), 0u);
    movies::MovieResourceType::Get()->UnregisterHandler(&manager, loader);
    delete loader;
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
}

namespace
{
// Loads, looks up, releases and drops definitions of a few names in a fixed pseudo-random order.
void ChurnDefinitions(movies::MovieLoader& loader, uint32_t seed, uint32_t rounds)
{
    static const char* const kNames[] = {"ui/Menu.uimovie", "MENU", "Hud", "hud.uimovie", "Missing", "Options"};
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const char* name = kNames[(x >> 8) % 6];
        switch ((x >> 16) % 4)
        {
        case 0:
        case 1:
            loader.Release(loader.FindOrLoad(name, 0));
            break;
        case 2:
            loader.Release(loader.FindAndAddRef(name));
            break;
        default:
            loader.DropDefinition(name);
            break;
        }
    }
}

struct ChurnTask final : uikit::Task
{
    ChurnTask(movies::MovieLoader& l, uint32_t s, uint32_t r, std::atomic<uint32_t>& d)
        : uikit::Task(0x10000), loader(l), seed(s), rounds(r), done(d)
    {
    }
    void Execute() override
    {
        ChurnDefinitions(loader, seed, rounds);
        done.fetch_add(1);
    }
    movies::MovieLoader& loader;
    uint32_t seed, rounds;
    std::atomic<uint32_t>& done;
};

struct ChurnFiber
{
    movies::MovieLoader* loader;
    uint32_t seed, rounds;
};
}  // namespace

// The main thread's fibers, the render thread and the kit's loader threads load, look up, release
// and drop the same names at once; every count balances at the end.
TEST_F(MovieFilesTest, ConcurrentDefinitionUseFromFibersRenderAndLoaderThreadsBalances)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\n"}, {"Hud", "uimovie 1\n"}, {"Options", "uimovie 1\n"}});
#if defined(KESTRO_TSAN)
    constexpr uint32_t kRounds = 300;
#else
    constexpr uint32_t kRounds = 2000;
#endif
    RunAsMainTask(2, true, [&] {
        movies::InterfaceStartDesc desc;
        desc.movieContext = root;
        auto* loader = new movies::MovieLoader(desc);
        std::atomic<uint32_t> kitDone{0};
        for (uint32_t t = 0; t < 3; ++t)
            loader->TaskManager()->AddTask(new ChurnTask(*loader, 100 + t, kRounds, kitDone));
        ChurnFiber fibers[4];
        TaskRecord records[4];
        for (uint32_t i = 0; i < 4; ++i)
        {
            fibers[i] = {loader, i, kRounds};
            records[i].function = [](void* p) {
                auto* f = static_cast<ChurnFiber*>(p);
                ChurnDefinitions(*f->loader, f->seed, f->rounds);
            };
            records[i].userData = &fibers[i];
            // The last one runs on the render thread.
            records[i].flags = i == 3 ? kTaskAffinityRender : 0;
        }
        TaskCounter done;
        for (TaskRecord& r : records)
            TaskScheduler::Schedule(&r, &done);
        TaskScheduler::WaitForCounter(&done);
        while (kitDone.load() < 3)
            TaskScheduler::Yield();
        EXPECT_LE(loader->DefinitionCount(), 4u);
        for (const char* name : {"Menu", "Hud", "Missing", "Options"})
            EXPECT_LE(loader->ListedRefCount(name), 1) << name;
        loader->ReleaseDefinitions();
        EXPECT_EQ(loader->DefinitionCount(), 0u);
        delete loader;
    });
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
}

// Movies made from listed definitions hold them; a definition without a kit definition makes
// none, and a wrapper made after the list let go holds nothing.
TEST_F(MovieFilesTest, CreateMovieHoldsListedDefinitionsOnly)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\nstage 64 32\n"}});
    movies::InterfaceStartDesc desc;
    desc.movieContext = root;
    desc.taskManagerEnabled = false;
    auto* loader = new movies::MovieLoader(desc);
    movies::MovieDefinition* menu = loader->FindOrLoad("Menu", 0);
    movies::MovieDefinition* missing = loader->FindOrLoad("Missing", 0);
    EXPECT_EQ(loader->CreateMovie(missing, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr), nullptr);
    movies::MovieInstance* a = loader->CreateMovie(menu, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->MovieName(), "Menu");
    EXPECT_EQ(loader->ListedRefCount("Menu"), 3);
    loader->ReleaseDefinitions();
    movies::MovieInstance* b = loader->CreateMovie(menu, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Definition(), nullptr);
    delete b;
    delete a;
    loader->Release(menu);
    loader->Release(missing);
    delete loader;
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
    EXPECT_EQ(uikit::Movie::LiveCount(), 0);
}

namespace
{
// Holds every loader thread until opened (or until the manager shuts down). One gate a round:
// a thread of an earlier round may still be on its way out.
struct LoaderThreadGate
{
    std::atomic<uint32_t> started{0};
    std::atomic<bool> open{false};
};

struct BlockingLoaderTask final : uikit::Task
{
    explicit BlockingLoaderTask(LoaderThreadGate& g) : uikit::Task(0x10000), gate(g) {}
    void Execute() override
    {
        gate.started.fetch_add(1);
        while (!gate.open.load())
            sched_yield();
    }
    void OnAbandon() override { gate.open.store(true); }
    LoaderThreadGate& gate;
};

void OccupyLoaderThreads(movies::MovieLoader& loader, LoaderThreadGate& gate)
{
    const uint32_t n = loader.TaskManager()->WorkerCount();
    for (uint32_t i = 0; i < n; ++i)
        loader.TaskManager()->AddTask(new BlockingLoaderTask(gate));
    while (gate.started.load() < n)
        sched_yield();
}
}  // namespace

// Flag-64 loads run on the loader threads: the definition comes back loading, makes no movie
// until its task has filled it, a cancelled or failed load ends failed and stays listed, and the
// loader's end drops a queued load. Without a task manager the same flag loads at once.
TEST_F(MovieFilesTest, BackgroundLoadsFillTheirDefinitionsOnLoaderThreads)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\nstage 320 200\nframes 4\n"}, {"Hud", "uimovie 1\n"}, {"Options", "uimovie 1\n"}});
    movies::InterfaceStartDesc desc;
    desc.movieContext = root;
    auto* loader = new movies::MovieLoader(desc);
    LoaderThreadGate gates[3];
    OccupyLoaderThreads(*loader, gates[0]);
    movies::MovieDefinition* menu = loader->FindOrLoad("Menu", uikit::kLoadOnThread);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Kit(), nullptr);
    EXPECT_EQ(menu->Kit()->GetLoadState(), uikit::MovieDef::kLoadLoading);
    EXPECT_EQ(menu->Kit()->LoadedFrameCount(), 0u);
    EXPECT_EQ(loader->Kit()->BackgroundLoadCount(), 1u);
    EXPECT_EQ(loader->CreateMovie(menu, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(loader->FindOrLoad("ui/MENU.uimovie", uikit::kLoadOnThread), menu);
    loader->Release(menu);
    gates[0].open.store(true);
    EXPECT_TRUE(menu->Kit()->WaitForLoad());
    EXPECT_EQ(menu->Kit()->StageWidth(), 320u);
    EXPECT_EQ(menu->Kit()->LoadedFrameCount(), 4u);
    EXPECT_EQ(loader->Kit()->LoadCount(), 1u);
    movies::MovieInstance* movie = loader->CreateMovie(menu, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr);
    ASSERT_NE(movie, nullptr);
    delete movie;

    // A missing file fails on its thread and stays cached; a cancelled load fails unlogged.
    movies::MovieDefinition* missing = loader->FindOrLoad("Missing", uikit::kLoadOnThread);
    ASSERT_NE(missing->Kit(), nullptr);
    EXPECT_FALSE(missing->Kit()->WaitForLoad());
    EXPECT_EQ(loader->FindOrLoad("Missing", uikit::kLoadOnThread), missing);
    EXPECT_EQ(loader->Kit()->FailedLoadCount(), 1u);
    EXPECT_EQ(loader->CreateMovie(missing, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr), nullptr);
    loader->Release(missing);
    loader->Release(missing);
    OccupyLoaderThreads(*loader, gates[1]);
    movies::MovieDefinition* hud = loader->FindOrLoad("Hud", uikit::kLoadOnThread);
    hud->Kit()->CancelLoad();
    gates[1].open.store(true);
    EXPECT_FALSE(hud->Kit()->WaitForLoad());
    EXPECT_EQ(loader->Kit()->FailedLoadCount(), 1u);
    loader->DropDefinition("Hud");
    loader->Release(hud);

    // The loader ends with a load still queued behind busy threads: the load is dropped and
    // every definition goes.
    OccupyLoaderThreads(*loader, gates[2]);
    movies::MovieDefinition* queued = loader->FindOrLoad("Hud", uikit::kLoadOnThread);
    uikit::MovieDef* queuedKit = queued->Kit();
    queuedKit->AddRef();
    loader->Release(queued);
    loader->Release(menu);
    delete loader;
    EXPECT_EQ(queuedKit->GetLoadState(), uikit::MovieDef::kLoadFailed);
    queuedKit->Release();
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);

    desc.taskManagerEnabled = false;
    loader = new movies::MovieLoader(desc);
    movies::MovieDefinition* direct = loader->FindOrLoad("Options", uikit::kLoadOnThread);
    ASSERT_NE(direct->Kit(), nullptr);
    EXPECT_TRUE(direct->Kit()->IsLoaded());
    loader->Release(direct);
    delete loader;
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
}

// Threads off the task system load in the background, wait, cancel, drop and make movies of the
// same names at once, and the loader ends while loads are still in flight; loaded definitions
// read whole, and every definition and count balances.
TEST_F(MovieFilesTest, ConcurrentBackgroundLoadsBalanceAndEndWithTheLoader)
{
    LoadMovies("movies", {{"Menu", "uimovie 1\nstage 320 200\n"}, {"Hud", "uimovie 1\nstage 96 48\n"}});
#if defined(KESTRO_TSAN)
    constexpr uint32_t kRounds = 60;
#else
    constexpr uint32_t kRounds = 400;
#endif
    movies::InterfaceStartDesc desc;
    desc.movieContext = root;
    auto* loader = new movies::MovieLoader(desc);
    std::atomic<uint32_t> wrongContent{0};
    auto churn = [&](uint32_t seed) {
        static const char* const kNames[] = {"Menu", "hud.uimovie", "Missing"};
        static const uint32_t kWidths[] = {320, 96, 0};
        uint32_t x = seed * 2654435761u + 7;
        for (uint32_t i = 0; i < kRounds; ++i)
        {
            x = x * 1664525u + 1013904223u;
            const uint32_t n = (x >> 8) % 3;
            movies::MovieDefinition* d = loader->FindOrLoad(kNames[n], uikit::kLoadOnThread);
            switch ((x >> 16) % 5)
            {
            case 0:
            case 1:
                if (d->Kit()->WaitForLoad() && (n == 2 || d->Kit()->StageWidth() != kWidths[n]))
                    wrongContent.fetch_add(1);
                break;
            case 2:
                if (movies::MovieInstance* m =
                        loader->CreateMovie(d, nullptr, 64, 32, 0, 1, 1, true, false, nullptr, nullptr))
                    delete m;
                break;
            case 3:
                d->Kit()->CancelLoad();
                loader->DropDefinition(kNames[n]);
                break;
            default:
                loader->DropDefinition(kNames[n]);
                break;
            }
            loader->Release(d);
        }
    };
    std::thread threads[4];
    for (uint32_t t = 0; t < 4; ++t)
        threads[t] = std::thread(churn, t + 1);
    for (std::thread& t : threads)
        t.join();
    delete loader;
    EXPECT_EQ(wrongContent.load(), 0u);
    EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
}

namespace
{
struct FontGroupSpec
{
    std::string name;
    std::vector<std::string> libraries;
    std::vector<std::pair<std::string, std::string>> mappings;  // font name, target; style = index + 1
};

// A font group block as the resource system fixes it up: header, library name pointers,
// mapping entries, then the names, every pointer a fix-up within the block.
void AddFontGroup(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, uint32_t type, const FontGroupSpec& g)
{
    const uint32_t block = uint32_t(part.blocks.size());
    std::vector<uint8_t> bytes(32 + 8 * g.libraries.size() + 24 * g.mappings.size());
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    auto addText = [&](size_t slot, const std::string& text) {
        part.pointerFixups.push_back({block, uint32_t(slot), block, uint32_t(bytes.size())});
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    };
    const size_t names = 32, entries = 32 + 8 * g.libraries.size();
    if (!g.libraries.empty())
        part.pointerFixups.push_back({block, 0, block, uint32_t(names)});
    put32(8, uint32_t(g.libraries.size()));
    if (!g.mappings.empty())
        part.pointerFixups.push_back({block, 16, block, uint32_t(entries)});
    put32(24, uint32_t(g.mappings.size()));
    for (size_t i = 0; i < g.libraries.size(); ++i)
        addText(names + 8 * i, g.libraries[i]);
    for (size_t i = 0; i < g.mappings.size(); ++i)
    {
        const uint16_t style = uint16_t(i + 1);
        std::memcpy(bytes.data() + entries + 24 * i + 16, &style, 2);
        addText(entries + 24 * i, g.mappings[i].first);
        addText(entries + 24 * i + 8, g.mappings[i].second);
    }
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({g.name, type});
    part.links.push_back({entry, block, 0});
    part.blocks.push_back({bytes, 16, entry, {}});
}

class InterfaceFontsTest : public MovieFilesTest
{
protected:
    void SetUp() override
    {
        MovieFilesTest::SetUp();
        SymbolTable::CreateGlobal();
        groupType = new BlobType("UIFontGroupData", movies::InterfaceFonts::kFontGroupExtension);
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        // Font library movies with the packed DejaVu faces.
        for (const auto& [name, source] :
             {std::pair<const char*, const char*>{"Fonts_en", "uimovie 1\n"
                                                              "font \"DejaVu Sans\" file @dejavu/DejaVuSans.ttf\n"
                                                              "font \"DejaVu Sans Bold\" file @dejavu/DejaVuSans-Bold.ttf\n"},
              {"Fonts_extra", "uimovie 1\nfont \"Extra\" file @dejavu/DejaVuSans.ttf\n"}})
        {
            std::vector<uint8_t> file;
            std::string error;
            ASSERT_TRUE(ArchiveWriter::PackMovieSource(source, "", file, error)) << error;
            ArchiveWriter::AddMovieFile(desc, main, name, file);
        }
        const uint32_t type = ArchiveWriter::FindOrAddType(desc, {"Test", "UIFontGroupData", "uifontgroupdata", 1});
        AddFontGroup(desc, main, type, {"MainFonts", {"Fonts_en"}, {{"$Title", "DejaVu Sans Bold"}, {"$Body", "DejaVu Sans"}}});
        AddFontGroup(desc, main, type,
                     {"OtherFonts", {"Fonts_en", "Fonts_extra", "Missing"}, {{"$TITLE", "Extra"}, {"$Small", "Extra"}}});
        desc.parts.push_back(main);
        Write("fonts", desc);
        ResourceArchiveHandle* h = Load("fonts");
        ASSERT_NE(h, nullptr);
        handles.push_back(h);
        root->SetSlot(0, h);
        movies::InterfaceStartDesc start;
        start.movieContext = root;
        start.taskManagerEnabled = false;
        loader = new movies::MovieLoader(start);
    }
    void TearDown() override
    {
        delete loader;
        // The kit's font library let go of the faces it pinned.
        EXPECT_EQ(uikit::MovieDef::LiveCount(), 0);
        MovieFilesTest::TearDown();
        delete groupType;
        SymbolTable::ReleaseGlobal();
    }
    uikit::FontLibrary* KitFonts() const
    {
        return static_cast<uikit::FontLibrary*>(loader->Kit()->GetState(uikit::kStateFontLibrary));
    }
    void ExpectBothGroupsLoaded(movies::InterfaceFonts& fonts)
    {
        EXPECT_EQ(fonts.LibraryCount(), 2u);
        EXPECT_EQ(loader->Kit()->LoadCount(), 3u);  // Fonts_en once, Fonts_extra, Missing
        EXPECT_EQ(KitFonts()->FontCount(), 5u);     // Fonts_en's two faces twice, Extra once
        EXPECT_EQ(fonts.MappingCount(), 3u);
        EXPECT_STREQ(fonts.FindMapping("$title"), "DejaVu Sans Bold");
        EXPECT_STREQ(fonts.FindMapping("$Small"), "Extra");
        ASSERT_NE(loader->FontMap()->Find("$TITLE"), nullptr);
        EXPECT_STREQ(loader->FontMap()->Find("$TITLE")->target.CStr(), "DejaVu Sans Bold");
        EXPECT_EQ(loader->FontMap()->Find("$Body")->style, 2u);
    }

    BlobType* groupType = nullptr;
    movies::MovieLoader* loader = nullptr;
};
}  // namespace

// A library in both groups loads once (its faces go in twice), the first mapping of a name wins,
// a missing library is skipped, and releasing lets go of what nothing else holds.
TEST_F(InterfaceFontsTest, GroupsLoadLibrariesOnceAndKeepTheFirstMapping)
{
    auto* fonts = new movies::InterfaceFonts(loader);
    fonts->LoadFontGroups(root);
    ExpectBothGroupsLoaded(*fonts);
    movies::MovieDefinition* held = loader->FindAndAddRef("Fonts_en");
    ASSERT_EQ(held, fonts->FindLibrary("Fonts_en"));
    fonts->ReleaseFontLibraries();
    EXPECT_EQ(fonts->LibraryCount(), 0u);
    EXPECT_EQ(fonts->MappingCount(), 3u);
    EXPECT_EQ(loader->ListedRefCount("Fonts_en"), 2);  // the list and the holder
    EXPECT_EQ(loader->ListedRefCount("Fonts_extra"), 0);
    EXPECT_EQ(loader->DefinitionCount(), 2u);          // Fonts_en and the failed Missing
    loader->Release(held);
    delete fonts;
}

// Off the render thread the groups load later, in order, on it; on it they load before the call
// returns.
TEST_F(InterfaceFontsTest, GroupsLoadOnTheRenderThread)
{
    RunAsMainTask(2, true, [&] {
        movies::InterfaceFonts fonts(loader);
        fonts.LoadFontGroups(root);
        // The render queue is first in, first out: a task queued after the groups runs after them.
        TaskRecord after;
        after.function = [](void*) {};
        after.flags = kTaskAffinityRender;
        TaskCounter done;
        TaskScheduler::Schedule(&after, &done);
        TaskScheduler::WaitForCounter(&done);
        ExpectBothGroupsLoaded(fonts);

        struct OnRender
        {
            movies::InterfaceFonts* fonts;
            ResourceProvider* context;
            uint32_t libraries;
        } onRender{&fonts, root, 0};
        TaskRecord again;
        again.userData = &onRender;
        again.flags = kTaskAffinityRender;
        again.function = [](void* p) {
            auto* r = static_cast<OnRender*>(p);
            r->fonts->LoadFontGroups(r->context);
            r->libraries = r->fonts->LibraryCount();
        };
        // Fonts_en, still held, is found in the list again; Fonts_extra left it and its file's
        // bytes were taken by the first read, so it does not load a second time.
        movies::MovieDefinition* held = loader->FindAndAddRef("Fonts_en");
        TaskCounter doneAgain;
        TaskScheduler::Schedule(&again, &doneAgain);
        TaskScheduler::WaitForCounter(&doneAgain);
        EXPECT_EQ(onRender.libraries, 1u);
        EXPECT_EQ(fonts.FindLibrary("Fonts_en"), held);
        fonts.ReleaseFontLibraries();
        loader->Release(held);
    });
}
