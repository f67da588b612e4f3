/*
 * Drives the file layer end to end against a real host folder that the fixture serves as \Scratch.
 * Paths written with backslashes go through fFileIO or fFile to the file system object, which
 * picks a device by mount root and has it turn the path into a host one. The helpers write and
 * read whole texts or list a directory, and a few tests look at the host folder through
 * PlatformFile as an independent check. Extra devices are mounted where a test needs a second
 * root. The use-count test runs without the fixture, as it has to see the file system appear and
 * go.
 */
#include "FilesTestFixture.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/files/fWin32FileDevice.h"

#include <set>
#include <string>
#include <vector>

namespace
{
// Create empties an existing file, so afterwards the file holds exactly this text. Close belongs
// to the result because a short text sits in the 65536-byte buffer, and a failed flush shows up
// there rather than in Write.
bool WriteText(const char* path, const std::string& text)
{
    fFile f(path, FileOpenWrite | FileOpenCreate, 65536);
    return f.IsOpen() && f.Write(text.data(), text.size()) == static_cast<int64_t>(text.size()) && f.Close();
}

// Failures come back as marker texts instead of an assertion, so a comparison at the call site
// prints what went wrong. A read that delivers less than the file size gives a shorter string, not
// padding.
std::string ReadText(const char* path)
{
    fFile f(path, FileOpenRead, 65536);
    if (!f.IsOpen())
        return "<missing>";
    std::string s(static_cast<size_t>(f.GetSize()), '\0');
    int64_t n = f.Read(s.data(), s.size());
    return n < 0 ? "<error>" : s.substr(0, static_cast<size_t>(n));
}

// The set drops order and repeats. Tests that care about either walk fFileFind themselves and
// collect into a vector.
std::set<std::string> List(const char* dir, const char* pattern)
{
    std::set<std::string> names;
    for (fFileFind find{fStringA(dir), fStringA(pattern)}; find.GetState(); find.Next())
        names.insert(find.GetName().CStr());
    return names;
}
}  // namespace

