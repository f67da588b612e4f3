// The park part of park saves through the save system: a park saved and loaded back compares
// equal, also a game world's park saved through the save manager with no target named (the
// current world's); format 1 loads too, format 3 is not handled and touches nothing; a save with no world
// is no success; a crafted save that inflates past the bound is refused.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Save/ParkDataSaveHandler.h"
#include "Src/Game/Save/SaveManager.h"
#include "core/tasks/TaskTestSupport.h"
#include "data/save/SaveSystemFixture.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A world client with three values to carry through a save. The defaults double as the expected
// data: a freshly made ParkClient is what a loaded one is compared with.
class ParkClient final : public Serialisation::WorldSerialisationClient
{
public:
    void Save(Serialisation::Writer& w) override
    {
        w.WriteStringRef(fStringA(name.c_str()));
        w.WriteInt(money);
        w.WriteFloat(rating);
    }
    bool AcceptsOlderVersion(uint32_t) override { return false; }
    void Load(Serialisation::Reader& r, uint32_t) override
    {
        // Reads must follow the order of the writes in Save: name, money, rating.
        fStringA text;
        r.ReadStringRef(text);
        // Building a std::string from a null pointer is undefined, so a text without characters
        // becomes an empty name.
        name = text.CStr() ? text.CStr() : "";
        money = r.ReadInt();
        rating = r.ReadFloat();
    }
    void Set(const char* n, int32_t m, float r)
    {
        name = n;
        money = m;
        rating = r;
    }
    // The rating is compared exactly: it is stored and read back without arithmetic, so no
    // tolerance is needed.
    bool Same(const ParkClient& o) const { return name == o.name && money == o.money && rating == o.rating; }
    std::string name = "Quill Gardens";
    int32_t money = 250000;
    float rating = 0.75f;
};

struct ParkWorld
{
    ParkClient park;
    Serialisation::WorldSerialisation world;
    // Members are built in the order they are declared, so the world exists before requests takes
    // its address.
    Serialisation::WorldSaveRequests requests{&world, nullptr, nullptr};
    ParkWorld()
    {
        world.Initialise(nullptr, nullptr, "Park");
        world.RegisterClient("SaveProbe", 1, &park);
    }
};

// A stream that takes nothing.
class RefusingStream final : public fBinaryStream
{
public:
    bool CanWrite() const override { return true; }
    // The stream says it can be written but reports 0 bytes taken, so a writer notices the failure
    // only by checking the count.
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t Read(void*, uint64_t) override { return 0; }
    bool AtEnd() override { return true; }
};

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& plain)
{
    fMemoryStream out;
    {
        fZlibStream deflate(&out, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        deflate.Write(plain.data(), plain.size());
        // The stream is finished and destroyed inside this scope, so the compressed data is
        // complete before the bytes are copied out of out.
        deflate.Finish();
    }
    return std::vector<uint8_t>(out.GetConstData(), out.GetConstData() + out.GetSize());
}
// The save system's fixture, under a suite name of this program's own.
class ParkSaveThroughSaveSystem : public SaveSystemTest
{
};
} // namespace

TEST_F(ParkSaveThroughSaveSystem, AParkSavedThroughTheParkTypeLoadsBackEqual)
{
    ParkWorld saved;
    ParkDataSaveHandler handler;
    system->RegisterHandler(2, &handler);
    system->SetTargetWorldSerialisation(&saved.requests);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.customName = fStringA("Quill");
    const Finished done = Run(save);
    ASSERT_TRUE(done.ok) << done.error;

    ParkClient original;
    // The live park is overwritten after saving, so the comparison at the end can succeed only if
    // the load restored the values.
    saved.park.Set("", -1, 0.0f);
    const Finished loaded = Run(Request(SaveRequestType::Load, 2, listener.lastDescriptor));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // Loading through the save system only leaves the bytes with the world's requests. The park
    // itself changes in the next step, LoadFromSavesystemBuffer.
    ASSERT_TRUE(saved.requests.HasSavesystemBuffer());
    ASSERT_TRUE(saved.requests.LoadFromSavesystemBuffer());
    EXPECT_TRUE(saved.park.Same(original));
}

