// Save, list, load and delete through the save system on real folders; refusals, part blobs
// and their headers, handler failures and the running-save notifications.
#include "SaveSystemFixture.h"

#include "data/save/SaveDevice.h"
#include "kestro/src/platform/PlatformClock.h"
#include "kestro/src/platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>

namespace
{
// Keeps whole tokens, as their descriptors are needed to load and delete what was listed.
class SaveCollector final : public SaveListReceiver
{
public:
    void Add(const LuaSaveRequest& token) override { tokens.push_back(token); }
    void End() override { ++ends; }
    std::vector<LuaSaveRequest> tokens;
    int ends = 0;
};

// Gives the same two answers for every user and save type. The defaults suspend nothing, so adding
// it changes no result until a test sets a field.
class Suspender final : public SaveSuspensionSource
{
public:
    AutosaveSuspension GetAutosaveSuspension(const SaveUser*, int32_t) override { return autosave; }
    bool IsSaveSuspended(const SaveUser*, int32_t) override { return saving; }
    AutosaveSuspension autosave = AutosaveSuspension::Allow;
    bool saving = false;
};

// Lists files as well as folders, in no fixed order, without names that begin with a dot. A folder
// that doesn't exist gives an empty list, so an empty result also covers a user folder that was
// never made.
std::vector<std::string> Folders(const std::string& native)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(native.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}
} // namespace

TEST(SaveSystemNames, ErrorNamesAndDeviceErrors)
{
    EXPECT_STREQ(SaveSystem::GetErrorName(0), "None");
    EXPECT_STREQ(SaveSystem::GetErrorName(13), "Corrupt");
    EXPECT_STREQ(SaveSystem::GetErrorName(23), "SaveSuspended");
    // Codes run from 0 to 23; 24 and -1 check both sides of that range.
    EXPECT_STREQ(SaveSystem::GetErrorName(24), "InvalidErrorCode");
    EXPECT_STREQ(SaveSystem::GetErrorName(-1), "InvalidErrorCode");
    // Pairs of device error and expected system error. The order isn't kept throughout: 6 gives 12
    // while 7 gives 11. An unknown code such as 42 falls to 1, as device error 10 does.
    const int32_t map[][2] = {{0, 0}, {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}, {6, 12}, {7, 11}, {8, 20}, {9, 21}, {10, 1}, {11, 13}, {42, 1}};
    for (const auto& m : map)
        EXPECT_EQ(SaveSystem::MapDeviceError(m[0]), m[1]) << m[0];
}

TEST_F(SaveSystemTest, SaveTypesComeFromTheHost)
{
    EXPECT_EQ(system->FindSaveType("park"), 2);
    // Names match by case, and a miss is -1 rather than 0.
    EXPECT_EQ(system->FindSaveType("Park"), -1);
    EXPECT_STREQ(system->GetSaveTypeName(3), "prk_auto");
    EXPECT_EQ(system->GetSaveTypeName(4), nullptr);
}

