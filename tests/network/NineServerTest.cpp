// The 9P2000 server's checks and answers, driven through its queue by an in-test client over a
// socket pair: version, auth and attach, walks, opens with their permission rules, reads and
// writes, stat and wstat, remove, connection directories, and a connection closed early.
#include "network/f9PServer.h"
#include "network/fNetCore.h"
#include "network/fNetEvent.h"
#include "tests/network/NineServerClient.h"
#include "tests/network/NinePcap.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <string>

namespace
{
// Runs a 9P server in the test's own thread: the fixture queues a request, pumps the server, and
// reads the answer from the other end of a socket pair. A small server subclass supplies the file
// contents and records clunked fids, so tests can compare the wire answers with the server's inner
// state. Requests can also be queued without pumping, which lets several wait behind one that
// closes the connection. The fixture owns the client end, and a close entry in the queue ends the
// connection's life, so that entry must be queued once per connection.
constexpr uint16_t kNineNoTag = 0xFFFF;
constexpr uint32_t kNineNoFid = 0xFFFFFFFFu;

// Files hold text by name; a directory read lists its children.
class TestNineServer : public f9PServer
{
public:
    // Builds the tree that the tests walk. The last permission argument is what other users may
    // do: 7 lets them change the root, while 4 on sub lets them read it but not remove its child.
    TestNineServer()
    {
        f9PNode* root = f9PNode::MakeDirectory(nullptr, "", 7);
        SetRoot(root);
        MakeFile(root, "ro", 4, "hello");
        MakeFile(root, "rw", 6, "data");
        sub = f9PNode::MakeDirectory(root, "sub", 4);
        MakeFile(sub, "inner", 6, "x");
        // Drops the creator's reference. The tree keeps its own, so the pointer in sub stays
        // usable as long as the node is in the tree.
        sub->Release();
        SetConnectionsDirectory(f9PNode::MakeDirectory(root, "connections", 4));
    }
    // Called here because the overrides and members of this class still exist at this point;
    // virtual calls made from the base destructor would no longer reach them.
    ~TestNineServer() override { Shutdown(); }

    void MakeFile(f9PNode* parent, const char* name, int32_t permission, const char* text)
    {
        f9PNode* file = f9PNode::MakeFile(parent, name, permission);
        // Texts are keyed by bare name, not by path, so two files of the same name would share one
        // text.
        contents[name] = text;
        file->SetLength(contents[name].size());
        file->Release();
    }

    int Attach(f9PRequest* request, uint32_t fid, const char* aname, uint32_t length) override
    {
        // An empty name or exactly "/" means the root. The length decides, so "other" with its
        // five bytes is refused before any fid is added.
        if (length && !(length == 1 && aname[0] == '/'))
            return ReplyError(request, "Attach to non-root unsupported.");
        AddFid(*request->connection, fid, Root());
        // The answer is a bare qid of 13 bytes: type 1, version 4, path 8.
        NineBytes qid;
        qid.U8(Root()->Qid().type).U32(Root()->Qid().version).U64(Root()->Qid().path);
        return Reply(request, qid.b.data(), uint32_t(qid.b.size()));
    }
    int Read(f9PRequest* request, uint32_t, f9PFid*, f9PNode* node, uint64_t offset, uint32_t count) override
    {
        if (node->IsDirectory())
            return ReplyDirectory(request, *node, offset, count);
        // A node whose name has no entry reads as empty text, since the map's operator[] inserts
        // one.
        const std::string& text = contents[node->Name().CStr()];
        return ReplyBytes(request, text.data(), text.size(), offset, count);
    }
    int Write(f9PRequest* request, uint32_t, f9PFid*, f9PNode* node, uint64_t, const uint8_t* data,
              uint32_t count) override
    {
        // The new bytes replace the whole text whatever the offset, and the node's length stays as
        // MakeFile set it.
        contents[node->Name().CStr()].assign(reinterpret_cast<const char*>(data), count);
        NineBytes n;
        n.U32(count);
        return Reply(request, n.b.data(), 4);
    }
    int Create(f9PRequest* request, uint32_t, const char*, uint32_t, uint32_t, uint8_t) override
    {
        return ReplyError(request, "Not implemented.");
    }
    // Keeps the order and the repeats, so a test can tell a fid dropped twice from one dropped
    // once.
    void Clunked(f9PFid&, uint32_t fid, f9PConnection&) override { clunked.push_back(fid); }

