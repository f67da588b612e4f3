// Part names, descriptors, folder names and the file device's operations on real folders.
#include "SaveFilesFixture.h"

#include "data/save/SaveDesc.h"
#include "data/save/SaveDevice.h"
#include "data/save/SaveDeviceOp.h"
#include "kestro/src/platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Keyed by save name, so two folders that hold the same save name would count as one. The cast to
// SaveDesc_File holds because the tests enumerate file devices.
class Collect final : public SaveEnumReceiver
{
public:
    void OnSaveFound(const SaveDesc& d) override
    {
        const auto& file = static_cast<const SaveDesc_File&>(d);
        found[d.GetSaveName().CStr()] = file.GetFolderName().CStr();
        times[d.GetSaveName().CStr()] = d.GetTime();
    }
    std::map<std::string, std::string> found;
    std::map<std::string, fCalendarTime> times;
};

// The names in a native folder without those that begin with a dot. A folder that cannot be opened
// gives an empty set, just as an empty one does, and dot names left behind must be looked for with
// readdir directly.
std::set<std::string> Entries(const std::string& native)
{
    std::set<std::string> out;
    if (DIR* d = opendir(native.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

class SaveDescriptorTest : public SaveFilesTest
{
protected:
    void SetUp() override
    {
        SaveFilesTest::SetUp();
        MakeFolder("User");
    }
    // Makes an operation on the fixture's device and takes ownership of the raw pointer that
    // CreateOperation returns. The operation is not opened yet. An empty folder name suits
    // SaveOpenNewFolder, which draws one; the other modes tried with it are refused.
    std::unique_ptr<SaveDeviceOp_File> Op(const char* saveName, const char* folder = "")
    {
        SaveDesc_File d(&device, fStringA(saveName), fCalendarTime(), fStringA(folder));
        return std::unique_ptr<SaveDeviceOp_File>(static_cast<SaveDeviceOp_File*>(device.CreateOperation(d)));
    }
    // The number steers which folder names the device draws: two devices given the same one draw
    // the same names.
    SaveDevice_File device{fStringA(kUserFolder), 12345};
};
} // namespace

// Lower-case letters, digits and underscores pass, up to 16 characters: the name ending in p has
// 16 and is accepted, the one ending in q has 17 and is not. A part name becomes the end of a file
// name such as fsave_park, so a slash or dots in it could lead out of the save's folder.
TEST(SaveBufferMap, PartNamesFollowTheRule)
{
    struct Case
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"park", true},          {"a", true},      {"p_1_2", true},  {"abcdefghijklmnop", true},
        {"abcdefghijklmnopq", false}, {"", false}, {"Park", false},  {"a-b", false},
        {"a.b", false},          {"../x", false},  {"a b", false},
    };
    SaveBufferMap map;
    for (const Case& c : cases)
    {
        // A refused name gives a null entry, while a name already present gives its entry with
        // false. Callers therefore have to look at the pointer, not the flag, to know whether
        // there is an entry to use.
        auto [entry, inserted] = map.Insert(fStringA(c.name), SaveBufferWrite);
        EXPECT_EQ(inserted, c.valid) << c.name;
        EXPECT_EQ(entry != nullptr, c.valid) << c.name;
    }
    auto first = map.Insert(fStringA("park"), SaveBufferRead);
    EXPECT_FALSE(first.second);
    ASSERT_NE(first.first, nullptr);
    EXPECT_EQ(first.first->mode, SaveBufferWrite) << "a second insert changes nothing";
}