TEST_F(SaveSystemTest, ParkAndPlayerPartsSaveListLoadAndDelete)
{
    TestHandler park("Park", std::string(5000, 'P')), player("player", "me");
    system->RegisterHandler(2, &park);
    system->RegisterHandler(2, &player);
    // Registering the same handler again adds no part; the file count below would show a second
    // one.
    system->RegisterHandler(2, &player);

    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.customName = fStringA("My Park");
    int32_t first = 0;
    ASSERT_EQ(system->RequestOperation(save, first), SaveSystem::None);
    ASSERT_NE(first, 0);
    const Finished saved = RunUntilDone(first);
    ASSERT_TRUE(saved.ok) << saved.error;
    // Eight leading characters and the 13 of "_park-My Park" make 21. Only the length of the
    // leading part is checked, since its value differs from save to save.
    EXPECT_EQ(saved.folder.size(), 21u);
    EXPECT_EQ(saved.folder.substr(8), "_park-My Park");
    const std::vector<std::string> parts = Folders(Native("User/" + saved.folder));
    EXPECT_EQ(parts.size(), 3u) << "two parts and the part index";
    // Both counts are per save, not per handler: two handlers took part, yet each notification
    // came once.
    EXPECT_EQ(host.started, 1);
    EXPECT_EQ(host.allFinished, 1);

    SaveCollector list;
    EXPECT_EQ(system->GetExistingSaves(&user, SaveLocationLocal, list), SaveSystem::None);
    EXPECT_EQ(list.ends, 0) << "the first call starts a listing";
    system->Update(0.0f);
    EXPECT_EQ(system->GetExistingSaves(&user, SaveLocationLocal, list), SaveSystem::None);
    ASSERT_EQ(list.ends, 1);
    ASSERT_EQ(list.tokens.size(), 1u);
    EXPECT_EQ(list.tokens[0].saveType, 2);
    EXPECT_STREQ(list.tokens[0].customName.CStr(), "My Park");

    // With the payload emptied, the 5000 bytes expected below can only come from the disk.
    park.payload.clear();
    // The descriptor comes from the listing, not from the save, so this also proves that a folder
    // name found on disk is enough to load from.
    const Finished loaded = Run(Request(SaveRequestType::Load, 2, list.tokens[0].descriptor));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(park.loaded, std::string(5000, 'P'));
    EXPECT_EQ(player.loaded, "me");
    // The version stored with the part, which was the handler's own when it saved.
    EXPECT_EQ(park.loadedVersion, 2u);

    const Finished deleted = Run(Request(SaveRequestType::Delete, 2, list.tokens[0].descriptor));
    ASSERT_TRUE(deleted.ok) << deleted.error;
    // The save's folder itself is gone, not only the files in it.
    EXPECT_TRUE(Folders(Native("User")).empty());
    SaveCollector after;
    system->GetExistingSaves(&user, SaveLocationLocal, after);
    // The delete emptied the cached list, so a frame is needed again before the tokens arrive.
    system->Update(0.0f);
    system->GetExistingSaves(&user, SaveLocationLocal, after);
    EXPECT_EQ(after.ends, 1);
    EXPECT_TRUE(after.tokens.empty());
}

TEST_F(SaveSystemTest, DamagedPartsLoadAsCorrupt)
{
    TestHandler park("park", "the park data");
    system->RegisterHandler(2, &park);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    // A unique save goes to a folder starting with "uniqsave" instead of a generated prefix, which
    // gives the test a known path.
    save.flags = SaveFlagUnique;
    save.customName = fStringA("x");
    ASSERT_TRUE(Run(save).ok);
    const std::string file = "User/uniqsave_park-x/fsave_park";
    const std::string good = ReadFile(file);
    // A part is a 16-byte header followed by the payload, here 13 bytes.
    ASSERT_EQ(good.size(), 16u + 13u);
    // The header is four fields of four bytes: the magic, the CRC, the version and the payload
    // length.
    EXPECT_EQ(good.substr(0, 4), std::string("\xFF\x00\xFE\x01", 4));
    // Version 2 and length 13, both with the high byte first. The explicit sizes are needed
    // because the strings contain zero bytes.
    EXPECT_EQ(good.substr(8, 8), std::string("\x00\x00\x00\x02\x00\x00\x00\x0D", 8));
    // Reflected CRC-32 bit by bit, started at 0 and without the final complement.
    uint32_t crc = 0;
    for (char c : std::string("the park data"))
    {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    const auto* header = reinterpret_cast<const uint8_t*>(good.data());
    // The checksum covers the payload alone and is stored high byte first, in bytes 4 to 7.
    EXPECT_EQ((uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) | (uint32_t(header[6]) << 8) | header[7], crc);

    struct Case
    {
        const char* what;
        size_t at;
        char value;
    } cases[] = {{"payload byte", 20, 'Q'}, {"magic", 1, 1}, {"length beyond the blob", 14, 1}, {"crc", 5, 0}};
    // Each case changes one byte of a good copy. Offset 20 is the 'p' of "park" in the payload; a
    // 1 at offset 14 turns the length 0x000D into 0x010D, 269 bytes where 13 exist. The crc case
    // needs a byte that isn't zero already, so check it when changing the payload.
    for (const Case& c : cases)
    {
        std::string bad = good;
        bad[c.at] = c.value;
        MakeFile(file, bad);
        // Failed loads don't replace lastDescriptor, so every case loads the same save.
        const Finished f = Run(Request(SaveRequestType::Load, 2, listener.lastDescriptor));
        EXPECT_FALSE(f.ok) << c.what;
        EXPECT_EQ(f.error, SaveSystem::Corrupt) << c.what;
    }
}

TEST_F(SaveSystemTest, AFailedWriteLeavesThePreviousSaveLoading)
{
    TestHandler park("park", std::string(3000, '1')), player("player", std::string(3000, '1'));
    system->RegisterHandler(2, &park);
    system->RegisterHandler(2, &player);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.flags = SaveFlagUnique;
    save.customName = fStringA("slot");
    ASSERT_TRUE(Run(save).ok);

    // Same length but other digits, so the loads below show which save each part came from.
    park.payload = player.payload = std::string(3000, '2');
    int32_t id;
    ASSERT_EQ(system->RequestOperation(save, id), SaveSystem::None);
    // Each part takes 16 + 3000 bytes, 6032 for both, so 4000 let one part through and stop the
    // other. That is the case that could mix old and new parts.
    PlatformFile::SetWriteBudget(4000);
    const Finished failed = RunUntilDone(id);
    // The budget belongs to PlatformFile, not to this system, so it is lifted before anything else
    // runs.
    PlatformFile::SetWriteBudget(-1);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, SaveSystem::Unknown);

    ASSERT_TRUE(Run(Request(SaveRequestType::Load, 2, listener.lastDescriptor)).ok);
    // Both parts must be the old ones; a '2' in either would mean that the failed save had touched
    // the previous one.
    EXPECT_EQ(park.loaded, std::string(3000, '1'));
    EXPECT_EQ(player.loaded, std::string(3000, '1'));
}