    f9PNode* sub = nullptr;
    std::map<std::string, std::string> contents;
    std::vector<uint32_t> clunked;
};

struct NineServer : ::testing::Test
{
    void SetUp() override
    {
        fNetCore::Startup();
        int pair[2];
        // A failure here leaves connection null, and TearDown then skips the close entry.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        client = pair[0];
        connection = new f9PConnection(pair[1], 1);
        // The connection has its own queue entry, pumped here so that it is handled before a
        // test's first request.
        server.Enqueue(f9PServer::kQueueConnection, connection);
        server.Pump();
    }
    void TearDown() override
    {
        // The receiving side's close entry destroys the connection.
        if (connection)
            server.Enqueue(f9PServer::kQueueClosed, connection);
        server.Pump();
        // Tests that queue the close entry themselves clear this pointer too, so the connection is
        // not queued for closing a second time.
        connection = nullptr;
        ::close(client);
        fNetCore::Shutdown();
    }

    // Queues one request as the receiving side would and pumps it; the answer, or closed.
    NineAnswer Ask(uint8_t type, const NineBytes& body, uint16_t tag = 1)
    {
        Queue(type, body, tag);
        server.Pump();
        // The flag is looked at first, so a request that closed the connection returns at once,
        // without a read from the socket.
        NineAnswer answer = connection->closed ? NineAnswer{true} : NineReadAnswer(client);
        if (recording)
        {
            wire.push_back({true, body.Message(type, tag)});
            if (!answer.closed)
            {
                // The answer is put back together from its parsed parts. The reader took exactly
                // the announced size, so this gives the same bytes as the wire carried.
                NineBytes back;
                back.b = answer.body;
                wire.push_back({false, back.Message(answer.type, answer.tag)});
            }
        }
        return answer;
    }
    // Does not pump, so a test can line up several requests and let the server meet them in one
    // go.
    void Queue(uint8_t type, const NineBytes& body, uint16_t tag = 1)
    {
        server.Enqueue(f9PServer::kQueueRequest,
                       f9PRequest::Make(connection, type, tag, body.b.data(), uint32_t(body.b.size())));
    }
    std::string AskError(uint8_t type, const NineBytes& body) { return Ask(type, body).Error(); }

    NineAnswer Attach(uint32_t fid) { return Ask(104, NineBytes().U32(fid).U32(kNineNoFid).Str("user").Str("")); }
    // An empty list of names makes a clone: newFid then stands for the same node as fid.
    NineAnswer Walk(uint32_t fid, uint32_t newFid, std::vector<std::string> names)
    {
        NineBytes body;
        body.U32(fid).U32(newFid).U16(uint16_t(names.size()));
        for (const std::string& n : names)
            body.Str(n);
        return Ask(110, body);
    }
    NineAnswer Open(uint32_t fid, uint8_t mode) { return Ask(112, NineBytes().U32(fid).U8(mode)); }
    NineAnswer Read(uint32_t fid, uint64_t offset, uint32_t count)
    {
        return Ask(116, NineBytes().U32(fid).U64(offset).U32(count));
    }
    // A wstat body that changes nothing but what the caller sets.
    static NineBytes Wstat(uint32_t fid, const std::string& name, uint32_t mtime, uint64_t length)
    {
        // All ones in a number, or an empty string, means leave that field alone. The fixed fields
        // take 39 bytes.
        NineBytes stat;
        stat.U16(0xFFFF).U32(0xFFFFFFFF).U8(0xFF).U32(0xFFFFFFFF).U64(~0ull).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(mtime);
        stat.U64(length).Str(name).Str("").Str("").Str("");
        NineBytes body;
        // Two sizes come before the stat, the outer one counting the inner one's two bytes: with
        // all four strings empty the stat has 47 bytes, so the sizes are 49 and 47.
        body.U32(fid).U16(uint16_t(stat.b.size() + 2)).U16(uint16_t(stat.b.size()));
        body.b.insert(body.b.end(), stat.b.begin(), stat.b.end());
        return body;
    }