TEST(ParkDataSaveHandler, FormatsOneAndTwoLoadAndOthersAreNotHandled)
{
    ParkWorld source;
    fMemoryStream plain;
    {
        Serialisation::BinaryWriter writer(&plain);
        source.world.WriteWorld(writer);
    }
    // The bare world bytes serve as format 1, and the same bytes deflated as format 2.
    const std::vector<uint8_t> bytes(plain.GetConstData(), plain.GetConstData() + plain.GetSize());
    const std::vector<uint8_t> compressed = Deflated(bytes);
    SaveSystemRequest request;

    struct Case
    {
        uint32_t format;
        const std::vector<uint8_t>* data;
        // Status 0 means loaded and 1 means the format is not handled. Formats 3 and 0 are given
        // data that loads under 2 and 1, so only the format number can be the reason for turning
        // them away.
        int32_t status;
    } cases[] = {{1, &bytes, 0}, {2, &compressed, 0}, {3, &compressed, 1}, {0, &bytes, 1}};
    for (const Case& c : cases)
    {
        ParkWorld target;
        target.park.Set("", 0, 0.0f);
        ParkDataSaveHandler handler;
        handler.SetTargetWorldSerialisation(&target.requests);
        fMemoryStream stream(c.data->data(), c.data->size());
        EXPECT_EQ(handler.Load(nullptr, request, c.format, stream), c.status) << c.format;
        EXPECT_EQ(target.requests.HasSavesystemBuffer(), c.status == 0) << c.format;
        if (c.status == 0)
        {
            ASSERT_TRUE(target.requests.LoadFromSavesystemBuffer());
            EXPECT_TRUE(target.park.Same(source.park)) << c.format;
        }
    }
}

TEST(ParkDataSaveHandler, ASaveWithoutAWorldOrAStreamIsNoSuccess)
{
    SaveSystemRequest request;
    ParkDataSaveHandler handler;
    fMemoryStream out;
    EXPECT_FALSE(handler.Save(nullptr, request, out));
    // Without a world the handler must fail before it writes anything, leaving no partial save
    // behind.
    EXPECT_EQ(out.GetSize(), 0u);

    ParkWorld park;
    handler.SetTargetWorldSerialisation(&park.requests);
    RefusingStream refusing;
    EXPECT_FALSE(handler.Save(nullptr, request, refusing));
    // Same handler and same world as the line above, so the failure there came from the stream
    // alone.
    EXPECT_TRUE(handler.Save(nullptr, request, out));
    EXPECT_GT(out.GetSize(), 0u);
    // Without a target a load cannot place its bytes.
    ParkDataSaveHandler unset;
    fMemoryStream in(out.GetConstData(), out.GetSize());
    // The bytes are a good save and format 2 is handled, so the result is 2, a failed load, and
    // not 1, which stands for a format that is not handled.
    EXPECT_EQ(unset.Load(nullptr, request, 2, in), 2);
}

TEST(ParkDataSaveHandler, ASaveThatInflatesPastTheBoundIsRefused)
{
    // 256 << 20 is 268,435,456 bytes, or 256 MiB.
    EXPECT_EQ(ParkDataSaveHandler::kMaxInflatedSize, 256ull << 20);
    // World files share the bound.
    EXPECT_EQ(ParkDataSaveHandler::kMaxInflatedSize, Serialisation::kMaxInflatedWorldSize);
    // A limit of 65,536 bytes lets the test cross the bound without inflating 256 MiB.
    constexpr uint64_t kLimit = 64 * 1024;
    SaveSystemRequest request;
    struct Case
    {
        uint64_t size;
        int32_t status;
    } cases[] = {{kLimit, 0}, {kLimit + 1, 2}, {kLimit * 64, 2}};
    for (const Case& c : cases)
    {
        // Zeros deflate to very little, so the compressed size gives no hint of the inflated one.
        // Load does not parse the world data, which is why a block of zeros is accepted when it
        // fits.
        const std::vector<uint8_t> bomb = Deflated(std::vector<uint8_t>(c.size, 0));
        ParkWorld target;
        ParkDataSaveHandler handler;
        handler.SetInflateLimit(kLimit);
        handler.SetTargetWorldSerialisation(&target.requests);
        fMemoryStream stream(bomb.data(), bomb.size());
        EXPECT_EQ(handler.Load(nullptr, request, 2, stream), c.status) << c.size;
        EXPECT_EQ(target.requests.HasSavesystemBuffer(), c.status == 0) << c.size;
        // The same bound holds for plain saves.
        std::vector<uint8_t> plain(c.size, 0);
        fMemoryStream raw(plain.data(), plain.size());
        ParkWorld rawTarget;
        // A second target takes the plain load, so the buffer left by the compressed one stays out
        // of it.
        handler.SetTargetWorldSerialisation(&rawTarget.requests);
        EXPECT_EQ(handler.Load(nullptr, request, 1, raw), c.status) << c.size;
    }
}