TEST_F(SaveSystemTest, RequestsAreRefusedInOrder)
{
    TestHandler park("park", "p");
    system->RegisterHandler(2, &park);
    Suspender suspender;
    system->GetSuspensionSources().Add(&suspender);
    TestUser stranger;

    SaveSystem::Request unique = Request(SaveRequestType::Save, 2);
    unique.flags = SaveFlagUnique;
    ASSERT_TRUE(Run(unique).ok);
    const SaveDescHandle existing = listener.lastDescriptor;

    int32_t running;
    // No frame is stepped until the refusals are checked, so this load stays under way and keeps
    // its save busy for the first case.
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Load, 2, existing), running), SaveSystem::None);
    struct Case
    {
        const char* what;
        SaveSystem::Request request;
        bool suspended;
        int32_t code;
    } cases[] = {
        {"same save running", Request(SaveRequestType::Save, 2, existing), false, SaveSystem::SaveBusy},
        {"no record", Request(SaveRequestType::Save, 2), false, SaveSystem::NoSuchUser},
        {"type 0", Request(SaveRequestType::Save, 0), false, SaveSystem::NoSuchSaveType},
        {"type above count", Request(SaveRequestType::Save, 4), false, SaveSystem::NoSuchSaveType},
        {"load without descriptor", Request(SaveRequestType::Load, 2), false, SaveSystem::InvalidRequest},
        {"delete without descriptor", Request(SaveRequestType::Delete, 2), false, SaveSystem::InvalidRequest},
        {"suspended", Request(SaveRequestType::Save, 2), true, SaveSystem::SaveSuspended},
    };
    // The stranger was never added, so the system has no record for it. The other cases use the
    // user from NewRequest.
    cases[1].request.user = SaveUserRef(&stranger);
    for (Case& c : cases)
    {
        suspender.saving = c.suspended;
        // Starts at -1 so that the 0 expected below proves that a refusal writes the id.
        int32_t id = -1;
        EXPECT_EQ(system->RequestOperation(c.request, id), c.code) << c.what;
        EXPECT_EQ(id, 0) << c.what;
    }
    suspender.saving = false;
    int32_t a, b;
    // Without a descriptor each save makes a new one, so two may run at the same time.
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Save, 2), a), SaveSystem::None);
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Save, 2), b), SaveSystem::None) << "new saves are never busy";
    EXPECT_EQ(b, a + 1);
    // Refused requests use up no ids: the first save accepted after seven refusals follows the
    // running load directly.
    EXPECT_EQ(a, running + 1);
    RunUntilDone(b);
    // The suspender is a local while the system lives until TearDown, so it must be taken out
    // before the test returns.
    system->GetSuspensionSources().Remove(&suspender);
}