    TestNineServer server;
    f9PConnection* connection = nullptr;
    int client = -1;
    // Each exchange's bytes, client to server (true) or back, when recording.
    bool recording = false;
    std::vector<std::pair<bool, std::vector<uint8_t>>> wire;
};
} // namespace

TEST_F(NineServer, VersionAuthAndAttachAnswerAsTheProtocolSays)
{
    NineAnswer version = Ask(100, NineBytes().U32(65536).Str("9P2000.u"), kNineNoTag);
    ASSERT_FALSE(version.closed);
    EXPECT_EQ(version.type, 101);
    EXPECT_EQ(version.tag, kNineNoTag);
    // The client offers 65536 and "9P2000.u"; the server answers with its own smaller size and the
    // plain version, and keeps that size for the connection.
    EXPECT_EQ(version.U32(), 8192u);
    EXPECT_EQ(version.Str(), "9P2000");
    EXPECT_EQ(connection->messageSize.load(), 8192u);

    EXPECT_EQ(AskError(102, NineBytes().U32(5).Str("u").Str("")), "Authentication not required.");
    EXPECT_EQ(AskError(104, NineBytes().U32(1).U32(5).Str("u").Str("")), "Invalid afid");
    NineAnswer attach = Attach(1);
    EXPECT_EQ(attach.type, 105);
    // Reading an answer moves its cursor, so the order of these calls is the order of the fields
    // on the wire.
    EXPECT_EQ(attach.U8(), 0x80) << "the root's qid is a directory's";
    EXPECT_EQ(Attach(1).Error(), "fid already in use.");
    EXPECT_EQ(AskError(104, NineBytes().U32(2).U32(kNineNoFid).Str("u").Str("other")),
              "Attach to non-root unsupported.");
    EXPECT_EQ(AskError(200, NineBytes()), "Unknown message type.");
    // Tag 3 belongs to no waiting request, and the flush still gets its normal empty answer under
    // its own tag 9.
    NineAnswer flush = Ask(108, NineBytes().U16(3), 9);
    EXPECT_EQ(flush.type, 109);
    EXPECT_EQ(flush.tag, 9);
    EXPECT_TRUE(flush.body.empty());
    // Refused and unknown requests count as well: one version, one auth, four attaches, one
    // unknown type and one flush.
    EXPECT_EQ(server.RequestsHandled(), 8u);
}

TEST_F(NineServer, MalformedRequestsCloseTheConnection)
{
    struct Case
    {
        uint8_t type;
        NineBytes body;
        uint16_t tag;
    };
    // Each body breaks one length rule. In the last, the count claims 100 bytes while only four
    // follow, two of string length and two letters.
    const Case cases[] = {
        {100, NineBytes().U32(8192).Str("9P2000"), 1},  // version without NOTAG
        {104, NineBytes().U32(1).U32(kNineNoFid).U16(40), 1},  // a string past the body
        {116, NineBytes().U32(1).U64(0), 1},  // read shorter than its fields
        {118, NineBytes().U32(1).U64(0).U32(100).Str("ab"), 1},  // write count past the body
    };
    for (const Case& c : cases)
    {
        // The framework has already run SetUp, so each case first ends that connection and then
        // starts a fresh one. The server object itself lives on through all the cases.
        TearDown();
        SetUp();
        EXPECT_TRUE(Ask(c.type, c.body, c.tag).closed) << int(c.type);
        // Ask looked at the server's flag; this checks that the client's end of the socket sees
        // the close too.
        EXPECT_TRUE(NinePeerClosed(client)) << int(c.type);
    }
    // A walk through "." is refused the same way.
    TearDown();
    SetUp();
    Attach(1);
    EXPECT_TRUE(Walk(1, 2, {"."}).closed);
}

