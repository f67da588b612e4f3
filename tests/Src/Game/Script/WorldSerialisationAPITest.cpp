// api.worldserialisation: Lua save clients round-tripping tables with entity references through a
// real file by request and poll, the registration and entity-id errors, native clients of the
// same name left alone, paths kept inside the save roots, and the save function run once per
// save.
#include "Src/Game/Script/WorldSerialisationAPI.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/log/fLogHook.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

using Game::LuaScript::API::IsScriptWorldFilePathAllowed;
using Game::LuaScript::API::LuaWorldSerialisationClient;

namespace
{
// Each test gets its own temporary directory, mounted as the \UserSaveGames root, so that the
// saves a script asks for pass through the real file layer. SetUp and TearDown mirror each other,
// and m_mounted records how far SetUp came.
class WorldSerialisationScript : public ParkScriptWorld
{
protected:
    void SetUp() override
    {
        ParkScriptWorld::SetUp();
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kestro_scriptsaves_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        // The program's file layer may be up already: the saves root is mounted on whichever is.
        fFileIO::Initialise(nullptr);
        // A successful Mount leaves the device to the file system, and TearDown then takes it away
        // by its root name. Only when Mount refuses it does the test still have to delete it.
        auto* device = new fWin32FileDevice(fStringA("\\UserSaveGames"), fStringA(m_root.c_str()), 0);
        m_mounted = fFileSystem::Get()->Mount(device);
        if (!m_mounted)
            delete device;
        // Asserted after the delete, because a failed ASSERT returns from SetUp at once and would
        // leave the refused device behind.
        ASSERT_TRUE(m_mounted);
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, so the flag keeps it from
        // unmounting a root that was never mounted.
        if (m_mounted)
            fFileSystem::Get()->Unmount(fStringA("\\UserSaveGames"));
        fFileIO::Shutdown();
        // The folder goes last of the file steps, once no mounted device refers to it.
        std::filesystem::remove_all(m_root);
        ParkScriptWorld::TearDown();
    }
    // Every file under the temporary folders.
    size_t FileCount() const
    {
        // Folders are walked but not counted, so an empty subfolder still gives 0.
        size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_root))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // The save the script asked for, carried out as the world's frame task does.
    static void RunPendingSave(GameWorld& world) { world.GetSaveRequests()->DoPendingSaveRequests(); }

    std::string m_root;
    bool m_mounted = false;
};
} // namespace