TEST(ParkDataSaveHandler, AGameWorldSavedThroughTheSaveManagersParkTypeLoadsBackEqual)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kestro_parksaves_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string native = folder;
    ASSERT_EQ(mkdir((native + "/User").c_str(), 0755), 0);
    TempMountConfig mounts(native);
    fFileIO::Initialise(&mounts);
    // A failed ASSERT inside the lambda returns from the lambda only, so the file system shutdown
    // and the removal of the folder below still run.
    RunAsMainTask(2, false, [] {
        ParkClient park;
        GameWorldApp game;
        auto world = game.Make("Park");
        world->GetSerialisation()->RegisterClient("SaveProbe", 1, &park);
        TestUser user;
        TestApplication app;
        app.current = &user;
        SaveManager manager(nullptr, nullptr);
        // The park is the current world's: the save system names no target.
        manager.SetCurrentWorldSource([](void* w) { return static_cast<World*>(w)->GetSaveRequests(); }, world.get());
        manager.Init(&app);
        ASSERT_NE(app.players, nullptr);
        // The user is announced only after Init, since that is when the save system registers the
        // listener checked above.
        app.players->OnUserAdded(&user);
        SaveRecordingListener listener;
        SaveSystem* saves = manager.GetSaveSystem();
        saves->AddListener(&listener);
        // Makes one request and advances the manager for up to 50 frames of 0.1 s, 5 seconds of
        // game time, until the operation is reported.
        auto run = [&](SaveRequestType kind, const SaveDescHandle& descriptor) {
            SaveSystem::Request request = saves->NewRequest();
            request.kind = kind;
            request.saveType = saves->FindSaveType("park");
            request.customName = fStringA("Quill");
            request.descriptor = descriptor;
            int32_t id = 0;
            if (saves->RequestOperation(request, id) != SaveSystem::None)
                return false;
            for (int frame = 0; frame < 50; ++frame)
            {
                // The listener keeps earlier results as well, so the load must be matched by id or
                // it would pick up the save's outcome.
                for (const Finished& f : listener.finished)
                    if (f.id == id)
                        return f.ok;
                manager.Advance(0.1f);
            }
            return false;
        };
        ASSERT_TRUE(run(SaveRequestType::Save, SaveDescHandle()));
        const ParkClient original;
        park.Set("", -1, 0.0f);
        ASSERT_TRUE(run(SaveRequestType::Load, listener.lastDescriptor));
        ASSERT_TRUE(world->GetSaveRequests()->HasSavesystemBuffer());
        ASSERT_TRUE(world->GetSaveRequests()->LoadFromSavesystemBuffer());
        EXPECT_TRUE(park.Same(original));
        saves->RemoveListener(&listener);
        manager.Shutdown();
        // The world holds a pointer to park, so the client is taken out while both still exist.
        world->GetSerialisation()->UnregisterClient("SaveProbe");
    });
    fFileIO::Shutdown();
    ASSERT_EQ(system(("rm -rf '" + native + "'").c_str()), 0);
}

// A compressed park save that is cut short or whose data is not DEFLATE loads nothing: status 2
// and no buffer for the world.
TEST(ParkDataSaveHandler, ATruncatedOrCorruptCompressedSaveIsRefused)
{
    ParkWorld source;
    fMemoryStream plain;
    {
        Serialisation::BinaryWriter writer(&plain);
        source.world.WriteWorld(writer);
    }
    const std::vector<uint8_t> compressed =
        Deflated(std::vector<uint8_t>(plain.GetConstData(), plain.GetConstData() + plain.GetSize()));
    // Makes sure that the cut copies below still hold data and are not just empty input.
    ASSERT_GT(compressed.size(), 8u);
    std::vector<uint8_t> half(compressed.begin(), compressed.begin() + long(compressed.size() / 2));
    // Only the last byte is missing, so nearly everything inflates; the load must still notice
    // that the stream never reached its end.
    std::vector<uint8_t> noEnd(compressed.begin(), compressed.end() - 1);
    std::vector<uint8_t> reservedBlock = compressed;
    // 0x07 is 111 in binary: the lowest bit marks the final block and the next two give type 3,
    // which DEFLATE does not define.
    reservedBlock[0] = 0x07;  // final block of the reserved type 3
    SaveSystemRequest request;
    for (const std::vector<uint8_t>* data : {&half, &noEnd, &reservedBlock})
    {
        ParkWorld target;
        ParkDataSaveHandler handler;
        handler.SetTargetWorldSerialisation(&target.requests);
        fMemoryStream stream(data->data(), data->size());
        EXPECT_EQ(handler.Load(nullptr, request, 2, stream), 2) << data->size();
        // The cut copies may inflate in part before they fail, and none of that may reach the
        // world.
        EXPECT_FALSE(target.requests.HasSavesystemBuffer()) << data->size();
    }
}