TEST_F(NineServer, WalksReachNamesOneByOneAndStopAtTheFirstMissing)
{
    Attach(1);
    EXPECT_EQ(Walk(9, 2, {"ro"}).Error(), "Unknown fid.");
    // A walk that fails after its first step is still answered as a walk, with the qids reached so
    // far.
    NineAnswer two = Walk(1, 2, {"sub", "missing"});
    EXPECT_EQ(two.type, 111);
    EXPECT_EQ(two.U16(), 1) << "one qid reached";
    EXPECT_EQ(two.U8(), 0x80);
    EXPECT_EQ(Ask(124, NineBytes().U32(2)).Error(), "Unknown fid.") << "no newfid after a short walk";
    NineAnswer none = Walk(1, 2, {"missing", "ro"});
    // An error answer would fail here as well, because its first two bytes are the length of its
    // text and not 0.
    EXPECT_EQ(none.U16(), 0);

    // Going up counts as a step, so four names give four qids even though the path goes through
    // sub twice.
    NineAnswer deep = Walk(1, 3, {"sub", "..", "sub", "inner"});
    EXPECT_EQ(deep.U16(), 4);
    EXPECT_EQ(Walk(3, 4, {"x"}).Error(), "File is not a directory.");
    EXPECT_EQ(Walk(1, 3, {"ro"}).Error(), "fid already in use.");
    NineAnswer up = Walk(1, 5, {".."});
    EXPECT_EQ(up.U16(), 1);
    // Skips the qid's type and version to reach its path.
    up.U8();
    up.U32();
    EXPECT_EQ(up.U64(), server.Root()->Qid().path) << "the root's parent is the root";

    // A clone onto itself leaves the fid on its node, no longer open.
    Walk(1, 6, {"ro"});
    // The fid is opened first so that the clone below has an open state to clear.
    EXPECT_EQ(Open(6, 0).type, 113);
    NineAnswer clone = Walk(6, 6, {});
    EXPECT_EQ(clone.type, 111);
    EXPECT_EQ(clone.U16(), 0);
    EXPECT_EQ(Read(6, 0, 10).Error(), "File not open with read access.");
    // Only a newfid equal to the fid itself may already exist; fid 5 is taken by the walk to the
    // parent above.
    EXPECT_EQ(Walk(6, 5, {}).Error(), "fid already in use.");
}

TEST_F(NineServer, OpensFollowTheNodesPermissionsAndReadsAndWritesTheirAccess)
{
    Attach(1);
    Walk(1, 2, {"ro"});
    Walk(1, 3, {"rw"});
    EXPECT_EQ(Open(2, 1).Error(), "Permission denied.");
    // Truncation above the access bits does not lift the write check.
    EXPECT_EQ(Open(2, 0x11).Error(), "Permission denied.");
    EXPECT_EQ(Open(2, 2).Error(), "Permission denied.");
    // The three refusals left the fid unopened but usable, so a read-only open still succeeds.
    NineAnswer opened = Open(2, 0);
    EXPECT_EQ(opened.type, 113);
    // Steps over the 13-byte qid to the number behind it.
    opened.U8();
    opened.U32();
    opened.U64();
    EXPECT_EQ(opened.U32(), 0u) << "iounit";
    NineAnswer read = Read(2, 1, 100);
    // Five letters read from offset 1 leave four, although 100 were asked for. The text starts
    // after the four bytes of the count.
    EXPECT_EQ(read.U32(), 4u);
    EXPECT_EQ(std::string(read.body.begin() + 4, read.body.end()), "ello");
    EXPECT_EQ(Ask(118, NineBytes().U32(2).U64(0).U32(1).U8('z')).Error(), "File not open with write access.");

    EXPECT_EQ(Open(3, 1).type, 113);
    EXPECT_EQ(Read(3, 0, 10).Error(), "File not open with read access.");
    NineAnswer written = Ask(118, NineBytes().U32(3).U64(0).U32(3).U8('a').U8('b').U8('c'));
    EXPECT_EQ(written.U32(), 3u);
    EXPECT_EQ(server.contents["rw"], "abc");

    EXPECT_EQ(Open(1, 1).Error(), "File is a directory.");
    EXPECT_EQ(Open(9, 0).Error(), "Unknown fid.");
    // A write of no bytes is refused too, so the access check does not depend on the count.
    EXPECT_EQ(Ask(118, NineBytes().U32(1).U64(0).U32(0)).Error(), "File not open with write access.");

    // A directory read lists the children's stats.
    ASSERT_EQ(Open(1, 0).type, 113);
    NineAnswer listing = Read(1, 0, 8000);
    const uint32_t n = listing.U32();
    EXPECT_EQ(n, listing.body.size() - 4);
    std::vector<std::string> names;
    while (listing.at < listing.body.size())
    {
        const uint32_t start = listing.at;
        const uint16_t size = listing.U16();
        // The name comes after the two size bytes and 39 bytes of fixed fields. The next entry is
        // found through the entry's own size and not by reading on: a size of 59, as for "ro",
        // puts it 61 bytes further.
        listing.at = start + 2 + 39;
        names.push_back(listing.Str());
        listing.at = start + 2 + size;
    }
    // Children are listed newest first, the reverse of the order in which the constructor made
    // them.
    EXPECT_EQ(names, (std::vector<std::string>{"connections", "sub", "rw", "ro"}));
    // Offset 3 falls inside the first entry, and a directory can't be read from the middle of an
    // entry.
    EXPECT_EQ(Read(1, 3, 8000).Error(), "Bad offset.");
}