TEST(SaveDesc, NamesAreSanitisedAndUniqueFoldersStayInside)
{
    // The forbidden characters are dropped, not replaced, and so is the dot at the end.
    EXPECT_STREQ(SaveDesc_File::SanitiseName(fStringA("a:b?c.")).CStr(), "abc");
    EXPECT_STREQ(SaveDesc_File::SanitiseName(fStringA("x<>\"|*y")).CStr(), "xy");

    SaveDesc_File d(nullptr, fStringA("park-..\\..\\evil/x"), fCalendarTime(), fStringA());
    d.MakeUnique();
    // The separators go but the inner dots stay: without a separator the four dots are ordinary
    // characters of one folder name and cannot climb out of the device folder.
    EXPECT_STREQ(d.GetFolderName().CStr(), "uniqsave_park-....evilx");

    fStringA save;
    // Eight characters, an underscore, then the save name. The fixed prefix uniqsave is eight
    // characters long too, so unique folders and drawn ones parse by the same rule.
    EXPECT_TRUE(SaveDesc::ParseFolderName(fStringA("0000ABCD_park-a"), save));
    EXPECT_STREQ(save.CStr(), "park-a");
    EXPECT_FALSE(SaveDesc::ParseFolderName(fStringA("0000ABCDpark"), save));
}

TEST(SaveDesc, EqualityIsDeviceAndFolder)
{
    // Descriptors read their device's serial when made: real devices.
    SaveDevice_File a(fStringA("\\A\\"), 1), b(fStringA("\\B\\"), 2);
    SaveDevice* da = &a;
    SaveDevice* db = &b;
    SaveDesc_File x(da, fStringA("n1"), fCalendarTime(), fStringA("F"));
    // The save name takes no part in equality: n1 and n2 in folder F on one device are the same
    // save, and two descriptors without a folder are equal as well.
    EXPECT_TRUE(x.Equals(SaveDesc_File(da, fStringA("n2"), fCalendarTime(), fStringA("F"))));
    EXPECT_FALSE(x.Equals(SaveDesc_File(db, fStringA("n1"), fCalendarTime(), fStringA("F"))));
    EXPECT_FALSE(x.Equals(SaveDesc_File(da, fStringA("n1"), fCalendarTime(), fStringA("G"))));
    EXPECT_TRUE(SaveDesc_File(da, fStringA(), fCalendarTime(), fStringA())
                    .Equals(SaveDesc_File(da, fStringA("z"), fCalendarTime(), fStringA())));
    fStringA text;
    x.GetDebugText(text);
    EXPECT_NE(std::string(text.CStr()).find("\"n1\" -> SaveDesc_File("), std::string::npos) << text.CStr();
}

// Only folders holding a whole save are listed: an index whose parts are there at their sizes,
// or parts from before indexes; empty folders, part temporaries, a damaged index or one naming a
// missing part are what a write cut short left.
TEST_F(SaveDescriptorTest, ListingKeepsSaveFoldersOnly)
{
    MakeSaveFolder("User/uniqsave_park-a");
    MakeSaveFolder("User/0000ABCD_park-b");
    // Names that do not parse: a leading dot, nothing after the underscore, and a ninth character
    // that is no underscore. The next two parse, but one is a file and the other holds no parts.
    MakeFolder("User/.0000000_hidden");
    MakeFolder("User/12345678_");
    MakeFolder("User/123456789x");
    MakeFile("User/ABCDEF12_file");
    MakeFolder("User/0000AB00_empty");
    MakeFolder("User/0000AB01_cut");
    // A part still under its temporary name does not count as a part.
    MakeFile("User/0000AB01_cut/fsave_park.new");
    MakeFolder("User/0000AB02_badindex");
    MakeFile("User/0000AB02_badindex/fsave_park");
    MakeFile("User/0000AB02_badindex/fsave.index", "damaged");
    {
        // Writes one real save with an index, then copies it twice and spoils each copy, so the
        // index in a copy is intact and only the parts disagree with it. The block ends the
        // operation before the device is enumerated.
        auto op = Op("indexed", "0000AB03_indexed");
        ASSERT_TRUE(op->Open(SaveOpenAny));
        SaveBufferMap parts;
        Fill(parts.Insert(fStringA("park"), SaveBufferWrite).first, "park");
        Fill(parts.Insert(fStringA("meta"), SaveBufferWrite).first, "meta");
        op->WriteEntries(parts);
        ASSERT_EQ(op->GetState(), SaveOpOpen);
        ASSERT_EQ(system(("cp -r '" + Native("User/0000AB03_indexed") + "' '" + Native("User/0000AB04_partgone") + "'").c_str()), 0);
        ASSERT_EQ(unlink(Native("User/0000AB04_partgone/fsave_meta").c_str()), 0);
        ASSERT_EQ(system(("cp -r '" + Native("User/0000AB03_indexed") + "' '" + Native("User/0000AB05_resized") + "'").c_str()), 0);
        // The part is there but twice as long as the text it was written with, so its size no
        // longer matches the index.
        MakeFile("User/0000AB05_resized/fsave_meta", "metameta");
    }
    Collect collect;
    EXPECT_EQ(device.Enumerate(collect), SaveDeviceListed);
    EXPECT_EQ(device.GetState(), SaveDeviceListed);
    // The three saves are one unique folder and one drawn folder without an index, and one folder
    // whose index matches its parts.
    ASSERT_EQ(collect.found.size(), 3u);
    EXPECT_EQ(collect.found["park-a"], "uniqsave_park-a");
    EXPECT_EQ(collect.found["park-b"], "0000ABCD_park-b");
    EXPECT_EQ(collect.found["indexed"], "0000AB03_indexed");
    EXPECT_GT(collect.times["park-b"].year, 2000);
}