TEST_F(SaveSystemTest, GatheringFailuresStopTheSave)
{
    struct Case
    {
        const char* what;
        // The first argument is the handler visited first and the second the one after it. The
        // lambdas capture nothing, so they convert to this pointer type.
        void (*setup)(TestHandler& first, TestHandler& second, TestHost& host);
        int32_t error;
        // Zero throughout: the second handler isn't asked to save once the first has failed, nor
        // when a name is bad. "AAA" repeats "aaa", so part names are compared without case, and a
        // dash makes a name invalid.
        int secondSaves;
    } cases[] = {
        {"required handler without data", [](TestHandler& a, TestHandler&, TestHost& h) { h.required = true; },
         SaveSystem::Unknown, 0},
        {"repeated part name", [](TestHandler&, TestHandler& b, TestHost&) { b.name = "AAA"; }, SaveSystem::Unknown, 0},
        {"invalid part name", [](TestHandler& a, TestHandler&, TestHost&) { a.name = "a-b"; }, SaveSystem::Unknown, 0},
        {"save refused", [](TestHandler& a, TestHandler&, TestHost&) { a.saveOk = false; }, SaveSystem::SaveHandlerFailed, 0},
        {"header overwritten", [](TestHandler& a, TestHandler&, TestHost&) { a.rewind = true; },
         SaveSystem::SaveHandlerFailed, 0},
        {"payload beyond its prepared size",
         [](TestHandler& a, TestHandler&, TestHost&) {
             // Two bytes are too few whichever handler lies lower in memory: the payloads are 7
             // and 4 bytes.
             a.hasPrepared = true;
             a.preparedSize = 2;
         },
         SaveSystem::SaveHandlerFailed, 0},
    };
    for (const Case& c : cases)
    {
        TestHandler first("aaa", "payload"), second("bbb", "more");
        // The first case sets this, and the later ones must fail for their own reason.
        host.required = false;
        // The set visits handlers by address: make `first` the lower one.
        TestHandler* lo = &first < &second ? &first : &second;
        TestHandler* hi = lo == &first ? &second : &first;
        // The names follow the addresses too, so "aaa" is the part gathered first in every run.
        lo->name = "aaa";
        hi->name = "bbb";
        c.setup(*lo, *hi, host);
        // A new system knows no handlers, so those of the previous case, which are gone by now,
        // take no part in this save.
        MakeSystem();
        system->RegisterHandler(2, lo);
        system->RegisterHandler(2, hi);
        const Finished f = Run(Request(SaveRequestType::Save, 2));
        EXPECT_FALSE(f.ok) << c.what;
        EXPECT_EQ(f.error, c.error) << c.what;
        EXPECT_EQ(hi->saveCalls, c.secondSaves) << c.what << ": gathering goes on after a failure";
        // The failure comes while gathering, before the device has made a folder.
        EXPECT_TRUE(Folders(Native("User")).empty()) << c.what;
    }
    host.required = false;
}

TEST_F(SaveSystemTest, PreparedPayloadsAreZeroFilled)
{
    TestHandler park("park", "abc");
    park.hasPrepared = true;
    // The prepared size, not the three bytes written, decides the length of the part: 16 + 8 = 24,
    // with five zeros after "abc".
    park.preparedSize = 8;
    system->RegisterHandler(2, &park);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.flags = SaveFlagUnique;
    ASSERT_TRUE(Run(save).ok);
    const std::string blob = ReadFile("User/uniqsave_park-/fsave_park");
    ASSERT_EQ(blob.size(), 24u);
    EXPECT_EQ(blob.substr(16), std::string("abc\0\0\0\0\0", 8));
}