TEST_F(NineServer, StatAndWstatShowAndGuardTheNode)
{
    Attach(1);
    Walk(1, 2, {"ro"});
    NineAnswer stat = Ask(124, NineBytes().U32(2));
    // The stat of "ro" holds 39 fixed bytes and 20 of strings (4, 5, 5 and 6 with their lengths),
    // which makes 59; the outer size adds the inner one's two bytes.
    EXPECT_EQ(stat.U16(), 2 + 59);
    EXPECT_EQ(stat.U16(), 2 + 57);
    stat.U16();
    stat.U32();
    EXPECT_EQ(stat.U8(), 0);
    stat.U32();
    stat.U64();
    // In octal this is 0664, whose last digit is the 4 given to MakeFile.
    EXPECT_EQ(stat.U32(), 0x1B4u);
    stat.U32();
    stat.U32();
    EXPECT_EQ(stat.U64(), 5u);
    EXPECT_EQ(stat.Str(), "ro");
    EXPECT_EQ(stat.Str(), "uid");
    EXPECT_EQ(stat.Str(), "gid");
    EXPECT_EQ(stat.Str(), "muid");

    EXPECT_EQ(Ask(126, Wstat(2, "rw", 0xFFFFFFFF, ~0ull)).Error(), "Permission denied.") << "a sibling's name";
    EXPECT_EQ(Ask(126, Wstat(2, "", 12345, ~0ull)).type, 127) << "only the mtime";
    EXPECT_EQ(Ask(126, Wstat(2, "", 0xFFFFFFFF, 0)).Error(), "Permission denied.") << "no write for others";
    // The rename succeeds although the file itself is read-only to others; its parent, the root,
    // was made with 7.
    EXPECT_EQ(Ask(126, Wstat(2, "renamed", 0xFFFFFFFF, ~0ull)).type, 127);
    EXPECT_EQ(Walk(1, 3, {"renamed"}).U16(), 1);
    // The root is refused even when the request changes nothing.
    EXPECT_EQ(Ask(126, Wstat(1, "", 0xFFFFFFFF, ~0ull)).Error(), "Permission denied.") << "the root has no parent";
}

TEST_F(NineServer, RemoveDetachesOnlyUnderAWritableParentAndAlwaysDropsTheFid)
{
    Attach(1);
    Walk(1, 2, {"sub", "inner"});
    // The parent sub was made with 4, so the file's own 6 does not help.
    EXPECT_EQ(Ask(122, NineBytes().U32(2)).Error(), "Permission denied.");
    EXPECT_EQ(Ask(124, NineBytes().U32(2)).Error(), "Unknown fid.");
    // The failed remove freed fid 2, which is why the same number can be used again here.
    EXPECT_EQ(Walk(1, 2, {"sub", "inner"}).U16(), 2) << "still there";

    Walk(1, 3, {"sub"});
    EXPECT_EQ(Ask(122, NineBytes().U32(3)).Error(), "Permission denied.") << "a directory with children";
    Walk(1, 4, {"rw"});
    EXPECT_EQ(Ask(122, NineBytes().U32(4)).type, 123);
    EXPECT_EQ(Walk(1, 5, {"rw"}).U16(), 0);
    // Fid 2 appears once, for the first remove; the one walked again above is still in use.
    EXPECT_EQ(server.clunked, (std::vector<uint32_t>{2, 3, 4}));
}