TEST_F(SaveDescriptorTest, NewFoldersAreDrawnUntilOneIsFree)
{
    auto first = Op("park-x");
    ASSERT_TRUE(first->Open(SaveOpenNewFolder));
    auto second = Op("park-x");
    ASSERT_TRUE(second->Open(SaveOpenNewFolder));
    const auto& a = static_cast<const SaveDesc_File&>(first->GetDescriptor()).GetFolderName();
    const auto& b = static_cast<const SaveDesc_File&>(second->GetDescriptor()).GetFolderName();
    EXPECT_FALSE(a == b);
    // Eight drawn characters plus the seven of _park-x make 15.
    EXPECT_EQ(a.Length(), 15u);
    EXPECT_EQ(std::string(a.CStr()).substr(8), "_park-x");

    // A twin device draws the same names: taking all 105 of them first fails the open.
    SaveDevice_File twin(fStringA(kUserFolder), 777);
    SaveDevice_File crowded(fStringA(kUserFolder), 777);
    // Each call moves twin on to its next name, so this loop creates the very folders crowded will
    // try, as many as one open attempts.
    for (uint32_t i = 0; i < SaveDeviceOp_File::kFolderAttempts; ++i)
        MakeFolder(std::string("User/") + twin.MakeFolderName(fStringA("p")).CStr());
    SaveDesc_File d(&crowded, fStringA("p"), fCalendarTime(), fStringA());
    std::unique_ptr<SaveDeviceOp> op(crowded.CreateOperation(d));
    EXPECT_FALSE(op->Open(SaveOpenNewFolder));
    EXPECT_EQ(op->GetState(), SaveOpFailed);
    EXPECT_EQ(op->GetError(), SaveDeviceErrorNoUniqueName);
}