// A request only queues the save: the script sees false from its poll until RunPendingSave has
// carried it out. The script's names are globals because every Run is a separate chunk, and locals
// of the first would be gone in the second.
TEST_F(WorldSerialisationScript, ALuaClientRoundTripsATableWithEntitiesThroughAFileSavedByRequestAndPoll)
{
    WithPark([&](GameWorld& world) {
        // "Rides" returns a new counter and a text of its length on every call: a second run per
        // save would change its size between the counting and the writing pass and corrupt "Zoo".
        ASSERT_EQ(Run("ws = apis.worldserialisation\n"
                      "saves, loaded = 0, {}\n"
                      "ws:RegisterWorldSerialisationClient('Rides', 3,\n"
                      "  function(t) saves = saves + 1; t.count = saves; t.text = string.rep('x', saves * 40)\n"
                      "    t.ride = ws:SaveEntityID(4242); t.none = ws:SaveEntityID() end,\n"
                      "  function(t, v) loaded.rides = t; loaded.rideVersion = v\n"
                      "    loaded.entity = ws:LoadEntityID(t.ride); loaded.far = ws:LoadEntityID(100000); return true end)\n"
                      "ws:RegisterWorldSerialisationClient('Zoo', 1,\n"
                      "  function(t) t.animals = { 'owl', 'yak' }; t.keeper = ws:SaveEntityID(4242) end,\n"
                      "  function(t, v) loaded.zoo = t; loaded.keeper = ws:LoadEntityID(t.keeper); return true end)\n"
                      "ws:RegisterWorldSerialisationClient('Quiet', 1, function(t) end,\n"
                      "  function(t) loaded.quiet = t; return true end)\n"
                      "ws:RequestSaveWorldToFile('\\\\UserSaveGames\\\\park.sav')\n"
                      "assert(ws:HasSaveWorldToFileCompleted() == false)"),
                  "");
        // This save raises the counter from 0 to 1, so "Rides" stores a count of 1 and a text of 1
        // * 40 = 40 characters, which the next chunk expects back.
        RunPendingSave(world);
        // Saving no entity gives the id 0, and so does loading the number 100000, which this save
        // never handed out. Entity 4242 comes back under a new id, and both clients that saved it
        // must receive the same one. "Quiet" left its table empty, so its load function is not
        // called and loaded.quiet stays nil.
        EXPECT_EQ(Run("local done, ok, err = ws:HasSaveWorldToFileCompleted()\n"
                      "assert(done == true and ok == true and err == '', tostring(err))\n"
                      "assert(ws:HasSaveWorldToFileCompleted() == false, 'the completion is taken once')\n"
                      "assert(saves == 1, 'the save function runs once per save: ' .. saves)\n"
                      "assert(ws:DoesFileExist('\\\\UserSaveGames\\\\park.sav'))\n"
                      "assert(ws:LoadWorldFromFile('\\\\UserSaveGames\\\\park.sav'))\n"
                      "assert(loaded.rides.count == 1 and #loaded.rides.text == 40 and loaded.rideVersion == 3)\n"
                      "assert(loaded.rides.none == 0 and loaded.far == 0)\n"
                      "assert(math.type(loaded.entity) == 'integer' and loaded.entity ~= 0 and loaded.entity ~= 4242)\n"
                      "assert(loaded.keeper == loaded.entity, 'one saved entity, one new id')\n"
                      "assert(loaded.zoo.animals[1] == 'owl' and loaded.zoo.animals[2] == 'yak')\n"
                      "assert(loaded.quiet == nil, 'a client that saved nothing has no data to load')"),
                  "");
        // A second save runs the function once more and still loads back intact.
        ASSERT_EQ(Run("ws:RequestSaveWorldToFile('\\\\UserSaveGames\\\\park.sav')"), "");
        // The same path is written again. The counter goes from 1 to 2 and the text to 2 * 40 = 80
        // characters, so a load that still found the first file would fail the checks below.
        RunPendingSave(world);
        // select(2, ...) picks the success flag out of the three results. The globals are cleared
        // at the end so that the script state no longer holds the API object and the loaded
        // tables.
        EXPECT_EQ(Run("assert(select(2, ws:HasSaveWorldToFileCompleted()) == true)\n"
                      "assert(saves == 2)\n"
                      "assert(ws:LoadWorldFromFile('\\\\UserSaveGames\\\\park.sav'))\n"
                      "assert(loaded.rides.count == 2 and #loaded.rides.text == 80 and loaded.zoo.animals[2] == 'yak')\n"
                      "ws, saves, loaded = nil, nil, nil"),
                  "");
    });
}

TEST_F(WorldSerialisationScript, RegistrationAndEntityIDErrorsAreRaisedWithTheirTexts)
{
    // "Rides" is registered first because the duplicate case below needs a name that is already
    // taken.
    WithPark([&](GameWorld&) {
        ASSERT_EQ(Run("ws = apis.worldserialisation\n"
                      "ws:RegisterWorldSerialisationClient('Rides', 1, function() end, function() return true end)"),
                  "");
        // Run returns the text of the raised error, or an empty string on success. The duplicate
        // is refused by its name alone, although its version is 2 instead of 1. The two entity
        // calls fail because no save or load is in progress, whatever id they are given.
        const struct
        {
            const char* call;
            const char* text;
        } cases[] = {
            {"ws:RegisterWorldSerialisationClient('Rides', 2, function() end, function() end)",
             "RegisterWorldSerialisationClient(Rides, ...) ID already registered"},
            {"ws:UnregisterWorldSerialisationClient('Shops')", "RegisterWorldSerialisationClient(Shops, ...) ID not registered"},
            {"ws:SaveEntityID(5)", "SaveEntityID() cannot be called at this point, only during the save of world."},
            {"ws:LoadEntityID(1)", "LoadEntityID() cannot be called at this point, only during the load of a saved world."},
        };
        // The bare texts, without the calling script's position.
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.call), c.text) << c.call;
        // Unregistering succeeds only if the refused duplicate left the first registration in
        // place, and registering again shows that the name is free afterwards.
        EXPECT_EQ(Run("ws:UnregisterWorldSerialisationClient('Rides')\n"
                      "ws:RegisterWorldSerialisationClient('Rides', 1, function() end, function() return true end)\n"
                      "ws = nil"),
                  "");
    });
}