TEST_F(SaveSystemTest, SavesWithoutDeviceWork)
{
    TestHandler park("park", "p");
    // When no handler wants to save, the operation succeeds with nothing to write.
    park.wantsSave = false;
    system->RegisterHandler(2, &park);
    const Finished declined = Run(Request(SaveRequestType::Save, 2));
    EXPECT_TRUE(declined.ok);
    EXPECT_EQ(declined.folder, "") << "no descriptor is made";
    EXPECT_TRUE(Folders(Native("User")).empty());

    park.wantsSave = true;
    SaveSystem::Request cloud = Request(SaveRequestType::Save, 2);
    cloud.location = SaveLocationCloud;
    int32_t id;
    // A cloud save is accepted as a request and fails only while it runs, so the caller learns of
    // it from the listener, not from the return code.
    EXPECT_EQ(system->RequestOperation(cloud, id), SaveSystem::None);
    const Finished f = RunUntilDone(id);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, SaveSystem::Unknown);
}

TEST_F(SaveSystemTest, OverlappingSavesFinishOnce)
{
    TestHandler park("park", "p");
    system->RegisterHandler(2, &park);
    int32_t a, b;
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Save, 2), a), SaveSystem::None);
    // This frame puts the first save ahead of the second, so that b is still running when a
    // finishes.
    system->Update(0.0f);
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Save, 2), b), SaveSystem::None);
    RunUntilDone(a);
    // The notification waits until no save is left; b is still under way.
    EXPECT_EQ(host.allFinished, 0);
    RunUntilDone(b);
    EXPECT_EQ(host.started, 2);
    EXPECT_EQ(host.allFinished, 1);
}

TEST_F(SaveSystemTest, LoadingMissingAndRefusedParts)
{
    TestHandler park("park", "p"), extra("extra", "e");
    system->RegisterHandler(2, &park);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.flags = SaveFlagUnique;
    ASSERT_TRUE(Run(save).ok);
    const SaveDescHandle descriptor = listener.lastDescriptor;
    // Registered after the save was made, so the save has no part for this handler.
    system->RegisterHandler(2, &extra);

    // A handler that doesn't want to load is asked about missing data instead, and its yes lets
    // the whole load succeed.
    extra.wantsLoad = false;
    extra.acceptMissing = true;
    EXPECT_TRUE(Run(Request(SaveRequestType::Load, 2, descriptor)).ok);
    EXPECT_EQ(extra.missingCalls, 1);
    EXPECT_EQ(extra.loadCalls, 0);

    // The same load fails once the handler refuses to go without its data.
    extra.acceptMissing = false;
    EXPECT_EQ(Run(Request(SaveRequestType::Load, 2, descriptor)).error, SaveSystem::Unknown);

    extra.wantsLoad = true;
    EXPECT_EQ(Run(Request(SaveRequestType::Load, 2, descriptor)).error, SaveSystem::Unknown) << "an unreadable part file";

    // Sixteen bytes are a header with no payload. The handler wants to load this time, yet the
    // part counts as missing, and accepting that is enough.
    MakeFile("User/uniqsave_park-/fsave_extra", std::string(16, '\0'));
    extra.acceptMissing = true;
    EXPECT_TRUE(Run(Request(SaveRequestType::Load, 2, descriptor)).ok) << "a header-only part counts as missing";

    // The park part is intact; the handler alone turns it down, and its answer gets an error of
    // its own.
    park.loadResult = SaveLoadVersionRefused;
    EXPECT_EQ(Run(Request(SaveRequestType::Load, 2, descriptor)).error, SaveSystem::SaveVersionIncompatible);
}

TEST_F(SaveSystemTest, RemovedUsersLoseTheirSaves)
{
    TestHandler park("park", "p");
    system->RegisterHandler(2, &park);
    SaveSystem::Request save = Request(SaveRequestType::Save, 2);
    save.flags = SaveFlagUnique;
    ASSERT_TRUE(Run(save).ok);
    const SaveDescHandle descriptor = listener.lastDescriptor;
    int32_t id;
    ASSERT_EQ(system->RequestOperation(Request(SaveRequestType::Load, 2, descriptor), id), SaveSystem::None);
    // The load is accepted but no frame has run, so the user disappears underneath it.
    app.players->OnUserRemoved(&user);
    EXPECT_EQ(system->GetUserCount(), 0u);
    const Finished f = RunUntilDone(id);
    // The operation still ends and is told to the listener, so nobody waits for it forever.
    EXPECT_EQ(f.error, SaveSystem::NoSuchUser);
    EXPECT_TRUE(system->IsUserDisabled(&user));
    // The same user gets a new record, but the old descriptor doesn't become valid with it. The
    // save has to be listed again to be loaded.
    app.players->OnUserAdded(&user);
    EXPECT_EQ(Run(Request(SaveRequestType::Load, 2, descriptor)).error, SaveSystem::InvalidRequest)
        << "a descriptor of the removed device";
}