// Each row uses a fresh operation, so the error belongs to that one open. A missing folder is an
// error only when the mode demands an existing one, and a successful open leaves the error at 0.
TEST_F(SaveDescriptorTest, OpenAndStepRefusals)
{
    MakeFile("User/AAAAAAAA_file");
    struct Case
    {
        const char* what;
        const char* folder;
        int32_t mode;
        bool opens;
        int32_t error;
    } cases[] = {
        {"existing folder needed but missing", "AAAAAAAA_none", SaveOpenExisting, false, SaveDeviceErrorAccessDenied},
        {"missing folder, any", "AAAAAAAA_none", SaveOpenAny, true, 0},
        {"path is a file", "AAAAAAAA_file", SaveOpenAny, false, SaveDeviceErrorAccessDenied},
        {"no folder name", "", SaveOpenAny, false, SaveDeviceErrorAccessDenied},
        {"no folder name, delete", "", SaveOpenDelete, false, SaveDeviceErrorAccessDenied},
    };
    for (const Case& c : cases)
    {
        auto op = Op("s", c.folder);
        EXPECT_EQ(op->Open(c.mode), c.opens) << c.what;
        EXPECT_EQ(op->GetError(), c.error) << c.what;
    }
    SaveBufferMap map;
    // Reading and writing need a successful Open first; even an empty map is turned down without
    // one.
    auto op = Op("s", "AAAAAAAA_none");
    op->ReadEntries(map);
    EXPECT_EQ(op->GetError(), SaveDeviceErrorNotOpen);
    auto op2 = Op("s", "AAAAAAAA_none");
    op2->WriteEntries(map);
    EXPECT_EQ(op2->GetError(), SaveDeviceErrorNotOpen);
    // Deleting a save without a folder never touches the device folder.
    auto op3 = Op("s", "");
    // With no folder name the path would be that of the device folder itself, so the delete has to
    // refuse. The file made at the start must still be there.
    EXPECT_FALSE(op3->Delete());
    EXPECT_EQ(Entries(Native("User")).count("AAAAAAAA_file"), 1u);
}

TEST_F(SaveDescriptorTest, PartsWriteReadListAndDelete)
{
    auto writer = Op("park-a", "uniqsave_park-a");
    ASSERT_TRUE(writer->Open(SaveOpenAny));
    SaveBufferMap out;
    // 70000 bytes is more than 65536, so a size cut to 16 bits or a copy limited to one 64 KiB
    // block would show when the part is read back.
    Fill(out.Insert(fStringA("park"), SaveBufferWrite).first, std::string(70000, 'p'));
    Fill(out.Insert(fStringA("meta"), SaveBufferWrite).first, "m");
    writer->WriteEntries(out);
    ASSERT_EQ(writer->GetState(), SaveOpOpen);
    // After a successful write the folder holds the parts and their index, with no temporary left.
    EXPECT_EQ(Entries(Native("User/uniqsave_park-a")), (std::set<std::string>{"fsave.index", "fsave_meta", "fsave_park"}));

    auto reader = Op("park-a", "uniqsave_park-a");
    ASSERT_TRUE(reader->Open(SaveOpenExisting));
    SaveBufferMap in;
    in.Insert(fStringA("park"), SaveBufferRead);
    // With the tolerance set, a missing part leaves an empty stream and the operation stays open;
    // further down the same part without it fails the read.
    in.Insert(fStringA("gone"), SaveBufferRead).first->missingFileTolerance = true;
    reader->ReadEntries(in);
    ASSERT_EQ(reader->GetState(), SaveOpOpen);
    EXPECT_EQ(Contents(in.Find(fStringA("park"))), std::string(70000, 'p'));
    EXPECT_EQ(in.Find(fStringA("gone"))->stream.GetSize(), 0u);

    // The capital letter breaks the part name rule, so listing passes over this file and finds
    // just park and meta.
    MakeFile("User/uniqsave_park-a/fsave_Bad");
    SaveBufferMap listed;
    reader->ListEntries(listed);
    EXPECT_EQ(listed.Entries().Size(), 2u);

    SaveBufferMap missing;
    missing.Insert(fStringA("gone"), SaveBufferRead);
    reader->ReadEntries(missing);
    EXPECT_EQ(reader->GetError(), SaveDeviceErrorIo);

    SaveBufferMap drop;
    // A map with a single delete entry removes that part and leaves the others alone: park, the
    // index and the stray file stay.
    drop.Insert(fStringA("meta"), SaveBufferDelete);
    auto deleter = Op("park-a", "uniqsave_park-a");
    ASSERT_TRUE(deleter->Open(SaveOpenAny));
    deleter->WriteEntries(drop);
    EXPECT_EQ(Entries(Native("User/uniqsave_park-a")), (std::set<std::string>{"fsave.index", "fsave_Bad", "fsave_park"}));
    // The whole folder goes, including the stray file that no part name covers.
    EXPECT_TRUE(deleter->Delete());
    EXPECT_EQ(Entries(Native("User")).count("uniqsave_park-a"), 0u);
}

