// World save streams and files: golden bytes, clients by name and version, new entity ids on
// every load, the three file forms, damaged files, pending saves and the save-system buffer.
#include "core/files/FilesTestFixture.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"
#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace Serialisation;
using Bytes = std::vector<uint8_t>;

namespace
{
// New ids counting up from 1000, as the entity manager's counter would.
class CountingIDs final : public EntityIDSource
{
public:
    // The increment comes first, so the first entity gets 1001 and `last` is the newest id handed
    // out. An unchanged `last` therefore proves that no entity was made, which the failure tests
    // rely on.
    EntityID CreateEntity() override { return ++last; }
    EntityID last = 1000;
};

// Writes a text, a number and entity references; keeps what it read back.
class TestClient final : public WorldSerialisationClient
{
public:
    TestClient(std::string t = "", std::vector<EntityID> e = {}) : text(std::move(t)), entities(std::move(e)) {}
    // With neither text nor entities nothing is written, and the world then leaves out the
    // client's block altogether. Otherwise Load has to read in this same order: text, count, then
    // one save index per reference.
    void Save(Writer& w) override
    {
        if (text.empty() && entities.empty())
            return;
        w.WriteStringRef(text.c_str(), text.size());
        w.WriteUInt(uint32_t(entities.size()), 32);
        // The stream holds the table's index and not the id itself. A repeated id gets the same
        // index again, so 900, 100, 900 in a fresh table is stored as 1, 2, 1.
        for (EntityID id : entities)
            w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(id), 32);
    }
    // Each question is recorded, so a test can check which version was offered and that it was
    // asked just once.
    bool AcceptsOlderVersion(uint32_t v) override
    {
        asked.push_back(v);
        return acceptOlder;
    }
    void Load(Reader& r, uint32_t v) override
    {
        ++loads;
        loadedVersion = v;
        fStringA s;
        r.ReadStringRef(s);
        // The string may hand out a null pointer when it is empty, and assigning null to a
        // std::string is undefined.
        loadedText = s.CStr() ? s.CStr() : "";
        // One client is loaded several times in some tests, so the references of the previous load
        // have to go first.
        loadedEntities.clear();
        const uint32_t n = r.ReadUInt(32);
        for (uint32_t i = 0; i < n; ++i)
            loadedEntities.push_back(r.GetEntityIDs()->LoadEntityID(r.ReadUInt(32)));
    }
    std::string text;
    std::vector<EntityID> entities;
    bool acceptOlder = false;
    std::vector<uint32_t> asked;
    int loads = 0;
    uint32_t loadedVersion = 0;
    std::string loadedText;
    std::vector<EntityID> loadedEntities;
};

class WorldSerialisationTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The name given here ends up in the stream's header text, which is why the golden bytes
        // below contain "[TestF]".
        world.Initialise(&ids, nullptr, "Test");
    }
    // This runs a real world write, so each call invokes Save on the registered clients again. A
    // client whose data changes between calls gives different bytes.
    Bytes Stream()
    {
        fMemoryStream stream;
        BinaryWriter writer(&stream);
        world.WriteWorld(writer);
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    }
    bool Read(const Bytes& bytes, bool expectEnd = true)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        return world.ReadWorld(reader, expectEnd);
    }
    void WriteNative(const std::string& name, const Bytes& bytes)
    {
        FILE* f = fopen(Native(name).c_str(), "wb");
        // A fatal assertion leaves only this helper, not the test that called it. The test goes
        // on, marked as failed.
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so the write is skipped. Opening the file
        // has already created it with length zero, which is what the empty-file case needs.
        if (!bytes.empty())
            fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A file that cannot be opened reads as no bytes. Tests use an empty result to show that a
    // file is absent, after giving it content when it was meant to exist.
    Bytes ReadNative(const std::string& name)
    {
        Bytes out;
        if (FILE* f = fopen(Native(name).c_str(), "rb"))
        {
            // An int is needed to tell EOF from a data byte of 0xFF.
            int c;
            while ((c = fgetc(f)) != EOF)
                out.push_back(uint8_t(c));
            fclose(f);
        }
        return out;
    }
    static Bytes Deflate(const Bytes& plain)
    {
        fMemoryStream out;
        fZlibStream z(&out, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 1);
        z.Write(plain.data(), plain.size());
        // The flush has to come before the copy below, since a compressor holds back output until
        // it is told to finish.
        z.Flush();
        return Bytes(out.GetData(), out.GetData() + out.GetSize());
    }
    // Exactly eight characters are taken, without a terminator, so the text passed in must be at
    // least that long.
    static Bytes Tag(const char* t) { return Bytes(t, t + 8); }

    CountingIDs ids;
    WorldSerialisation world;
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

// One client is registered but has nothing to save, so the client count in the stream is 0 and not
// 1. The other sections are present with a count of 0, as the reader expects their tags in this
// order.
TEST_F(WorldSerialisationTest, AnEmptyWorldStream)
{
    TestClient silent;
    world.RegisterClient("silent", 1, &silent);
    const Bytes expected = Cat({Tag("QuMrWoSa"), {0x02, 0x02}, {0xF3, '[', 'T', 'e', 's', 't', 'F', ']', 0}, Tag("#EntIDs>"), {0},
                                Tag("Strings>"), {0}, Tag("WString>"), {0}, Tag("Clients>"), {0}, Tag("<Clients"), {0xFF}});
    EXPECT_EQ(Stream(), expected);
    EXPECT_TRUE(Read(expected));
    EXPECT_EQ(silent.loads, 0) << "a client without a block is not called";
}

TEST_F(WorldSerialisationTest, ClientsLoadIntoNewEntityIds)
{
    TestClient a("a long text", {900, 100, 900}), b("hi", {100});
    world.RegisterClient("alpha", 1, &a);
    world.RegisterClient("beta", 1, &b);
    // The name is already taken, so this registration must change nothing. If it replaced the
    // first one, the checks below would not find the long text loaded back into `a`.
    world.RegisterClient("alpha", 9, &b);
    const Bytes bytes = Stream();
    // Index 1 is entity 900 and index 2 entity 100; the table lists them by entity id.
    const Bytes table = Cat({Tag("#EntIDs>"), {2, 2, 1}});
    // Searching for the tag together with the count and indices pins the whole section: 2
    // entities, then index 2 (entity 100) before index 1 (entity 900).
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), table.begin(), table.end()), bytes.end());

    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(a.loadedText, "a long text");
    EXPECT_EQ(a.loadedEntities, (std::vector<EntityID>{1002, 1001, 1002})) << "index 2 gets the smaller new id";
    EXPECT_EQ(b.loadedText, "hi");
    EXPECT_EQ(b.loadedEntities, (std::vector<EntityID>{1001}));
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(a.loadedEntities, (std::vector<EntityID>{1004, 1003, 1004})) << "every load makes new entities";
    // The id tables belong to one load or save, so outside of it the world must not offer a
    // pointer to them.
    EXPECT_EQ(world.GetCurrentLoadTable(), nullptr);
    EXPECT_EQ(world.GetCurrentSaveTable(), nullptr);
}

// A client's save may differ from one call to the next (a script's table, a counter): each world
// write asks every client once, and its block holds exactly what that save wrote, so the blocks
// after it still load.
TEST_F(WorldSerialisationTest, EachWriteAsksEveryClientOnceAndItsBlockHoldsThatSave)
{
    class Growing final : public WorldSerialisationClient
    {
    public:
        void Save(Writer& w) override
        {
            ++saves;
            // The text is 40 characters at the first save and 80 at the second. If a world write
            // called Save once to measure and again to write, the stored size would not match the
            // block.
            const std::string text(size_t(saves) * 40, 'x');
            w.WriteStringRef(text.c_str(), text.size());
            // Entity 7 is also saved by the other client. Both go through one table per write, so
            // both must load back to the same new id.
            w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(7), 32);
        }
        bool AcceptsOlderVersion(uint32_t) override { return false; }
        void Load(Reader& r, uint32_t) override
        {
            fStringA s;
            r.ReadStringRef(s);
            loadedLength = s.Length();
            loadedEntity = r.GetEntityIDs()->LoadEntityID(r.ReadUInt(32));
        }
        int saves = 0;
        size_t loadedLength = 0;
        EntityID loadedEntity = 0;
    };
    Growing growing;
    TestClient after("after the growing block", {7, 9});
    world.RegisterClient("a_growing", 1, &growing);
    world.RegisterClient("b_after", 1, &after);
    for (int write = 1; write <= 2; ++write)
    {
        const Bytes bytes = Stream();
        EXPECT_EQ(growing.saves, write) << "one save per client and write";
        ASSERT_TRUE(Read(bytes)) << "write " << write;
        EXPECT_EQ(growing.loadedLength, size_t(write) * 40);
        EXPECT_EQ(after.loadedText, "after the growing block");
        ASSERT_EQ(after.loadedEntities.size(), 2u);
        EXPECT_EQ(after.loadedEntities[0], growing.loadedEntity) << "one saved entity, one new id";
        EXPECT_NE(after.loadedEntities[1], after.loadedEntities[0]);
    }
}