// A root matches whole path components, without regard to case or slash direction: \scratch/x
// belongs to \Scratch, while \Scratchx\y shares just the leading letters and falls to the host
// root.
TEST_F(FilesTest, LongestRootServesAPathAndDuplicateRootsAreRefused)
{
    fFileSystem* fs = fFileSystem::Get();
    fFileDevice* tmp = fs->LookupDevice(P("\\Scratch\\a\\b"));
    fFileDevice* host = fs->LookupDevice(P("\\ovldata\\x"));
    ASSERT_NE(tmp, nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_NE(tmp, host);
    EXPECT_EQ(fs->LookupDevice(P("\\Scratch")), tmp);
    EXPECT_EQ(fs->LookupDevice(P("\\scratch/x")), tmp);
    EXPECT_EQ(fs->LookupDevice(P("\\Scratchx\\y")), host);

    // A refused mount leaves the device with the caller, hence the delete. Devices that mount
    // successfully are not deleted by these tests.
    auto* dup = new fWin32FileDevice(P("\\Scratch"), P("/"), 0);
    EXPECT_FALSE(fs->Mount(dup));
    delete dup;
    EXPECT_EQ(fs->LookupDevice(P("\\Scratch\\a")), tmp);

    // This root ends in a separator, unlike \Scratch, and must still match both itself and the
    // paths below it.
    auto* drive = new fWin32FileDevice(P("C:\\"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fs->Mount(drive));
    EXPECT_EQ(fs->LookupDevice(P("C:\\")), drive);
    EXPECT_EQ(fs->LookupDevice(P("C:\\Games\\x")), drive);
    EXPECT_TRUE(fs->Unmount(P("C:\\")));
    EXPECT_FALSE(fs->Unmount(P("C:\\")));
}

TEST_F(FilesTest, RelativePathsResolveAgainstTheCurrentDirectoryAndCannotClimbAboveRoots)
{
    fFileSystem* fs = fFileSystem::Get();
    fStringA resolved;
    // The relative path is joined to the current directory, \Scratch, and then folded:
    // \Scratch\sub\..\file.txt becomes \Scratch\file.txt. The test creates no sub directory, so
    // folding can't depend on its being there.
    EXPECT_NE(fs->FindDevice(P("sub\\..\\file.txt"), &resolved), nullptr);
    EXPECT_STREQ(resolved.CStr(), "\\Scratch\\file.txt");
    // From \Scratch the first .. reaches the top and the second would pass it. The lookup then
    // gives no device and also empties the output, so the path resolved just before doesn't linger
    // in it.
    EXPECT_EQ(fs->FindDevice(P("..\\..\\etc\\passwd"), &resolved), nullptr);
    EXPECT_STREQ(resolved.CStr(), "");

    // A device asked directly never leaves its folder.
    fStringA resolvedScratch;
    fFileDevice* tmp = fs->FindDevice(P("\\Scratch"), &resolvedScratch);
    fStringA native;
    EXPECT_STREQ(tmp->ToNativePath(native, P("\\Scratch\\..\\..\\etc\\passwd")).CStr(), "");
    // The parent of the host folder does exist, so false here means the path was refused, not that
    // nothing was found.
    EXPECT_FALSE(tmp->Exists(P("\\Scratch\\..")));
    fFileInfo info = {};
    // Going down first doesn't help: a is one level below the root, the first .. returns to the
    // root and the second leaves it.
    EXPECT_FALSE(tmp->GetFileInfo(P("\\Scratch\\a\\..\\..\\x"), &info));
}

TEST_F(FilesTest, FilesAreCreatedWrittenReadAppendedTruncatedAndDeleted)
{
    ASSERT_TRUE(WriteText("\\Scratch\\a.txt", "hello"));
    EXPECT_EQ(ReadText("\\Scratch\\a.txt"), "hello");
    {
        // Write without Create opens the existing file; appending goes at its end.
        fFile f("\\Scratch\\a.txt", FileOpenWrite, 65536);
        ASSERT_TRUE(f.IsOpen());
        // SetPosition returns the new position, here 5, the length of "hello", so the next write
        // starts right behind the old text.
        ASSERT_EQ(f.SetPosition(static_cast<uint64_t>(f.GetSize())), 5);
        EXPECT_EQ(f.Write(" world", 6), 6);
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadText("\\Scratch\\a.txt"), "hello world");
    {
        fFile f("\\Scratch\\a.txt", FileOpenRead | FileOpenWrite, 65536);
        ASSERT_TRUE(f.IsOpen());
        // The cut goes straight to the device with the raw handle, past the fFile object. GetSize
        // must still answer 4, so a file open for writing can't rely on the size of 11 it had when
        // opened.
        EXPECT_TRUE(f.GetDevice()->Truncate(f.GetHandle(), 4));
        EXPECT_EQ(f.GetSize(), 4);
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadText("\\Scratch\\a.txt"), "hell");
    // Write with Create empties an existing file.
    ASSERT_TRUE(WriteText("\\Scratch\\a.txt", "x"));
    EXPECT_EQ(ReadText("\\Scratch\\a.txt"), "x");

    EXPECT_TRUE(fFileIO::FileExists(P("\\Scratch\\a.txt")));
    EXPECT_TRUE(fFileIO::DeleteFile(P("\\Scratch\\a.txt")));
    EXPECT_FALSE(fFileIO::FileExists(P("\\Scratch\\a.txt")));
    EXPECT_TRUE(fFileIO::DeleteFile(P("\\Scratch\\a.txt")));  // nothing to delete is success
    // A failed open leaves an object that can be queried: it is neither open nor ok.
    fFile missing("\\Scratch\\a.txt", FileOpenRead, 65536);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.IsOk());
}

// Both operations refuse an existing destination and leave source and destination as they were.
// Overwriting on purpose is the job of ReplaceFile.
TEST_F(FilesTest, CopyAndMoveNeverReplaceAnExistingDestination)
{
    ASSERT_TRUE(WriteText("\\Scratch\\src.txt", "source"));
    ASSERT_TRUE(WriteText("\\Scratch\\dst.txt", "keep"));
    EXPECT_FALSE(fFileIO::CopyFile(P("\\Scratch\\src.txt"), P("\\Scratch\\dst.txt")));
    EXPECT_EQ(ReadText("\\Scratch\\dst.txt"), "keep");
    EXPECT_TRUE(fFileIO::CopyFile(P("\\Scratch\\src.txt"), P("\\Scratch\\copy.txt")));
    EXPECT_EQ(ReadText("\\Scratch\\copy.txt"), "source");

    EXPECT_FALSE(fFileIO::MoveFile(P("\\Scratch\\src.txt"), P("\\Scratch\\dst.txt")));
    EXPECT_EQ(ReadText("\\Scratch\\dst.txt"), "keep");
    EXPECT_EQ(ReadText("\\Scratch\\src.txt"), "source");
    EXPECT_TRUE(fFileIO::MoveFile(P("\\Scratch\\src.txt"), P("\\Scratch\\moved.txt")));
    EXPECT_EQ(ReadText("\\Scratch\\moved.txt"), "source");
    EXPECT_FALSE(fFileIO::FileExists(P("\\Scratch\\src.txt")));

    // Across devices (the host root and the folder) the same rule holds.
    std::string hostPath = "\\" + m_native.substr(1) + "\\moved.txt";
    // The host path reaches the same file as \Scratch\moved.txt, but through the host root's
    // device. With a native folder /a/b it reads \a/b\moved.txt; mixed slashes are accepted.
    // Source and destination therefore lie on different devices, and the copy can't be left to one
    // of them alone.
    EXPECT_FALSE(fFileIO::CopyFile(fStringA(hostPath.c_str()), P("\\Scratch\\dst.txt")));
    EXPECT_TRUE(fFileIO::CopyFile(fStringA(hostPath.c_str()), P("\\Scratch\\viahost.txt")));
    EXPECT_EQ(ReadText("\\Scratch\\viahost.txt"), "source");
}

// Writing a complete new file beside the old one and then swapping it in is the pattern shown
// here: the source name is gone afterwards and the destination holds the new text.
TEST_F(FilesTest, ReplaceFilePutsAWholeFileOverTheOldOneOnOneDeviceOnly)
{
    ASSERT_TRUE(WriteText("\\Scratch\\user.xml", "old"));
    ASSERT_TRUE(WriteText("\\Scratch\\user.xml.new", "new"));
    EXPECT_TRUE(fFileIO::ReplaceFile(P("\\Scratch\\user.xml.new"), P("\\Scratch\\user.xml")));
    EXPECT_EQ(ReadText("\\Scratch\\user.xml"), "new");
    EXPECT_FALSE(fFileIO::FileExists(P("\\Scratch\\user.xml.new")));
    // A missing source changes nothing; neither does a move between devices.
    EXPECT_FALSE(fFileIO::ReplaceFile(P("\\Scratch\\gone.new"), P("\\Scratch\\user.xml")));
    ASSERT_TRUE(WriteText("\\Scratch\\other.new", "other"));
    std::string hostPath = "\\" + m_native.substr(1) + "\\user.xml";
    // Both names lie in the same host folder, yet the destination resolves to the host root's
    // device, and that difference alone is enough for a refusal. The old content must survive it.
    EXPECT_FALSE(fFileIO::ReplaceFile(P("\\Scratch\\other.new"), fStringA(hostPath.c_str())));
    EXPECT_EQ(ReadText("\\Scratch\\user.xml"), "new");
}

TEST_F(FilesTest, NamesDifferingOnlyInCaseAreFound)
{
    ASSERT_TRUE(fFileIO::CreateDirectoryTree(P("\\Scratch\\Data\\Sub")));
    ASSERT_TRUE(WriteText("\\Scratch\\Data\\Sub\\Park.XML", "<park/>"));
    EXPECT_EQ(ReadText("\\Scratch\\data\\SUB\\park.xml"), "<park/>");
    EXPECT_EQ(ReadText("\\Scratch\\DATA\\sub\\PARK.xml"), "<park/>");  // second time from the cache
    EXPECT_TRUE(fFileIO::FileExists(P("\\Scratch\\dAtA")));
    // A new file in a directory spelled in another case lands in the existing directory.
    ASSERT_TRUE(WriteText("\\Scratch\\data\\sub\\new.txt", "n"));
    // Asks the host directly with the existing spelling. On a case-sensitive host a second
    // directory named data/sub would otherwise go unnoticed, since lookups through the file layer
    // ignore case.
    EXPECT_TRUE(PlatformFile::Exists(Native("Data/Sub/new.txt").c_str()));
    // A stale cache entry is not trusted.
    ASSERT_TRUE(fFileIO::DeleteFile(P("\\Scratch\\Data\\Sub\\Park.XML")));
    // The file returns as park.xml, while the earlier lookups found Park.XML. A remembered name
    // has to be checked against the disk and searched again when it no longer fits.
    ASSERT_TRUE(WriteText("\\Scratch\\Data\\Sub\\park.xml", "<again/>"));
    EXPECT_EQ(ReadText("\\Scratch\\DATA\\sub\\PARK.xml"), "<again/>");
}

TEST_F(FilesTest, EnumerationMatchesWildcardsAndListsMountRootsOnce)
{
    ASSERT_TRUE(WriteText("\\Scratch\\a.config.xml", "1"));
    ASSERT_TRUE(WriteText("\\Scratch\\b.CONFIG.XML", "2"));
    ASSERT_TRUE(WriteText("\\Scratch\\README", "3"));
    ASSERT_TRUE(fFileIO::CreateDirectory(P("\\Scratch\\Sub")));
    EXPECT_EQ(List("\\Scratch", "*.config.xml"), (std::set<std::string>{"a.config.xml", "b.CONFIG.XML"}));
    // The pattern *.* also takes names without a dot, such as README and Sub, and the entries .
    // and .. are reported like others.
    EXPECT_EQ(List("\\Scratch", "*.*"),
              (std::set<std::string>{".", "..", "a.config.xml", "b.CONFIG.XML", "README", "Sub"}));

    // A mount root below a directory is a virtual entry; the device's own entry of the same
    // path is left out so it is listed once.
    fFileSystem* fs = fFileSystem::Get();
    // Sub exists both as a host directory and as a mount root, which is the case that could be
    // listed twice. Virtual has no host directory behind it and can come only from the mount
    // table.
    auto* sub = new fWin32FileDevice(P("\\Scratch\\Sub"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fs->Mount(sub));
    auto* virt = new fWin32FileDevice(P("\\Scratch\\Virtual"), fStringA(m_native.c_str()), 0);
    ASSERT_TRUE(fs->Mount(virt));
    std::vector<std::pair<std::string, FileKind>> entries;
    // A vector keeps repeats and order, and both are checked below.
    for (fFileFind find(P("\\Scratch"), P("*")); find.GetState(); find.Next())
        entries.emplace_back(find.GetName().CStr(), find.GetKind());
    int subCount = 0;
    for (auto& e : entries)
        subCount += e.first == "Sub";
    EXPECT_EQ(subCount, 1);
    ASSERT_FALSE(entries.empty());
    // Mount roots follow the device's own entries, so Virtual, the one root without a host twin,
    // comes last and is reported as a directory.
    EXPECT_EQ(entries.back().first, "Virtual");
    EXPECT_EQ(entries.back().second, FileKindDirectory);
    // Top-level roots such as "\Scratch" are listed under no directory.
    std::set<std::string> top = List("\\", "Scratch");
    EXPECT_TRUE(top.empty());
}

TEST_F(FilesTest, DirectoryTreesAreCreatedWalkedAndDeleted)
{
    ASSERT_TRUE(WriteText("\\Scratch\\file", "f"));
    // A regular file of that name is in the way, so the tree can't be made, although something
    // exists at the path.
    EXPECT_FALSE(fFileIO::CreateDirectoryTree(P("\\Scratch\\file")));
    ASSERT_TRUE(fFileIO::CreateDirectoryTree(P("\\Scratch\\a\\b\\c")));
    EXPECT_TRUE(fFileIO::DirectoryExists(P("\\Scratch\\a\\b\\c")));
    ASSERT_TRUE(WriteText("\\Scratch\\a\\x.config.xml", "1"));
    ASSERT_TRUE(WriteText("\\Scratch\\a\\b\\c\\y.config.xml", "2"));

    // Collects the paths handed to Visit. It returns true each time, and the walks below then run
    // through to the end.
    struct Walker : fFileTreeWalker
    {
        using fFileTreeWalker::fFileTreeWalker;
        std::set<std::string> seen;
        bool Visit(const fStringA& path) override
        {
            seen.insert(path.CStr());
            return true;
        }
    };
    // The last argument limits the depth, and -1 cast to unsigned is the largest limit there is.
    // Walk's second argument is the depth at the start. The pattern filters what is visited, not
    // where the walk goes: a, b and c don't match *.config.xml, yet y.config.xml below them is
    // found.
    Walker all(P("\\Scratch"), P("*.config.xml"), static_cast<uint32_t>(-1));
    EXPECT_TRUE(all.Walk(P("\\Scratch"), 0));
    EXPECT_EQ(all.seen, (std::set<std::string>{"\\Scratch\\a\\x.config.xml", "\\Scratch\\a\\b\\c\\y.config.xml"}));
    // A limit of 0 stays in the start directory: a is visited but not entered. The entries . and
    // .. are not handed to Visit even though * matches them.
    Walker top(P("\\Scratch"), P("*"), 0);
    EXPECT_TRUE(top.Walk(P("\\Scratch"), 0));
    EXPECT_EQ(top.seen, (std::set<std::string>{"\\Scratch\\file", "\\Scratch\\a"}));

    EXPECT_FALSE(fFileIO::DeleteFile(P("\\Scratch\\a")));  // not empty
    EXPECT_TRUE(fFileIO::DeleteDirectoryTree(P("\\Scratch\\a")));
    EXPECT_FALSE(fFileIO::FileExists(P("\\Scratch\\a")));
}

TEST_F(FilesTest, FileInformationCarriesKindSizeTimesAndHostAttributes)
{
    ASSERT_TRUE(WriteText("\\Scratch\\plain.txt", "12345"));
    ASSERT_TRUE(WriteText("\\Scratch\\.hidden", ""));
    fFileInfo info = {};
    ASSERT_TRUE(fFileIO::GetFileInfo(P("\\Scratch\\plain.txt"), &info));
    EXPECT_EQ(info.valid, 1u);
    EXPECT_EQ(info.kind, FileKindFile);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(FileAttributeNormal));
    EXPECT_GT(info.writeTime, PlatformFile::kFileTimeUnixEpoch);
    EXPECT_GE(info.writeDate.year, 2020);

    fFileInfo hidden = {};
    ASSERT_TRUE(fFileIO::GetFileInfo(P("\\Scratch\\.hidden"), &hidden));
    // The attribute comes from the leading dot of the name; nothing here sets it.
    EXPECT_EQ(hidden.attributes, static_cast<uint32_t>(FileAttributeHidden));

    fFileInfo set = {};
    set.attributes = FileAttributeReadOnly | FileAttributeArchive;
    fStringA resolved;
    // Device methods take the resolved path, so the lookup has to supply both the device and that
    // path.
    fFileDevice* d = fFileSystem::Get()->FindDevice(P("\\Scratch\\plain.txt"), &resolved);
    ASSERT_TRUE(d->SetAttributes(resolved, &set));
    ASSERT_TRUE(fFileIO::GetFileInfo(P("\\Scratch\\plain.txt"), &info));
    // Archive was asked for as well but doesn't come back; read-only is what remains of the two.
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(FileAttributeReadOnly));
    set.attributes = FileAttributeNormal | FileAttributeReadOnly;  // Normal stands alone
    ASSERT_TRUE(d->SetAttributes(resolved, &set));
    ASSERT_TRUE(fFileIO::GetFileInfo(P("\\Scratch\\plain.txt"), &info));
    // Normal wins over the read-only bit given with it, so the earlier read-only state is cleared
    // too.
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(FileAttributeNormal));

    ASSERT_TRUE(fFileIO::GetFileInfo(P("\\Scratch"), &info));
    EXPECT_EQ(info.kind, FileKindDirectory);
    EXPECT_GT(d->GetFreeSpace(), 0);
    EXPECT_GT(d->GetUsedSpace(), 0);
}