TEST_F(SaveDescriptorTest, AWriteThatFailsPartWayKeepsThePreviousSave)
{
    auto first = Op("p", "uniqsave_p");
    ASSERT_TRUE(first->Open(SaveOpenAny));
    SaveBufferMap v1;
    Fill(v1.Insert(fStringA("a"), SaveBufferWrite).first, std::string(1000, '1'));
    Fill(v1.Insert(fStringA("b"), SaveBufferWrite).first, std::string(1000, '1'));
    first->WriteEntries(v1);
    ASSERT_EQ(first->GetState(), SaveOpOpen);

    auto second = Op("p", "uniqsave_p");
    ASSERT_TRUE(second->Open(SaveOpenAny));
    SaveBufferMap v2;
    // Same sizes as the first write but other bytes, so the checks below tell the versions apart
    // by content.
    Fill(v2.Insert(fStringA("a"), SaveBufferWrite).first, std::string(1000, '2'));
    Fill(v2.Insert(fStringA("b"), SaveBufferWrite).first, std::string(1000, '2'));
    PlatformFile::SetWriteBudget(1500);  // part "a" is written whole, "b" fails half-way
    second->WriteEntries(v2);
    // The budget is static and outlasts the operation. It is lifted before any check, since a
    // fatal one in between would leave later writes failing.
    PlatformFile::SetWriteBudget(-1);
    EXPECT_EQ(second->GetState(), SaveOpFailed);
    EXPECT_EQ(second->GetError(), SaveDeviceErrorIo);
    EXPECT_EQ(ReadFile("User/uniqsave_p/fsave_a"), std::string(1000, '1'));
    EXPECT_EQ(ReadFile("User/uniqsave_p/fsave_b"), std::string(1000, '1'));
    // Neither part was replaced although a was complete, and the temporaries are gone: parts take
    // their final names only once the whole set is written.
    EXPECT_EQ(Entries(Native("User/uniqsave_p")), (std::set<std::string>{"fsave.index", "fsave_a", "fsave_b"}));
}

namespace
{
// Three parts of one write, each filled with its version's digit; the sizes differ per version.
void FillVersion(SaveBufferMap& map, char version)
{
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
    {
        // For version 1 the low three bits of the character are 1, giving 3010, 3110 and 3210
        // bytes; for version 2 they give 3020, 3120 and 3220. The sizes repeat every eight
        // characters, so a and i differ in their bytes alone.
        const std::string bytes(3000 + 100 * i + (version & 7) * 10, version);
        map.Insert(fStringA(names[i]), SaveBufferWrite).first->stream.WriteBytes(bytes.data(), bytes.size());
    }
}

// Copies a part's bytes into a string. The entry is used without a check, so the name must be in
// the map; readers insert the three names beforehand.
std::string Part(const SaveBufferMap& map, const char* name)
{
    const SaveBufferEntry* e = map.Find(fStringA(name));
    return std::string(reinterpret_cast<const char*>(e->stream.GetConstData()), e->stream.GetSize());
}

// The version parts a, b and c share; '?' when they come from different writes.
char SharedVersion(const SaveBufferMap& in)
{
    // The first byte of part a is the candidate, and each part must consist of nothing else. If a
    // holds 2s and b holds 1s, the search finds a foreign byte at once and the answer is a
    // question mark. An empty part counts as a mix too.
    const char version = Part(in, "a").empty() ? '?' : Part(in, "a")[0];
    for (const char* name : {"a", "b", "c"})
        if (Part(in, name).empty() || Part(in, name).find_first_not_of(version) != std::string::npos)
            return '?';
    return version;
}

// Writes version v of the three parts into "uniqsave_p".
void WriteVersionOf(SaveDevice_File& device, char v)
{
    SaveDesc_File d(&device, fStringA("p"), fCalendarTime(), fStringA("uniqsave_p"));
    std::unique_ptr<SaveDeviceOp> op(device.CreateOperation(d));
    ASSERT_TRUE(op->Open(SaveOpenAny));
    SaveBufferMap map;
    FillVersion(map, v);
    op->WriteEntries(map);
    ASSERT_EQ(op->GetState(), SaveOpOpen);
}

// What a reader sees of the folder: the version all three parts share, 0 when the read is
// refused, '?' when the parts come from different writes.
char ReadVersion(SaveDevice_File& device)
{
    SaveDesc_File d(&device, fStringA("p"), fCalendarTime(), fStringA("uniqsave_p"));
    std::unique_ptr<SaveDeviceOp> op(device.CreateOperation(d));
    if (!op->Open(SaveOpenExisting))
        return 0;
    SaveBufferMap in;
    for (const char* name : {"a", "b", "c"})
        in.Insert(fStringA(name), SaveBufferRead);
    op->ReadEntries(in);
    if (op->GetState() != SaveOpOpen)
        return 0;
    return SharedVersion(in);
}
} // namespace