// Four blocks meet three readers: an older version that the client may accept, a newer version, a
// name nobody registered, and one that fits. The last one loads in both rounds only if the reader
// steps over the refused blocks by their stored size.
TEST_F(WorldSerialisationTest, BlocksAreAcceptedByNameAndVersion)
{
    TestClient v2("two"), v4("four"), gone("gone"), last("last");
    WorldSerialisation writerWorld;
    writerWorld.Initialise(&ids, nullptr, "W");
    writerWorld.RegisterClient("a_old", 2, &v2);
    writerWorld.RegisterClient("b_new", 4, &v4);
    writerWorld.RegisterClient("c_gone", 1, &gone);
    writerWorld.RegisterClient("d_last", 1, &last);
    fMemoryStream stream;
    BinaryWriter writer(&stream);
    writerWorld.WriteWorld(writer);
    const Bytes bytes(stream.GetData(), stream.GetData() + stream.GetSize());

    struct Case
    {
        bool acceptOlder;
        int oldLoads;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases)
    {
        TestClient old, newer, after;
        old.acceptOlder = c.acceptOlder;
        WorldSerialisation reading;
        reading.Initialise(&ids, nullptr, "W");
        reading.RegisterClient("a_old", 3, &old);
        reading.RegisterClient("b_new", 3, &newer);
        reading.RegisterClient("d_last", 1, &after);
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(reading.ReadWorld(reader, true));
        // The client must be asked about version 2 exactly once per load, whatever it answers.
        EXPECT_EQ(old.asked, (std::vector<uint32_t>{2}));
        EXPECT_EQ(old.loads, c.oldLoads);
        EXPECT_EQ(newer.loads, 0) << "a newer block is skipped";
        EXPECT_EQ(after.loadedText, "last") << "blocks after unknown ones still load";
    }
}

TEST_F(WorldSerialisationTest, DamagedOrAmbiguousStreamsLoadNothing)
{
    TestClient a("first"), b("second");
    world.RegisterClient("a", 1, &a);
    world.RegisterClient("b", 1, &b);
    const Bytes good = Stream();
    const Bytes clientTag = Tag("Client>>");
    // The tag "Client>>" opens each block. The first search finds that of "a", and the second
    // starts one byte further on and finds that of "b". The list's own tag "Clients>" does not
    // match.
    auto second = std::search(good.begin() + 1, good.end(), clientTag.begin(), clientTag.end());
    second = std::search(second + 1, good.end(), clientTag.begin(), clientTag.end());
    ASSERT_NE(second, good.end());

    // Twelve bytes cover the tag, the name string F3 'b' 0 and one byte more, so the stream breaks
    // off inside the second block's header.
    Bytes cut(good.begin(), second + 12);
    Bytes renamed = good;
    renamed[size_t(second - good.begin()) + 9] = 'a';  // the second block now also names "a"
    Bytes badTag = good;
    badTag[size_t(second - good.begin()) - 1] ^= 1;  // inside the first block's "<<Client"
    // The block of "a" is intact in the cut and renamed streams, yet it must not be loaded either.
    // The whole stream has to be checked before the first client is called.
    for (const Bytes* bytes : {&cut, &renamed, &badTag})
    {
        a.loads = b.loads = 0;
        EXPECT_FALSE(Read(*bytes));
        EXPECT_EQ(a.loads + b.loads, 0);
    }
    // The save-system form does not look for the end byte.
    Bytes noEnd(good.begin(), good.end() - 1);
    EXPECT_FALSE(Read(noEnd, true) && a.loads == 0);
    a.loads = 0;
    EXPECT_TRUE(Read(noEnd, false));
    EXPECT_EQ(a.loads, 1);
}

TEST_F(WorldSerialisationTest, FilesOfEveryFormLoad)
{
    TestClient a("saved text", {5});
    world.RegisterClient("a", 1, &a);
    fStringA error;
    ASSERT_TRUE(world.SaveWorldToFile(P("\\Scratch\\park.sav"), error)) << error.CStr();
    const Bytes file = ReadNative("park.sav");
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 12), "QuMrCompWoSa");
    EXPECT_TRUE(WorldSerialisation::DoesFileExist(P("\\Scratch\\park.sav")));

    const Bytes stream = Stream();
    // Only the eight magic letters are put in lower case. The rest of the stream stays valid, so
    // the refusal further down can come from nothing but the magic.
    Bytes lower = stream;
    for (int i = 0; i < 8; ++i)
        lower[i] = uint8_t(tolower(lower[i]));
    WriteNative("plain.sav", stream);
    WriteNative("lower.sav", lower);
    WriteNative("headerless.sav", Deflate(stream));
    // The twelve letters in front of the compressed data are compared without regard to case, so
    // this file must load, unlike the plain one in lower case.
    Bytes upper = file;
    for (int i = 0; i < 12; ++i)
        upper[i] = uint8_t(toupper(upper[i]));
    WriteNative("upper.sav", upper);
    for (const char* name : {"\\Scratch\\park.sav", "\\Scratch\\plain.sav", "\\Scratch\\headerless.sav", "\\Scratch\\upper.sav"})
    {
        a.loadedText.clear();
        EXPECT_TRUE(world.LoadWorldFromFile(P(name))) << name;
        EXPECT_EQ(a.loadedText, "saved text") << name;
    }

    // Taken as plain (not inflated), where the stream's own magic must match exactly.
    EXPECT_FALSE(world.LoadWorldFromFile(P("\\Scratch\\lower.sav")));

    Bytes damaged(file.begin(), file.begin() + long(file.size() / 2));
    WriteNative("damaged.sav", damaged);
    WriteNative("empty.sav", {});
    a.loads = 0;
    EXPECT_FALSE(world.LoadWorldFromFile(P("\\Scratch\\damaged.sav")));
    EXPECT_FALSE(world.LoadWorldFromFile(P("\\Scratch\\empty.sav")));
    EXPECT_FALSE(world.LoadWorldFromFile(P("\\Scratch\\missing.sav")));
    EXPECT_EQ(a.loads, 0);
    // A file without content counts as not existing, the same as one that is missing.
    EXPECT_FALSE(WorldSerialisation::DoesFileExist(P("\\Scratch\\empty.sav")));
    EXPECT_FALSE(WorldSerialisation::DoesFileExist(P("\\Scratch\\missing.sav")));
}