TEST_F(WorldSerialisationScript, UnregisteringALuaClientNamedLikeANativeOneLeavesTheNativeClientSaving)
{
    WithPark([&](GameWorld& world) {
        Serialisation::WorldSerialisation* registry = world.GetSerialisation();
        // The pointer is kept so that the later lookup can show it is the very same client, not
        // another one under the same name.
        Serialisation::WorldSerialisationClient* native = registry->FindClient(ParkOpenForGuestsState::kSaveClientName);
        ASSERT_NE(native, nullptr);
        // The Lua client deliberately takes the name the native one uses, and both calls must pass
        // without an error. The park is closed before the save is requested, so the file has to
        // carry the value false.
        EXPECT_EQ(Run("local ws = apis.worldserialisation\n"
                      "ws:RegisterWorldSerialisationClient('ParkOpenForGuests', 1, function(t) t.x = 1 end, function() return true end)\n"
                      "ws:UnregisterWorldSerialisationClient('ParkOpenForGuests')\n"
                      "apis.park:SetParkOpenForGuests(false)\n"
                      "ws:RequestSaveWorldToFile('\\\\UserSaveGames\\\\open.sav')"),
                  "");
        EXPECT_EQ(registry->FindClient(ParkOpenForGuestsState::kSaveClientName), native);
        RunPendingSave(world);
        // The flag is set to the opposite of what was saved. Finding it false after the load can
        // then only be the work of the native client's data.
        world.GetParkOpenForGuests()->SetOpen(true);
        EXPECT_EQ(Run("local ws = apis.worldserialisation\n"
                      "assert(select(2, ws:HasSaveWorldToFileCompleted()) == true)\n"
                      "assert(ws:LoadWorldFromFile('\\\\UserSaveGames\\\\open.sav'))"),
                  "");
        EXPECT_FALSE(world.GetParkOpenForGuests()->IsOpen()) << "the native client's flag was saved and loaded";
    });
}