// A sync or a rename that fails at any point of a write leaves no temporary behind, and the
// folder then reads as the old write, the new one (only when the write reported success), or
// is refused; never as parts of both. The next write heals it.
TEST_F(SaveDescriptorTest, AFailedSyncOrRenameNeverLeavesAMixOrATemporary)
{
    for (int seam = 0; seam < 2; ++seam)
        for (int64_t budget = 0;; ++budget)
        {
            SCOPED_TRACE(std::string(seam ? "rename" : "sync") + " budget " + std::to_string(budget));
            ASSERT_NO_FATAL_FAILURE(WriteVersionOf(device, '1'));

            auto second = Op("p", "uniqsave_p");
            ASSERT_TRUE(second->Open(SaveOpenAny));
            SaveBufferMap v2;
            FillVersion(v2, '2');
            (seam ? PlatformFile::SetRenameBudget : PlatformFile::SetSyncBudget)(budget);
            second->WriteEntries(v2);
            PlatformFile::SetRenameBudget(-1);
            PlatformFile::SetSyncBudget(-1);
            const bool written = second->GetState() == SaveOpOpen;

            for (const std::string& name : Entries(Native("User/uniqsave_p")))
                EXPECT_EQ(name.find(".new"), std::string::npos) << name;
            // After a failed write both 1 and 0 are accepted: the old save is still whole, or the
            // folder is refused.
            const char seen = ReadVersion(device);
            EXPECT_NE(seen, '?');
            if (written)
                EXPECT_EQ(seen, '2');
            else
                EXPECT_NE(seen, '2') << "a failed write never reads as the new save";

            ASSERT_NO_FATAL_FAILURE(WriteVersionOf(device, '3'));
            EXPECT_EQ(ReadVersion(device), '3');
            // Deleting the folder makes the next pass start from nothing, whatever state this
            // failure left.
            ASSERT_TRUE(Op("p", "uniqsave_p")->Delete());
            if (written)
                break;
        }
}

// A folder whose parts were replaced behind the index (a write cut between its renames) is
// refused; a folder written before indexes existed still loads.
TEST_F(SaveDescriptorTest, PartsTheIndexDoesNotNameAreRefused)
{
    auto op = Op("p", "uniqsave_p");
    ASSERT_TRUE(op->Open(SaveOpenAny));
    SaveBufferMap v1;
    FillVersion(v1, '1');
    op->WriteEntries(v1);
    ASSERT_EQ(ReadVersion(device), '1');
    // Version 1 wrote 3110 bytes into b; this file has 3101, so it disagrees with the index.
    MakeFile("User/uniqsave_p/fsave_b", std::string(3100, '1') + "x");
    EXPECT_EQ(ReadVersion(device), 0);
    // A damaged index refuses the folder; it is not treated as if there were none.
    MakeFile("User/uniqsave_p/fsave.index", "damaged");
    EXPECT_EQ(ReadVersion(device), 0);
    ASSERT_EQ(unlink(Native("User/uniqsave_p/fsave.index").c_str()), 0);
    // b is 3100 bytes now, still not the size first written. With the index removed there is
    // nothing to compare it to, so the folder loads.
    MakeFile("User/uniqsave_p/fsave_b", std::string(3100, '1'));
    EXPECT_EQ(ReadVersion(device), '1');
}