// Each Initialise needs its own Shutdown: the object outlives the first one and goes with the
// second. It uses no fixture, since a start made there would keep the count above zero.
TEST(fFileIO, UseCountedStartMountsTheHostRootAndTheCurrentDirectory)
{
    fFileIO::Initialise(nullptr);
    fFileIO::Initialise(nullptr);
    ASSERT_NE(fFileSystem::Get(), nullptr);
    EXPECT_NE(fFileSystem::Get()->LookupDevice(fStringA("\\usr")), nullptr);
    char cwd[4096];
    ASSERT_TRUE(PlatformFile::GetCurrentDirectory(cwd, sizeof(cwd)));
    std::string engine = cwd;
    for (char& c : engine)
        if (c == '/')
            c = '\\';
    // The process's directory is expected in the file layer's spelling, so /a/b has to read \a\b.
    EXPECT_STREQ(fFileSystem::Get()->GetCurrentDirectory().CStr(), engine.c_str());
    fFileIO::Shutdown();
    EXPECT_NE(fFileSystem::Get(), nullptr);
    fFileIO::Shutdown();
    EXPECT_EQ(fFileSystem::Get(), nullptr);
}

TEST_F(FilesTest, MountRootsAreListedInByteOrderAndDifferInCaseAsKeys)
{
    // The mount table orders roots byte-wise: upper case before lower case, '_' between them.
    // Roots differing only in case are distinct keys.
    fFileSystem* fs = fFileSystem::Get();
    // The fixture's mounts are already in the table, so counts are compared with this starting
    // value.
    const uint32_t before = fs->MountCount();
    // Mounted out of order on purpose, so that a sorted listing can come only from the table.
    const char* roots[] = {"\\Scratch\\b", "\\Scratch\\_c", "\\Scratch\\B", "\\Scratch\\a", "\\Scratch\\A"};
    for (const char* r : roots)
        ASSERT_TRUE(fs->Mount(new fWin32FileDevice(P(r), fStringA(m_native.c_str()), 0))) << r;
    EXPECT_EQ(fs->MountCount(), before + 5);
    std::vector<std::string> virtualNames;
    for (fFileFind find(P("\\Scratch"), P("*")); find.GetState(); find.Next())
        if (find.GetKind() == FileKindDirectory && std::string(find.GetName().CStr()) != "." &&
            std::string(find.GetName().CStr()) != "..")
            virtualNames.emplace_back(find.GetName().CStr());
    // The order follows the byte values: A 65, B 66, _ 95, a 97, b 98. A comparison that ignored
    // case would put A and a side by side.
    EXPECT_EQ(virtualNames, (std::vector<std::string>{"A", "B", "_c", "a", "b"}));
    EXPECT_TRUE(fs->Unmount(P("\\Scratch\\B")));
    EXPECT_NE(fs->LookupDevice(P("\\Scratch\\b\\x")), nullptr);
    // The count falls by one: removing \Scratch\B left \Scratch\b mounted.
    EXPECT_EQ(fs->MountCount(), before + 4);
}