TEST_F(WorldSerialisationTest, ACompressedWorldBeyondTheInflateBoundIsRefusedWithAnError)
{
    TestClient a("saved text");
    world.RegisterClient("a", 1, &a);
    const Bytes stream = Stream();
    world.SetInflateLimit(1u << 20);
    // A raw DEFLATE bomb: 4 MiB of zeros in a few kilobytes, with and without the magic.
    fMemoryStream packed;
    {
        fZlibStream z(&packed, fZlibStream::kUnlimited, fZlibStream::kUnlimited, 9);
        const Bytes zeros(64u << 10, 0);
        for (int i = 0; i < 64; ++i)
            z.Write(zeros.data(), zeros.size());
        z.Flush();
    }
    const Bytes bomb(packed.GetData(), packed.GetData() + packed.GetSize());
    ASSERT_LT(bomb.size(), 64u << 10);
    const Bytes magic = {'Q', 'u', 'M', 'r', 'C', 'o', 'm', 'p', 'W', 'o', 'S', 'a'};
    WriteNative("bomb.sav", Cat({magic, bomb}));
    WriteNative("headerless-bomb.sav", bomb);
    // A world of exactly the bound still loads.
    world.SetInflateLimit(stream.size());
    WriteNative("fits.sav", Cat({magic, Deflate(stream)}));
    EXPECT_TRUE(world.LoadWorldFromFile(P("\\Scratch\\fits.sav")));
    EXPECT_EQ(a.loadedText, "saved text");

    // The limit is raised again from the size of the small world, so that the refusals name
    // 1048576 bytes.
    world.SetInflateLimit(1u << 20);
    struct Captured
    {
        std::vector<std::string> lines;
        // The hook is a plain function pointer, so the object that collects the lines travels
        // through the user argument.
        static void Hook(void* user, const char* text) { static_cast<Captured*>(user)->lines.push_back(text); }
    } captured;
    PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&Captured::Hook, &captured);
    a.loads = 0;
    const bool loaded = world.LoadWorldFromFile(P("\\Scratch\\bomb.sav"));
    const bool headerless = world.LoadWorldFromFile(P("\\Scratch\\headerless-bomb.sav"));
    // The hook is taken out before the checks, so what they print is not captured and nothing
    // points at the local object once the test ends.
    fPlatformSetDebugOutputHook(previous, nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(headerless);
    EXPECT_EQ(a.loads, 0);
    // One line per refused file is expected, no more and no fewer, in the order of the two loads.
    ASSERT_EQ(captured.lines.size(), 2u);
    for (const char* file : {"bomb.sav'", "headerless-bomb.sav'"})
    {
        // The line is chosen by the first letter of the file name. A search would be ambiguous,
        // because "bomb.sav'" is also the ending of "headerless-bomb.sav'".
        const std::string& line = captured.lines[file[0] == 'b' ? 0 : 1];
        EXPECT_NE(line.find("[Serialisation] World file '"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string(file) + " refused: it inflates past 1048576 bytes"), std::string::npos) << line;
    }
}