TEST_F(NineServer, EachTransportConnectionIsADirectoryOfThreeFiles)
{
    fNetEvent accepted;
    accepted.kind = fNetEvent::kAccepted;
    accepted.connectionId = 42;
    server.OnTransportEvent(accepted);
    // The repeated event must not add a second directory: one left over would be found by the walk
    // after the removal below.
    server.OnTransportEvent(accepted);
    f9PNode* directory = server.ConnectionDirectory(42);
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->Mode(), 0x800001FDu);
    EXPECT_EQ(directory->Tag(), 42u);
    std::vector<std::string> files;
    for (f9PNode* file = directory->FirstChild(); file; file = file->NextSibling())
    {
        // Pairs each name with its tag; the files come newest first, so the tags fall from 4 to 2.
        files.push_back(std::string(file->Name().CStr()) + "/" + std::to_string(file->Tag()));
        EXPECT_EQ(file->Mode(), 0x1B4u);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"state/4", "statistics/3", "remote_address/2"}));

    Attach(1);
    EXPECT_EQ(Walk(1, 2, {"connections", "42", "state"}).U16(), 3);
    fNetEvent removed;
    removed.kind = fNetEvent::kRemoved;
    removed.connectionId = 42;
    server.OnTransportEvent(removed);
    EXPECT_EQ(server.ConnectionDirectory(42), nullptr);
    // Only "connections" is reached, so one qid comes back.
    EXPECT_EQ(Walk(1, 3, {"connections", "42"}).U16(), 1);
    // The fid still on the removed file keeps it alive until it is clunked, through a clone
    // onto itself too.
    EXPECT_EQ(Ask(124, NineBytes().U32(2)).type, 125);
    // The clone drops the fid's old hold and takes a new one on the same node. With the tree's
    // reference gone, the node would die if the old hold went first.
    EXPECT_EQ(Walk(2, 2, {}).type, 111);
    EXPECT_EQ(Ask(124, NineBytes().U32(2)).type, 125);
    EXPECT_EQ(Ask(120, NineBytes().U32(2)).type, 121);
}

TEST_F(NineServer, RequestsQueuedBehindAnEarlyCloseFindNoFids)
{
    Attach(1);
    Walk(1, 2, {"ro"});
    Walk(1, 3, {"sub"});
    // The three steps follow the newest-first order: connections, sub, rw, then ro.
    const uint32_t roRefs = server.Root()->FirstChild()->NextSibling()->NextSibling()->NextSibling()->RefCount();
    EXPECT_EQ(roRefs, 2u) << "the tree's and fid 2's";
    // A malformed request closes the connection; the clunk and read behind it find no fid.
    Queue(120, NineBytes().U16(1));
    Queue(120, NineBytes().U32(2));
    Queue(116, NineBytes().U32(3).U64(0).U32(10));
    server.Pump();
    EXPECT_TRUE(connection->closed);
    EXPECT_TRUE(NinePeerClosed(client));
    std::vector<uint32_t> clunked = server.clunked;
    // Sorted because the test does not rely on the order in which a closing connection drops its
    // fids.
    std::sort(clunked.begin(), clunked.end());
    EXPECT_EQ(clunked, (std::vector<uint32_t>{1, 2, 3})) << "each fid clunked once";
    EXPECT_EQ(server.Root()->FirstChild()->NextSibling()->NextSibling()->NextSibling()->RefCount(), 1u);
    EXPECT_EQ(server.sub->RefCount(), 2u) << "the tree's and its child's";
    server.Enqueue(f9PServer::kQueueClosed, connection);
    // The pump below destroys the connection, so the pointer is cleared and TearDown will not
    // queue it again.
    connection = nullptr;
    server.Pump();
    EXPECT_EQ(server.ConnectionsOpen(), 0u);
}

