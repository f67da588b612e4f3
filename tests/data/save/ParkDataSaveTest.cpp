// A park saved through the save system by a world-data handler built as the game builds its
// "ParkData" handler: the world stream deflated into the part, inflated into the world's
// save-system buffer on load, and loaded from there when asked.
#include "SaveSystemFixture.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <gtest/gtest.h>

namespace
{
// Carries a world through the save system in two stages. Save writes the registered clients
// through a deflating stream into the part, and Load merely unpacks the part into the buffer of
// the target's save requests. The clients get their data when LoadFromSavesystemBuffer is called
// later. The target has to be set before a save or load reaches the handler.
class ParkDataHandler final : public SaveHandler
{
public:
    int64_t GetPreparedSize(const SaveSystemRequest&) override { return 0; }
    bool HasPreparedData(const SaveSystemRequest&) override { return false; }
    const char* GetName() override { return "ParkData"; }
    // The version stored with new saves. Load also accepts 1, whose data it takes as it stands,
    // without inflating.
    uint32_t GetVersion() override { return 2; }
    bool OnDataMissing(SaveUser*, const SaveSystemRequest&) override { return false; }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool Save(SaveUser*, const SaveSystemRequest&, fBinaryStream& stream) override
    {
        // Without a target there is no world to write, so the save is reported as failed.
        if (!m_target)
            return false;
        fZlibStream deflate(&stream, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        // The writer talks to the deflating stream, so that stream has to take over the byte-order
        // setting and the second flag of the one below; otherwise the world data could be written
        // under different settings from the rest.
        deflate.SetSwap(stream.GetSwap());
        deflate.SetSecondFlag(stream.GetSecondFlag());
        Serialisation::BinaryWriter writer(&deflate);
        m_target->GetRegistry()->WriteWorld(writer);
        // Flushed before the result is asked for, since the compressor may still hold bytes whose
        // writing can fail.
        deflate.Flush();
        return !deflate.Failed();
    }
    int32_t Load(SaveUser*, const SaveSystemRequest&, uint32_t version, fBinaryStream& stream) override
    {
        if (version != 1 && version != 2)
            return SaveLoadVersionRefused;
        if (version == 1)
            return m_target->SetSavesystemBuffer(stream) ? 0 : 2;
        // Inflates while the buffer is being filled, so the buffer holds plain world data for both
        // versions. Zero reports success and 2 a buffer that could not be filled.
        fZlibStream inflate(&stream, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        return m_target->SetSavesystemBuffer(inflate) ? 0 : 2;
    }
    void SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target) override { m_target = target; }

private:
    // Not owned; it stays null until the save system passes a target on.
    Serialisation::WorldSaveRequests* m_target = nullptr;
};

// Load must read the fields in the order Save wrote them, the string and then the integer, because
// the calls carry no field names.
class Money final : public Serialisation::WorldSerialisationClient
{
public:
    void Save(Serialisation::Writer& w) override
    {
        w.WriteStringRef(fStringA("Sunny Park"));
        w.WriteInt(balance);
    }
    bool AcceptsOlderVersion(uint32_t) override { return false; }
    void Load(Serialisation::Reader& r, uint32_t) override
    {
        fStringA name;
        r.ReadStringRef(name);
        // The text pointer can be null, and a std::string must not be assigned from null.
        parkName = name.CStr() ? name.CStr() : "";
        balance = r.ReadInt();
    }
    int32_t balance = 0;
    std::string parkName;
};
} // namespace

TEST_F(SaveSystemTest, ParkDataTravelsThroughTheSaveSystem)
{
    Money money;
    money.balance = 125000;
    Serialisation::WorldSerialisation world;
    world.Initialise(nullptr, nullptr, "Park");
    world.RegisterClient("Money", 1, &money);
    Serialisation::WorldSaveRequests requests(&world, nullptr, nullptr);
    ParkDataHandler handler;
    // A second handler in the same save shows that the world's part does not disturb its
    // neighbour.
    TestHandler player("player", "settings");
    system->RegisterHandler(2, &handler);
    system->RegisterHandler(2, &player);
    system->SetTargetWorldSerialisation(&requests);

    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.customName = fStringA("Sunny");
    const Finished saved = Run(save);
    ASSERT_TRUE(saved.ok) << saved.error;

    // A value the save does not contain. It has to survive the load request and give way to 125000
    // only when the buffer is read.
    money.balance = -1;
    // Loads the save just written, through the descriptor the listener noted when it finished.
    const Finished loaded = Run(Request(SaveRequestType::Load, 2, listener.lastDescriptor));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_TRUE(requests.HasSavesystemBuffer());
    EXPECT_EQ(money.balance, -1) << "the world loads when asked, not with the save";
    ASSERT_TRUE(requests.LoadFromSavesystemBuffer());
    EXPECT_EQ(money.balance, 125000);
    EXPECT_EQ(money.parkName, "Sunny Park");
    EXPECT_EQ(player.loaded, "settings");
}