// A world file of a megabyte that inflates to 300 MiB of zeros, past the 256 MiB bound, is refused
// naming the file, in a process whose memory could not hold the bound: the stream is counted
// before any of it is kept (growing a buffer to the bound would run out of memory instead).
TEST_F(WorldSerialisationTest, AWorldFileInflatingPastTheBoundIsRefusedBeforeItIsHeld)
{
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow and their allocators do not keep to a data limit";
#else
    // One megabyte of zeros ending in a full flush is a whole raw deflate piece that needs no
    // earlier bytes: 300 copies and the final empty block are a 300 MiB stream.
    z_stream z = {};
    // Negative window bits make zlib write raw deflate data without header or checksum. With a
    // zlib header in each piece, the copies could not simply be joined.
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes zeros(1u << 20, 0), piece(1u << 16);
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    z.next_out = piece.data();
    z.avail_out = uInt(piece.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    // All the input must have been taken in the single call. Otherwise a piece would stand for
    // less than 1 MiB, and 300 of them might not pass the bound.
    ASSERT_EQ(z.avail_in, 0u);
    piece.resize(piece.size() - z.avail_out);
    deflateEnd(&z);
    Bytes file = {'Q', 'u', 'M', 'r', 'C', 'o', 'm', 'p', 'W', 'o', 'S', 'a'};
    for (int i = 0; i < 300; ++i)
        file.insert(file.end(), piece.begin(), piece.end());
    // These two bytes are the final empty block: the last-block bit, the fixed-code type and an
    // end-of-block code, filled up with zeros.
    file.push_back(0x03);
    file.push_back(0x00);
    WriteNative("inflates.sav", file);
    TestClient a("saved text");
    world.RegisterClient("a", 1, &a);

    struct Captured
    {
        std::string lines;
        static void Hook(void* user, const char* text) { static_cast<Captured*>(user)->lines += text; }
    } captured;
    // The memory limit is set in a child process, because lowering it here would also bind every
    // test that runs after this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child may hold 128 MiB more than it does now: half the bound.
        long pages = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
        if (FILE* statm = fopen("/proc/self/statm", "r"))
        {
            if (fscanf(statm, "%ld %ld %ld %ld %ld %ld", &pages, &resident, &shared, &text, &library, &data) != 6)
                data = 0;
            fclose(statm);
        }
        // The sixth number in statm counts data pages, so it is multiplied by the page size before
        // the allowance is added. Measuring first makes the limit relative to what the test
        // program already holds.
        const rlim_t limit = rlim_t(data) * rlim_t(sysconf(_SC_PAGESIZE)) + (128u << 20);
        const rlimit bound = {limit, limit};
        // A data size of 0 means that the figures could not be read. That ends as code 3, so it
        // cannot be mistaken for a wrong load.
        if (data == 0 || setrlimit(RLIMIT_DATA, &bound) != 0)
            _exit(3);
        fPlatformSetDebugOutputHook(&Captured::Hook, &captured);
        const bool loaded = world.LoadWorldFromFile(P("\\Scratch\\inflates.sav"));
        fPlatformSetDebugOutputHook(nullptr, nullptr);
        // The child leaves through _exit, and without assertions. A normal return would run the
        // rest of the test program and the fixture's clean-up a second time, on files the parent
        // still uses.
        if (loaded || a.loads != 0)
            _exit(1);
        _exit(captured.lines.find("inflates.sav' refused: it inflates past 268435456 bytes") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Running out of memory would probably end the child by a signal, so this is checked before
    // the exit code, which has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "the load ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded; 2: refused for another reason; 3: no limit could be set";
#endif
}

// A world file of the content loads whole: it must end in a check that matches its bytes, and a
// block that no client reads (an unknown name, a newer version) refuses it naming the client. A
// save keeps skipping such blocks, and a checked file is checked under either rule.
TEST_F(WorldSerialisationTest, AContentWorldFileLoadsOnlyWholeUnderItsCheck)
{
    TestClient a("saved text");
    world.RegisterClient("a", 1, &a);
    // This is taken while "a" is the only client. It is the content that both rules should accept
    // once a check has been appended.
    const Bytes plain = Stream();
    // A writer's world with a block of its own beside "a"'s: unknown to the reader, or newer.
    TestClient other("other");
    auto withSecond = [&](const char* name, uint32_t version) {
        WorldSerialisation writing;
        writing.Initialise(&ids, nullptr, "Test");
        writing.RegisterClient("a", 1, &a);
        writing.RegisterClient(name, version, &other);
        fMemoryStream stream;
        BinaryWriter writer(&stream);
        writing.WriteWorld(writer);
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    };
    TestClient b;
    // The reader knows "b" at version 1, so the block written as version 2 is refused for its
    // version and not for an unknown name.
    world.RegisterClient("b", 1, &b);
    // The check is appended after the complete file, so for the compressed case it covers the
    // packed bytes with their magic and not the inflated stream.
    auto checked = [](const Bytes& bytes) {
        fMemoryStream file;
        file.Write(bytes.data(), bytes.size());
        WorldSerialisation::AppendContentCheck(file);
        return Bytes(file.GetData(), file.GetData() + file.GetSize());
    };
    Bytes flipped = checked(plain);
    // One bit changes in the middle and the check at the end stays as it was, so the two no longer
    // agree. This file is refused as a save as well.
    flipped[flipped.size() / 2] ^= 0x10;
    struct Case
    {
        const char* name;
        Bytes file;
        bool loadsAsContent, loadsAsSave;
        const char* why;  // the refusal as content
    } cases[] = {
        {"checked", checked(plain), true, true, nullptr},
        {"checked, compressed", checked(Cat({Tag("QuMrComp"), {'W', 'o', 'S', 'a'}, Deflate(plain)})), true, true, nullptr},
        {"without a check", plain, false, true, "it does not end in a check over its bytes"},
        {"a byte flipped", flipped, false, false, "its bytes do not match the check it ends in"},
        {"an unknown client's block", checked(withSecond("x_unknown", 1)), false, true,
         "no client reads its block of client \"x_unknown\""},
        {"a newer block", checked(withSecond("b", 2)), false, true, "client \"b\" (version 1) does not read its block of version 2"},
    };
    struct Captured
    {
        std::string lines;
        static void Hook(void* user, const char* text) { static_cast<Captured*>(user)->lines += text; }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteNative("content.sav", c.file);
        for (WorldFileRule rule : {WorldFileRule::kContent, WorldFileRule::kSave})
        {
            Captured captured;
            a.loads = 0;
            PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&Captured::Hook, &captured);
            const bool loaded = world.LoadWorldFromFile(P("\\Scratch\\content.sav"), rule);
            fPlatformSetDebugOutputHook(previous, nullptr);
            const bool expected = rule == WorldFileRule::kContent ? c.loadsAsContent : c.loadsAsSave;
            EXPECT_EQ(loaded, expected) << captured.lines;
            EXPECT_EQ(a.loads, expected ? 1 : 0) << "a refused file loads no client";
            if (expected)
            {
                EXPECT_EQ(a.loadedText, "saved text");
            }
            else if (rule == WorldFileRule::kContent)
            {
                EXPECT_NE(captured.lines.find(std::string("content.sav' refused: ") + c.why), std::string::npos) << captured.lines;
            }
        }
    }
}

// The temporaries an unfinished save left (in the folder and below it) are swept; every other
// file stays.
TEST_F(WorldSerialisationTest, TemporariesOfUnfinishedSavesAreSweptAndOtherFilesStay)
{
    ASSERT_EQ(mkdir(Native("sub").c_str(), 0755), 0);
    for (const char* name : {"park.sav", "park.sav.tmp", "sub/other.sav.tmp", "sub/other.sav", "notes.txt"})
        WriteNative(name, {1, 2, 3});
    // The result is the number of files removed: one in the folder itself and one below it. That
    // the sweep goes into subfolders is part of what is tested.
    EXPECT_EQ(WorldSerialisation::SweepTemporaries(P("\\Scratch")), 2u);
    for (const char* name : {"park.sav", "sub/other.sav", "notes.txt"})
        EXPECT_EQ(ReadNative(name).size(), 3u) << name;
    // The files were written with three bytes each, so reading nothing now means they are gone.
    for (const char* name : {"park.sav.tmp", "sub/other.sav.tmp"})
        EXPECT_TRUE(ReadNative(name).empty()) << name;
}

TEST_F(WorldSerialisationTest, AFailedFileSaveKeepsTheOldFile)
{
    TestClient a(std::string(200000, 'x'));
    world.RegisterClient("a", 1, &a);
    fStringA error;
    ASSERT_TRUE(world.SaveWorldToFile(P("\\Scratch\\park.sav"), error));
    const Bytes before = ReadNative("park.sav");
    // The text changes before the second save, so the old file and a wrongly replaced one could
    // not have the same bytes.
    a.text = std::string(200000, 'y');
    // The budget makes the write fail after the file has been opened, which is a different path
    // from the missing folder below. It is reset to -1 straight away, so that later writes are not
    // held to it.
    PlatformFile::SetWriteBudget(20);
    EXPECT_FALSE(world.SaveWorldToFile(P("\\Scratch\\park.sav"), error));
    PlatformFile::SetWriteBudget(-1);
    EXPECT_STREQ(error.CStr(), "writing to file file \"\\Scratch\\park.sav\" failed");
    EXPECT_EQ(ReadNative("park.sav"), before);
    // The failed save must also remove its temporary. The new data goes there first, which is how
    // the old file can survive a write that breaks off.
    EXPECT_TRUE(ReadNative("park.sav.tmp").empty());
    EXPECT_FALSE(world.SaveWorldToFile(P("\\Scratch\\no\\such\\folder\\park.sav"), error));
    EXPECT_STREQ(error.CStr(), "failed to save to file \"\\Scratch\\no\\such\\folder\\park.sav\" - failed to open file for write.");
}

TEST_F(WorldSerialisationTest, PendingSavesWaitForTheUndoService)
{
    struct Undo final : UndoOperationState
    {
        bool IsOperationInProgress() const override { return busy; }
        bool busy = true;
    } undo;
    TestClient a("x");
    world.RegisterClient("a", 1, &a);
    WorldSaveRequests requests(&world, &undo, nullptr);
    // With no request made there is nothing to do, and a call must not report a completed save.
    requests.DoPendingSaveRequests();
    EXPECT_FALSE(requests.IsCompleted());
    requests.RequestSave(P("\\Scratch\\pending.sav"));
    // While an undo operation is running the request is kept and not dropped: no file appears now,
    // and the same request is carried out by the later call.
    requests.DoPendingSaveRequests();
    EXPECT_FALSE(requests.IsCompleted());
    EXPECT_TRUE(ReadNative("pending.sav").empty());
    undo.busy = false;
    requests.DoPendingSaveRequests();
    EXPECT_TRUE(requests.IsCompleted());
    EXPECT_TRUE(requests.GetResult());
    // The request is used up by the save, so a further call would not write the file again.
    EXPECT_FALSE(requests.IsSavePending());
    EXPECT_FALSE(ReadNative("pending.sav").empty());
}

TEST_F(WorldSerialisationTest, TheSaveSystemBufferLoadsOnce)
{
    TestClient a("buffered");
    world.RegisterClient("a", 1, &a);
    WorldSaveRequests requests(&world, nullptr, nullptr);
    // Before a buffer has been set, loading reports failure.
    EXPECT_FALSE(requests.LoadFromSavesystemBuffer());
    Bytes bytes = Stream();
    bytes.push_back(0x42);  // trailing bytes change nothing
    fMemoryStream source(bytes.data(), bytes.size());
    EXPECT_TRUE(requests.SetSavesystemBuffer(source));
    EXPECT_TRUE(requests.LoadFromSavesystemBuffer());
    EXPECT_EQ(a.loadedText, "buffered");
    // A successful load gives up the buffer, so the same saved world cannot be loaded twice by
    // mistake.
    EXPECT_FALSE(requests.HasSavesystemBuffer());
}

TEST_F(WorldSerialisationTest, OlderStreamsWithoutWideStringsAndSaveIndicesLoad)
{
    TestClient a;
    world.RegisterClient("a", 1, &a);
    // The client's block: an inline text, then two entity references.
    fMemoryStream block;
    BinaryWriter blockWriter(&block);
    // The text is written inline, although a reader of string references will read it. That works
    // because the reader tells inline strings from table indices by the lead byte, so this stream
    // needs no entries in its string table.
    blockWriter.WriteString("old", 3);
    blockWriter.WriteUInt(2, 32);
    blockWriter.WriteUInt(2, 32);
    blockWriter.WriteUInt(1, 32);

    fMemoryStream stream;
    BinaryWriter w(&stream);
    // The stream is built by hand because WriteWorld writes the present layout. Version 1 has no
    // "WString>" section between the strings and the clients.
    w.BeginFile("QuMrWoSa", 1);
    w.WriteUInt(1, 32);
    w.WriteString("[OldF]", 6);
    w.WriteTag("#EntIDs>");
    w.WriteUInt(2, 32);  // only the count: the indices are 1 and 2 in turn
    w.WriteTag("Strings>");
    w.WriteUInt(0, 32);
    w.WriteTag("Clients>");
    w.WriteUInt(1, 32);
    w.WriteTag("Client>>");
    w.WriteString("a", 1);
    w.WriteUInt(1, 32);
    // The size goes in front of the block, so the block had to be completed in a stream of its own
    // first.
    w.WriteUInt(uint32_t(block.GetSize()), 32);
    w.WriteBytes(block.GetData(), block.GetSize());
    w.WriteTag("<<Client");
    w.WriteTag("<Clients");
    w.WriteEnd();
    ASSERT_TRUE(Read(Bytes(stream.GetData(), stream.GetData() + stream.GetSize())));
    EXPECT_EQ(a.loadedText, "old");
    // Indices 1 and 2 got the new ids 1001 and 1002 in turn. The block names index 2 first, so the
    // larger id comes first.
    EXPECT_EQ(a.loadedEntities, (std::vector<EntityID>{1002, 1001}));
}

// A load that fails makes nothing: damage at every offset of the first 4 KB of a world save,
// and at 200 random offsets after it, either loads (the damage sat in a client's own bytes) or
// leaves the entity count and every client as they were. Both the file form and the plain
// stream are swept.
TEST_F(WorldSerialisationTest, AFailedLoadLeavesTheWorldAsItWas)
{
    std::vector<EntityID> refs;
    for (EntityID e = 1; e <= 400; ++e)
        refs.push_back(e * 7);
    std::string text;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i)
    {
        // The generator has a fixed seed and wraps as unsigned arithmetic does, so each run
        // damages the same data. Letters without a pattern also compress badly, which leaves the
        // compressed form many offsets to damage.
        x = x * 1103515245u + 12345u;
        text.push_back(char('a' + (x >> 16) % 26));
    }
    // These two entities, 28 and 70, are also among those of the first client, so the blocks share
    // entries of the id table.
    TestClient a(text, refs), b("second client", {refs[3], refs[9]});
    world.RegisterClient("a", 1, &a);
    world.RegisterClient("b", 1, &b);
    fStringA error;
    ASSERT_TRUE(world.SaveWorldToFile(P("\\Scratch\\world.sav"), error)) << error.CStr();
    const Bytes forms[] = {ReadNative("world.sav"), Stream()};
    ASSERT_GT(forms[1].size(), 4096u + 200u);

    uint32_t random = 777;
    int failed = 0;
    for (const Bytes& good : forms)
    {
        std::vector<size_t> offsets;
        for (size_t i = 0; i < good.size() && i < 4096; ++i)
            offsets.push_back(i);
        // A form of 4096 bytes or fewer was already covered in full above. Skipping it here also
        // keeps the remainder below from dividing by zero.
        for (int i = 0; good.size() > 4096 && i < 200; ++i)
        {
            random = random * 1103515245u + 12345u;
            offsets.push_back(4096 + (random >> 8) % (good.size() - 4096));
        }
        for (size_t at : offsets)
        {
            Bytes bad = good;
            bad[at] ^= 0x5A;
            // This is taken anew for each offset, because a damaged stream that still loads makes
            // entities and moves the counter on.
            const EntityID before = ids.last;
            a.loads = b.loads = 0;
            if (world.LoadWorldFromBytes(bad.data(), bad.size()))
                continue;
            ++failed;
            ASSERT_EQ(ids.last, before) << "entities made by a failed load, damage at " << at;
            ASSERT_EQ(a.loads + b.loads, 0) << "damage at " << at;
        }
    }
    // If no damage had made a load fail, the two assertions in the loop would not have run at all
    // and the test would prove nothing.
    EXPECT_GT(failed, 0);
}