// A process killed at any point of a write leaves a folder that loads one whole write or is
// refused; the next write removes the temporaries the killed one left.
TEST_F(SaveDescriptorTest, AKillDuringWritesNeverLeavesAMixOfParts)
{
    // The fixed seed repeats the delays from run to run, but where in a write the kill lands still
    // depends on scheduling.
    std::mt19937 random(20261218);
    for (int round = 0; round < 40; ++round)
    {
        int ready[2];
        // The pipe tells the parent when the child has finished its first write, so a kill never
        // comes before there is a save to damage.
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            // Overwrites the same folder until killed. The child leaves by _exit, which skips the
            // exit handlers and buffers copied from the parent, and its codes 2, 3 and 4 tell
            // which step failed.
            for (int version = 0;; ++version)
            {
                auto op = Op("p", "uniqsave_p");
                if (!op->Open(SaveOpenAny))
                    _exit(2);
                SaveBufferMap map;
                // The letters wrap after z, so write number 26 uses a again.
                FillVersion(map, char('a' + version % 26));
                op->WriteEntries(map);
                if (op->GetState() != SaveOpOpen)
                    _exit(3);
                // One whole write is there before the parent starts its clock.
                if (version == 0 && (write(ready[1], "w", 1) != 1 || close(ready[1]) != 0))
                    _exit(4);
            }
        }
        // The parent must give up its own write end: otherwise, if the child died before writing,
        // the read would never see the end of the pipe and would block.
        close(ready[1]);
        char signal = 0;
        const bool started = read(ready[0], &signal, 1) == 1;
        close(ready[0]);
        // Waits between 0 and 5 milliseconds, so the kill hits different points of the write loop.
        if (started)
            usleep(useconds_t(std::uniform_int_distribution<int>(0, 5000)(random)));
        // Sent even when the child has already stopped: it has not been waited for, so its process
        // id cannot belong to another process yet.
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(started && WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        // The folder is kept from round to round, so later writers start on what the killed ones
        // left. A refused read, 0, is accepted here.
        ASSERT_NE(ReadVersion(device), '?') << "round " << round;
    }
    auto op = Op("p", "uniqsave_p");
    ASSERT_TRUE(op->Open(SaveOpenAny));
    SaveBufferMap last;
    FillVersion(last, 'z');
    op->WriteEntries(last);
    ASSERT_EQ(op->GetState(), SaveOpOpen);
    for (const std::string& name : Entries(Native("User/uniqsave_p")))
        EXPECT_EQ(name.find(".new"), std::string::npos) << name;
    EXPECT_EQ(ReadVersion(device), 'z');
}

namespace
{
// The listed saves and what each reads as (its parts' shared version; 0 when refused, '?' when
// the parts mix writes).
std::map<std::string, char> ListAndLoad(SaveDevice_File& device)
{
    Collect collect;
    device.Enumerate(collect);
    std::map<std::string, char> out;
    for (const auto& [name, folder] : collect.found)
    {
        SaveDesc_File d(&device, fStringA(name.c_str()), fCalendarTime(), fStringA(folder.c_str()));
        std::unique_ptr<SaveDeviceOp> op(device.CreateOperation(d));
        char version = 0;
        if (op->Open(SaveOpenExisting))
        {
            SaveBufferMap in;
            for (const char* part : {"a", "b", "c"})
                in.Insert(fStringA(part), SaveBufferRead);
            op->ReadEntries(in);
            if (op->GetState() == SaveOpOpen)
                version = SharedVersion(in);
        }
        out[name] = version;
    }
    return out;
}
} // namespace