TEST_F(WorldSerialisationScript, PathsOutsideTheSaveRootsAreRefusedAndWriteNothing)
{
    // Reading and writing are judged separately. The root matches in any case and with either
    // slash, but it has to be a whole path element, so \UserSaveGamesX is refused. A ".." element
    // is refused wherever it stands, as are absolute paths, other roots, a root with no file name
    // and the empty path.
    const struct
    {
        const char* path;
        bool read, write;
    } cases[] = {
        {"\\UserSaveGames\\park.sav", true, true},
        {"\\usersavegames/sub/park.sav", true, true},
        {"park.sav", true, false},  // the content's, read only
        {"\\UserSaveGames\\..\\park.sav", false, false},
        {"\\UserSaveGames/../../park.sav", false, false},
        {"..\\park.sav", false, false},
        {"saves/../../etc/passwd", false, false},
        {"/tmp/park.sav", false, false},
        {"C:\\park.sav", false, false},
        {"\\Docs\\park.sav", false, false},
        {"\\UserSaveGamesX\\park.sav", false, false},
        {"\\UserSaveGames\\", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
    {
        // The second argument asks about writing: false gives the verdict for reading, true the
        // one for saving.
        EXPECT_EQ(IsScriptWorldFilePathAllowed(c.path, false), c.read) << c.path;
        EXPECT_EQ(IsScriptWorldFilePathAllowed(c.path, true), c.write) << c.path;
    }

    WithPark([&](GameWorld& world) {
        // These texts are unescaped twice, first by C++ and then by the Lua literal they are
        // pasted into, so four backslashes here reach the API as one. "content.sav" may be read,
        // but it is refused as a save target.
        for (const char* path : {"\\\\UserSaveGames\\\\..\\\\escape.sav", "/tmp/escape.sav", "..\\\\escape.sav",
                                 "\\\\Docs\\\\escape.sav", "content.sav"})
        {
            const std::string code = std::string("local ws = apis.worldserialisation\n"
                                                 "ws:RequestSaveWorldToFile('") + path + "')";
            // A refused path raises no script error. The sign of the refusal is that no save is
            // pending.
            EXPECT_EQ(Run(code.c_str()), "");
            EXPECT_FALSE(world.GetSaveRequests()->IsSavePending()) << path;
            // The frame step runs all the same, to show that it writes nothing when no request was
            // accepted.
            RunPendingSave(world);
        }
        // No refused request leaves a completion to poll. Loading and the existence test answer
        // false for paths outside the roots, and a request without a path is ignored in the same
        // quiet way.
        EXPECT_EQ(Run("local ws = apis.worldserialisation\n"
                      "assert(ws:HasSaveWorldToFileCompleted() == false)\n"
                      "assert(ws:LoadWorldFromFile('../saves/x.sav') == false)\n"
                      "assert(ws:DoesFileExist('/etc/hostname') == false)\n"
                      "ws:RequestSaveWorldToFile()\n"),
                  "");
        EXPECT_FALSE(world.GetSaveRequests()->IsSavePending());
        // Checked once at the end, so it covers all the attempts above together.
        EXPECT_EQ(FileCount(), 0u);
    });
}

TEST_F(WorldSerialisationScript, AClientThatSavedNothingLoadsAnEmptyTableAndAFailingOneCountsAsEmpty)
{
    WithPark([&](GameWorld&) {
        // Each call of the load function appends a pair to got: whether its table was empty, and
        // the version it was given. The failing save function fills a key before it raises its
        // error, so there is a half-filled table to throw away.
        ASSERT_EQ(Run("got = {}\n"
                      "quiet = function(t) end\n"
                      "failing = function(t) t.half = 1; error('no rides') end\n"
                      "load = function(t, v) got[#got + 1] = { next(t) == nil, v } return true end"),
                  "");
        // Each text serves both as the name of the Lua global to fetch and as the client's name.
        for (const char* saveFunction : {"quiet", "failing"})
        {
            LuaWorldSerialisationClient* client = nullptr;
            {
                // Each global is pushed and popped into its reference before the next is pushed,
                // so the Lua stack ends as it began.
                lua_getglobal(L, saveFunction);
                LuaRef save;
                LuaRef::Pop(save, L);
                lua_getglobal(L, "load");
                LuaRef load;
                LuaRef::Pop(load, L);
                // The empty reference stands where a version check could be given, which is why
                // the older version 0 is accepted below.
                client = new LuaWorldSerialisationClient(fStringA(saveFunction), save, load, LuaRef(), false);
            }
            Serialisation::SizeCountingWriter counter;
            client->Save(counter);
            // Zero bytes for "failing" shows that the key t.half, set before the error, is dropped
            // and not written.
            EXPECT_EQ(counter.GetByteCount(), 0u) << saveFunction;
            EXPECT_TRUE(client->AcceptsOlderVersion(0)) << "no version check accepts every older version";
            // A reader over no bytes matches what the client has just saved. The load function
            // must still run, with an empty table and the version 4 passed on.
            Serialisation::BinaryReader reader(nullptr, 0);
            client->Load(reader, 4);
            // The client was never registered, so the test owns it. It goes while the Lua state
            // its functions live in still exists.
            delete client;
        }
        EXPECT_EQ(Run("assert(#got == 2 and got[1][1] and got[1][2] == 4 and got[2][1])\n"
                      "got, quiet, failing, load = nil, nil, nil, nil"),
                  "");
    });
}

namespace
{
// The log hook is a plain function pointer with no context argument, so the lines it keeps have to
// go into a global.
std::vector<std::string> g_serialisationErrors;

// Other messages are passed over, because the test below expects exactly one kept line per load.
void KeepSerialisationError(fLogLevel level, const char* line)
{
    if (level == fLogLevel_Error && std::strstr(line, "WorldSerialisation"))
        g_serialisationErrors.emplace_back(line);
}
} // namespace

TEST_F(WorldSerialisationScript, AWorldSavedAfterItsScriptSetWasDestroyedNoLongerCallsItsClients)
{
    WithPark([&](GameWorld& world) {
        ASSERT_EQ(Run("apis.worldserialisation:RegisterWorldSerialisationClient('Rides', 1,\n"
                      "  function(t) t.n = 1 end, function() return true end)"),
                  "");
        // The registry is the world's and is still used after the script set is gone, so a client
        // left in it would lead to a dead script function.
        Serialisation::WorldSerialisation* registry = world.GetSerialisation();
        ASSERT_NE(registry->FindClient("Rides"), nullptr);
        QueuedStep step;
        // This step takes the script set down, and the client's registration has to go with it.
        EXPECT_TRUE(world.UnloadShutDownManagers(step));
        EXPECT_EQ(registry->FindClient("Rides"), nullptr);
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        // Writing the world visits the registered clients. It must complete without "Rides" and
        // still produce output.
        registry->WriteWorld(writer);
        EXPECT_GT(stream.GetSize(), 0u);
    });
}

// A script client's block that does not read whole (cut short) is staged as a failure: its load
// function never sees a half-filled table.
TEST_F(WorldSerialisationScript, AScriptClientsDamagedBlockNeverReachesItsLoadFunction)
{
    WithPark([&](GameWorld&) {
        // Three names and a text of 300 characters make the block long enough that all the cuts
        // below fall inside it.
        ASSERT_EQ(Run("calls = 0\n"
                      "save = function(t) t.rides = { 'wheel', 'coaster', 'carousel' }; t.text = string.rep('y', 300) end\n"
                      "load = function(t, v) calls = calls + 1 return true end"),
                  "");
        lua_getglobal(L, "save");
        LuaRef save;
        LuaRef::Pop(save, L);
        lua_getglobal(L, "load");
        LuaRef load;
        LuaRef::Pop(load, L);
        auto* client = new LuaWorldSerialisationClient(fStringA("Rides"), save, load, LuaRef(), false);
        fMemoryStream stream;
        {
            // The counting pass comes before the writing pass, as in a world save. The count
            // itself is not needed here.
            Serialisation::SizeCountingWriter counter;
            client->Save(counter);
            Serialisation::BinaryWriter writer(&stream);
            client->Save(writer);
        }
        // The readers below work straight on the stream's memory, so the stream must outlive them
        // and must not be written to again.
        const auto* bytes = static_cast<const uint8_t*>(stream.GetData());
        // Keeps the cut at 12 bytes a real one, and distinct from the cut at half the size.
        ASSERT_GT(stream.GetSize(), 100u);
        // Loaded without a staging first, the client logs one line naming itself.
        const fLogMessageHook previous = fLogSetMessageHook(&KeepSerialisationError);
        // The cuts are half the block, all but its last byte, and a short beginning. The one
        // missing byte shows that even a nearly complete block is refused.
        for (uint64_t size : {stream.GetSize() / 2, stream.GetSize() - 1, uint64_t(12)})
        {
            Serialisation::BinaryReader cut(bytes, size);
            EXPECT_FALSE(client->Stage(cut, 1)) << size;
            // Cleared after Stage, so that only what Load logs is counted.
            g_serialisationErrors.clear();
            // A fresh reader, because Stage may have moved the first one on from the start of the
            // block.
            Serialisation::BinaryReader again(bytes, size);
            client->Load(again, 1);
            ASSERT_EQ(g_serialisationErrors.size(), 1u) << size;
            EXPECT_NE(g_serialisationErrors[0].find("WorldSerialisation: client \"Rides\" has a damaged data block; its load is skipped"),
                      std::string::npos)
                << g_serialisationErrors[0];
        }
        // The hook is shared by the whole program, so the previous one goes back before other code
        // logs.
        fLogSetMessageHook(previous);
        EXPECT_EQ(Run("assert(calls == 0, 'the load function saw a damaged block')"), "");
        // The full block proves that the cuts alone caused the failures. Stage and Load get the
        // same reader with no rewind in between, and calls must go from 0 to exactly 1.
        Serialisation::BinaryReader whole(bytes, stream.GetSize());
        EXPECT_TRUE(client->Stage(whole, 1));
        client->Load(whole, 1);
        EXPECT_EQ(Run("assert(calls == 1)\n"
                      "calls, save, load = nil, nil, nil"),
                  "");
        delete client;
    });
}