namespace
{
// A fixed wall clock; conversions to local time go to the system's, which follows TZ.
class FixedWallClock final : public PlatformClockSource
{
public:
    explicit FixedWallClock(PlatformClockSource* system) : m_system(system) {}
    uint64_t CounterFrequency() override { return m_system->CounterFrequency(); }
    uint64_t Counter() override { return m_system->Counter(); }
    uint64_t TickCountMs() override { return m_system->TickCountMs(); }
    // Only the wall time is fixed; the counters above keep running, so measured durations stay
    // real.
    uint64_t SystemFileTime() override { return now; }
    bool FileTimeUtcToLocal(uint64_t utc, uint64_t* local) override { return m_system->FileTimeUtcToLocal(utc, local); }
    bool FileTimeLocalToUtc(uint64_t local, uint64_t* utc) override { return m_system->FileTimeLocalToUtc(local, utc); }
    uint64_t now = 0;

private:
    // Not owned, and it must outlive this clock, as every other call goes to it.
    PlatformClockSource* m_system;
};
} // namespace

TEST_F(SaveSystemTest, ANewSaveIsStampedWithTheLocalTime)
{
    // Three hours east of UTC, no daylight saving; zone and clock restored however the test ends.
    struct Zone
    {
        // The old value is copied before setenv can change the memory getenv points to. The flag
        // tells an unset TZ from an empty one, which the destructor restores differently.
        Zone(FixedWallClock& clock) : old(getenv("TZ") ? getenv("TZ") : ""), had(getenv("TZ") != nullptr)
        {
            // POSIX zones count westward, so -3 means three hours ahead of UTC. With no second
            // zone name there is no daylight saving.
            setenv("TZ", "XYZ-3", 1);
            tzset();
            previous = fPlatformSetClockSource(&clock);
        }
        ~Zone()
        {
            // The earlier source comes back before the fixed clock, a local of the test, is
            // destroyed.
            fPlatformSetClockSource(previous);
            if (had)
                setenv("TZ", old.c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }
        std::string old;
        bool had;
        PlatformClockSource* previous = nullptr;
    };
    FixedWallClock clock(&fPlatformClock());
    // Declared after the clock so that it is destroyed first, while the clock still exists.
    Zone zone(clock);
    // Saturday 4 July 2026, 22:20:30.250 UTC: already Sunday in the local zone.
    const PlatformSystemTime utc{2026, 7, 6, 4, 22, 20, 30, 250};
    // In this structure months count from 1 and weekdays from Sunday as 0, so July is 7 and
    // Saturday 6. The result is the time the fixed clock reports from now on.
    ASSERT_TRUE(fPlatformSystemTimeToFileTime(utc, &clock.now));

    TestHandler park("park", "p");
    system->RegisterHandler(2, &park);
    const Finished saved = Run(Request(SaveRequestType::Save, 2));
    ASSERT_TRUE(saved.ok);
    // The calendar time counts differently: months from 0, so July is 6, and weekdays from Monday
    // as 0, so Sunday is 6. Three hours after 22:20:30 on the 4th is 01:20:30 on the 5th.
    const fCalendarTime& t = listener.lastDescriptor->GetTime();
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 6);
    EXPECT_EQ(t.dayOfMonth, 5);
    EXPECT_EQ(t.weekday, 6) << "Sunday";
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 20);
    EXPECT_EQ(t.second, 30);
    // The 250 milliseconds come through as nanoseconds, so the fraction of the second isn't lost.
    EXPECT_EQ(t.nanoseconds, 250000000u);
}