// A process killed before any one of the calls that change the disk during a new save, an
// overwrite or a delete leaves the old save or the new one listed, each loading whole, never a
// listed save that cannot load; the next listing sweeps what the killed one left.
TEST_F(SaveDescriptorTest, AKillAtAnyWriteOrRenameLeavesTheOldSaveOrTheNewListed)
{
    enum Kind
    {
        kNewSave,
        kOverwrite,
        kDelete,
    };
    for (Kind kind : {kNewSave, kOverwrite, kDelete})
    {
        bool finished = false;
        // Each pass lets the child make one more call before it is killed, starting with none. The
        // passes end when the child runs to its end; 400 is a bound against looping forever and
        // the check after the loop catches reaching it.
        for (int64_t calls = 0; !finished && calls < 400; ++calls)
        {
            SCOPED_TRACE("kind " + std::to_string(int(kind)) + ", killed after " + std::to_string(calls) + " calls");
            // Starts each pass from an empty device folder with one whole save in it, so leftovers
            // of the previous kill cannot affect the result.
            ASSERT_EQ(system(("rm -rf '" + Native("User") + "' && mkdir '" + Native("User") + "'").c_str()), 0);
            ASSERT_NO_FATAL_FAILURE(WriteVersionOf(device, '1'));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                // Set in the child, whose memory is its own after the fork, so the parent's later
                // reads and listings are not killed.
                PlatformFile::SetKillAfterCalls(calls);
                if (kind == kDelete)
                {
                    auto op = Op("p", "uniqsave_p");
                    _exit(op->Delete() ? 0 : 3);
                }
                // The new save goes to a freshly drawn folder beside p, while the overwrite works
                // on p's own folder.
                auto op = kind == kNewSave ? Op("q") : Op("p", "uniqsave_p");
                if (!op->Open(kind == kNewSave ? SaveOpenNewFolder : SaveOpenAny))
                    _exit(2);
                SaveBufferMap v2;
                FillVersion(v2, '2');
                op->WriteEntries(v2);
                op->Close();
                _exit(op->GetState() == SaveOpOpen || op->GetState() == SaveOpIdle ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A child that ends by itself must have exited with 0; another signal or a failure
            // code stops the test instead of passing for a kill.
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
            finished = !killed;

            // Opened by its descriptor, before any listing sweeps: the old save or the new one.
            if (kind == kOverwrite)
            {
                const char opened = ReadVersion(device);
                EXPECT_TRUE(opened == '1' || opened == '2') << int(opened);
            }
            const std::map<std::string, char> listed = ListAndLoad(device);
            for (const auto& [name, version] : listed)
                EXPECT_TRUE(version == '1' || version == '2') << name << " is listed and reads as " << int(version);
            switch (kind)
            {
            case kNewSave:
                EXPECT_EQ(listed.count("p"), 1u);
                // When the child was killed the size is compared with itself, so only a finished
                // run demands both saves. A half-made q may be missing, but if listed it must read
                // as version 2.
                EXPECT_EQ(listed.size(), finished ? 2u : listed.size());
                if (listed.count("q"))
                {
                    EXPECT_EQ(listed.at("q"), '2');
                }
                break;
            case kOverwrite:
                // An overwrite never loses the save, whenever the kill comes. This check is fatal
                // because the lookup below would throw if p were missing.
                ASSERT_EQ(listed.size(), 1u);
                if (finished)
                {
                    EXPECT_EQ(listed.at("p"), '2');
                }
                break;
            case kDelete:
                // A killed delete may leave p or nothing; p, if still listed, was already checked
                // to load whole.
                EXPECT_LE(listed.size(), 1u);
                if (finished)
                {
                    EXPECT_TRUE(listed.empty());
                }
                break;
            }
            // The sweep leaves no folder of a write or delete behind.
            DIR* d = opendir(Native("User").c_str());
            ASSERT_NE(d, nullptr);
            // Reads the folder directly because Entries leaves out names with a leading dot, and
            // those are the ones looked for here.
            while (dirent* e = readdir(d))
                EXPECT_TRUE(std::string(e->d_name) == "." || std::string(e->d_name) == ".." || e->d_name[0] != '.')
                    << e->d_name;
            closedir(d);
        }
        EXPECT_TRUE(finished) << "the operation never ran to its end";
    }
}