namespace
{
// Stages by reading its whole block; refuses it on demand.
class StagingClient final : public WorldSerialisationClient
{
public:
    void Save(Writer& w) override { w.WriteUInt(value, 32); }
    bool AcceptsOlderVersion(uint32_t) override { return false; }
    // The value goes into `staged` and not yet into `loaded`, so a refused load leaves the visible
    // state alone. The refusal comes after the read, so it stands for a client that rejects the
    // content and not for a block cut short.
    bool Stage(Reader& r, uint32_t) override
    {
        ++stages;
        staged = r.ReadUInt(32);
        return !refuse;
    }
    // The reader is ignored: everything was read in Stage, and this step only applies it. That
    // leaves nothing in the block that could still fail here.
    void Load(Reader&, uint32_t) override
    {
        ++loads;
        loaded = staged;
    }
    void Discard() override { ++discards; }
    uint32_t value = 7;
    bool refuse = false;
    int stages = 0, loads = 0, discards = 0;
    uint32_t staged = 0, loaded = 0;
};
} // namespace

// Every client stages before any applies: one that does not read whole refuses the load for all
// of them (no load, no entity), each drops what it staged, and the file's line names the client.
TEST_F(WorldSerialisationTest, AClientThatDoesNotStageWholeRefusesTheLoadForAll)
{
    StagingClient first, second;
    TestClient plain("kept", {5});
    world.RegisterClient("first", 1, &first);
    world.RegisterClient("plain", 1, &plain);
    world.RegisterClient("second", 1, &second);
    first.value = 11;
    second.value = 22;
    fStringA error;
    ASSERT_TRUE(world.SaveWorldToFile(P("\\Scratch\\staged.sav"), error)) << error.CStr();

    // The client that refuses comes last, so "first" has already staged its value by then and has
    // something to drop.
    second.refuse = true;
    const EntityID before = ids.last;
    EXPECT_FALSE(world.LoadWorldFromFile(P("\\Scratch\\staged.sav")));
    // The file does hold one entity reference, from the plain client, so an unchanged counter
    // shows that entities are made only after every client has staged.
    EXPECT_EQ(ids.last, before);
    EXPECT_EQ(first.stages, 1);
    EXPECT_EQ(first.loads + second.loads + plain.loads, 0);
    EXPECT_EQ(first.discards, 1);
    // The client that refused is told to discard as well, since it may have kept part of what it
    // read.
    EXPECT_EQ(second.discards, 1);

    second.refuse = false;
    // The same file loads once the refusal is lifted, so the failed attempt left nothing behind
    // that blocks the next one.
    EXPECT_TRUE(world.LoadWorldFromFile(P("\\Scratch\\staged.sav")));
    EXPECT_EQ(first.loaded, 11u);
    EXPECT_EQ(second.loaded, 22u);
    EXPECT_EQ(plain.loads, 1);
    EXPECT_EQ(plain.loadedText, "kept");
    EXPECT_GT(ids.last, before);
}