TEST_F(NineServer, AFidAttachedBehindAnEarlyCloseGoesWithTheConnection)
{
    // Taken before any fid exists. Comparing with this count avoids having to know how many
    // references the tree itself holds on the root.
    const uint32_t rootRefs = server.Root()->RefCount();
    // The malformed clunk closes the connection; the attach queued behind it still makes a fid.
    Queue(120, NineBytes().U16(1));
    Queue(104, NineBytes().U32(9).U32(0xFFFFFFFFu).Str("u").Str(""));
    server.Pump();
    EXPECT_TRUE(connection->closed);
    server.Enqueue(f9PServer::kQueueClosed, connection);
    connection = nullptr;
    server.Pump();
    EXPECT_EQ(server.Root()->RefCount(), rootRefs) << "the late fid's reference went with the connection";
}

TEST_F(NineServer, AnIndependentDecoderReadsEveryExchangeAsTheClientDoes)
{
    if (!NinePcapDecoderPresent())
        GTEST_SKIP() << "tshark is not installed";
    recording = true;
    std::vector<std::string> expected;
    // Ask runs while the argument is evaluated, so the exchange is already recorded when its
    // expected line is added. The answer itself is not compared here.
    auto expect = [&](const NineAnswer& a, const std::string& fields) { expected.push_back(fields); (void)a; };
    NineAnswer version = Ask(100, NineBytes().U32(65536).Str("9P2000"), 0xFFFF);
    // A line is type/tag/maxsize/version//error text, and a field that the message lacks stays
    // empty.
    expected.push_back("100/65535/65536/9P2000//");
    expected.push_back("101/65535/8192/9P2000//");
    expect(Ask(102, NineBytes().U32(5).Str("u").Str(""), 2), "102/2////");
    expected.push_back("107/2////Authentication not required.");
    expect(Ask(104, NineBytes().U32(1).U32(5).Str("u").Str(""), 3), "104/3////");
    expected.push_back("107/3////Invalid afid");
    NineAnswer attach = Attach(1);
    expected.push_back("104/1////");
    expected.push_back("105/1////");
    NineAnswer walk = Ask(110, NineBytes().U32(1).U32(2).U16(2).Str("sub").Str("missing"), 4);
    expected.push_back("110/4////");
    expected.push_back("111/4////");
    Ask(110, NineBytes().U32(1).U32(3).U16(1).Str("ro"), 5);
    expected.push_back("110/5////");
    expected.push_back("111/5////");
    Ask(112, NineBytes().U32(3).U8(0x11), 6);
    expected.push_back("112/6////");
    expected.push_back("107/6////Permission denied.");
    Ask(112, NineBytes().U32(3).U8(0), 7);
    expected.push_back("112/7////");
    expected.push_back("113/7////");
    Ask(116, NineBytes().U32(3).U64(0).U32(100), 8);
    expected.push_back("116/8////");
    expected.push_back("117/8////");
    Ask(124, NineBytes().U32(3), 9);
    expected.push_back("124/9////");
    expected.push_back("125/9////");
    Ask(120, NineBytes().U32(3), 10);
    expected.push_back("120/10////");
    expected.push_back("121/10////");
    ASSERT_EQ(walk.U16(), 1);
    (void)version;
    (void)attach;

    const std::vector<NinePcapFields> decoded = NinePcapDecode(wire);
    // One decoded line per recorded message; a mismatch stops the test here, before the indexing
    // below could run past the end.
    ASSERT_EQ(decoded.size(), wire.size());
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        const NinePcapFields& d = decoded[i];
        EXPECT_EQ(d.malformed, "") << i;
        const std::string line = d.type + "/" + d.tag + "/" + d.maxsize + "/" + d.version + "//" + d.ename;
        EXPECT_EQ(line, expected[i]) << i;
    }
    // The fields the decoder reads beside type and tag: fids, qids, counts and names.
    EXPECT_EQ(decoded[6].fid, "1");
    EXPECT_EQ(decoded[7].qidpath, std::to_string(server.Root()->Qid().path));
    EXPECT_EQ(decoded[8].fid, "1");
    // Repeated fields arrive joined by the comma given to tshark as aggregator.
    EXPECT_EQ(decoded[8].wname, "sub,missing");
    EXPECT_EQ(decoded[9].nqid, "1");
    EXPECT_EQ(decoded[9].qidpath, std::to_string(server.sub->Qid().path));
    EXPECT_EQ(decoded[16].count, "100");
    EXPECT_EQ(decoded[17].count, "5");
    EXPECT_EQ(decoded[19].filename, "ro");
}
