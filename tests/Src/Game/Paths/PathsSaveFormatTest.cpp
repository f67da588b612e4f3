// The "Paths" save: a saved network loads into a fresh system and saves back to the same bytes;
// networks without connection entries survive; damaged streams load nothing.
#include "Src/Game/Paths/PathsSaveFormat.h"

#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <random>
#include <vector>

using namespace PathsTest;
using Kestro::Undo::CompletionView;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;

namespace
{
using Bytes = std::vector<uint8_t>;

class PathsSaveFixture : public PathsFixture
{
protected:
    void TearDown() override
    {
        systems.clear();
        world.entries.clear();
        PathsFixture::TearDown();
    }

    PathSystem& NewSystem()
    {
        systems.push_back(std::make_unique<PathSystem>(7, &world));
        return *systems.back();
    }

    static PathPartRef Segment(int k, const PathPartRef& parent = PathPartRef())
    {
        TestPartDesc d = RectanglePart(float(k) + 0.5f, 0.0f, 0.5f, 0.5f);
        d.kind = PathPartType_SplineSegment;
        d.parent = parent;
        return TestPathPart::Make(d);
    }

    static Bytes Save(const PathSystem& s, uint64_t joinValue = 0)
    {
        fMemoryStream stream;
        BinaryWriter w(&stream);
        WritePathsSave(w, &s, joinValue);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(data, data + stream.GetSize());
    }

    static bool Load(const Bytes& bytes, PathsLoadedNetwork& out, uint32_t version = kPathsSaveVersion)
    {
        BinaryReader r(bytes.data(), bytes.size());
        return ReadPathsSave(r, version, TestPartReaders(), PathPartBuilder(), out);
    }

    // A committed line of three segments, one with a parent that is not committed, and a join part.
    void BuildNetwork(PathSystem& s, bool connect)
    {
        PathPartRef parent = Segment(40);
        PathChangeListRef list = s.CreateChangeList();
        list->AddPathPart(Segment(0), connect);
        list->AddPathPart(Segment(1, parent), connect);
        list->AddPathPart(Segment(2), connect);
        TestPartDesc join = RectanglePart(3.5f, 0.0f, 0.5f, 0.5f);
        join.kind = PathPartType_JoinPart;
        join.joinKind = PathJoinPartType_FacilityJoin;
        list->AddPathPart(TestPathPart::Make(join), connect);
        list->Do(CompletionView());
    }

    PathWorldFake world;
    std::vector<std::unique_ptr<PathSystem>> systems;
};
} // namespace

TEST_F(PathsSaveFixture, SavedNetworksLoadAndSaveBackByteIdentical)
{
    for (bool connect : {true, false})
    {
        SCOPED_TRACE(connect);
        PathSystem& original = NewSystem();
        BuildNetwork(original, connect);
        const Bytes first = Save(original, 0x123456789ABCDEF0ull);

        PathsLoadedNetwork net;
        ASSERT_TRUE(Load(first, net));
        EXPECT_EQ(net.loaded.size(), 5u);     // the parent is saved for its child
        EXPECT_EQ(net.committed.size(), 4u);  // but not committed
        EXPECT_EQ(net.joinValue, 0x123456789ABCDEF0ull);
        EXPECT_EQ(net.connections.size(), connect ? 4u : 0u);

        PathSystem& loaded = NewSystem();
        loaded.CommitLoadedParts(net.committed, net.connections, nullptr);
        EXPECT_EQ(loaded.Revision(), 1u);
        EXPECT_EQ(loaded.CommittedCount(), 4u);
        // A fresh system computes the connections from the ends, entries or not.
        const std::vector<PathPartRef> parts = loaded.CommittedParts();
        PathPartRef other;
        uint64_t end = 0;
        ASSERT_TRUE(loaded.GetConnectedPart(parts[0], 1, other, end, nullptr));
        EXPECT_EQ(other, parts[1]);
        EXPECT_EQ(end, 0u);
        if (connect)
        {
            EXPECT_EQ(Save(loaded, 0x123456789ABCDEF0ull), first);
        }
    }
}

TEST_F(PathsSaveFixture, NoPrimarySystemWritesNothing)
{
    fMemoryStream stream;
    BinaryWriter w(&stream);
    WritePathsSave(w, nullptr, 5);
    EXPECT_EQ(stream.GetSize(), 0u);
    PathsLoadedNetwork net;
    EXPECT_FALSE(Load(Bytes(), net));
}

// Every prefix of a save fails cleanly, and so does any count, index or kind the parts cannot
// back; nothing is kept from a failed stream.
TEST_F(PathsSaveFixture, DamagedStreamsLoadNothing)
{
    PathSystem& s = NewSystem();
    BuildNetwork(s, true);
    const Bytes good = Save(s);
    for (size_t n = 0; n < good.size(); ++n)
    {
        PathsLoadedNetwork net;
        EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + long(n)), net)) << n;
        EXPECT_TRUE(net.loaded.empty());
    }

    auto withWords = [](std::initializer_list<uint32_t> words) {
        fMemoryStream stream;
        BinaryWriter w(&stream);
        for (uint32_t v : words)
            w.WriteUInt(v, 32);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(data, data + stream.GetSize());
    };
    PathsLoadedNetwork net;
    // A count of 2^32 - 1 parts with nothing behind it.
    EXPECT_FALSE(Load(withWords({0xFFFFFFFFu}), net));
    // No parts, a connection entry naming part 0, then the join value.
    EXPECT_FALSE(Load(withWords({0, 1, 0, 0, 0, 0}), net));
    // An unknown kind: role 1, kind 7.
    EXPECT_FALSE(Load(withWords({1, 1, 7, 0, 0, 0}), net));
    // No parts and no entries is a valid empty network.
    EXPECT_TRUE(Load(withWords({0, 0, 0, 9}), net));
    EXPECT_EQ(net.joinValue, 9u);
    // Below version 13 and above the current version nothing is read.
    EXPECT_FALSE(Load(withWords({0, 0, 0, 9}), net, 12));
    EXPECT_FALSE(Load(withWords({0, 0, 0, 9}), net, 18));
    // Versions 13 and 14 carry no connection section.
    EXPECT_TRUE(Load(withWords({0, 0, 9}), net, 14));
    EXPECT_EQ(net.joinValue, 9u);
}

TEST_F(PathsSaveFixture, EntryCountsAndLinksAreCheckedAgainstTheParts)
{
    PathSystem& s = NewSystem();
    PathChangeListRef list = s.CreateChangeList();
    list->AddPathPart(Segment(0), true);
    list->AddPathPart(Segment(1), true);
    list->Do(CompletionView());
    const Bytes good = Save(s);
    PathsLoadedNetwork net;
    ASSERT_TRUE(Load(good, net));
    ASSERT_EQ(net.connections.size(), 2u);

    // The connection section starts after the parts: find it by saving a system with no
    // connections and the same parts.
    PathSystem& bare = NewSystem();
    PathChangeListRef plain = bare.CreateChangeList();
    plain->AddPathPart(net.committed[0], false);
    plain->AddPathPart(net.committed[1], false);
    plain->Do(CompletionView());
    const Bytes noLinks = Save(bare);
    // Both streams share the parts; the entries section of `good` starts where `noLinks` has its
    // entry count (0) followed by the join value (two words of 0, one byte each).
    const size_t entriesAt = noLinks.size() - 3;
    ASSERT_TRUE(std::equal(noLinks.begin(), noLinks.begin() + long(entriesAt), good.begin()));

    auto patched = [&](size_t offset, uint8_t value) {
        Bytes b = good;
        b[entriesAt + offset] = value;
        return b;
    };
    // Layout of the section: count 2, then per entry index, end count 2, two links (small
    // values take one byte each).
    ASSERT_EQ(good[entriesAt], 2);
    EXPECT_FALSE(Load(patched(1, 9), net));  // part index beyond the parts
    EXPECT_FALSE(Load(patched(2, 3), net));  // end count unlike the part's
    EXPECT_FALSE(Load(patched(3, 7), net));  // link beyond the parts
    EXPECT_TRUE(net.loaded.empty());
}

// Saves with random bytes changed either load into a network that commits, answers and saves
// again, or load nothing.
TEST_F(PathsSaveFixture, RandomlyDamagedSavesLoadOrFailCleanly)
{
    PathSystem& s = NewSystem();
    BuildNetwork(s, true);
    const Bytes good = Save(s, 77);
    std::mt19937 rng(5);
    int loadedCount = 0;
    for (int round = 0; round < 2000; ++round)
    {
        Bytes b = good;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            b[rng() % b.size()] = uint8_t(rng());
        PathsLoadedNetwork net;
        if (!Load(b, net, 13 + uint32_t(rng() % 5)))
        {
            EXPECT_TRUE(net.loaded.empty());
            continue;
        }
        ++loadedCount;
        PathSystem& target = NewSystem();
        target.CommitLoadedParts(net.committed, net.connections, nullptr);
        for (const PathPartRef& p : target.CommittedParts())
            for (uint64_t i = 0; i < p->NumEnds(); ++i)
            {
                PathPartRef other;
                uint64_t end = 0;
                target.GetConnectedPart(p, i, other, end, nullptr);
            }
        PathsLoadedNetwork again;
        EXPECT_TRUE(Load(Save(target, net.joinValue), again));
        systems.clear();
        world.entries.clear();
    }
    EXPECT_GT(loadedCount, 0);
}

// A loaded map may keep entries of parts the load dropped (join parts of no join kind): the save
// leaves such entries out and writes links to those parts as open ends, never as part 0.
TEST_F(PathsSaveFixture, EntriesAndLinksOfPartsNotSavedAreLeftOut)
{
    PathSystem& original = NewSystem();
    TestPartDesc none = RectanglePart(1.5f, 0.0f, 0.5f, 0.5f);
    none.kind = PathPartType_JoinPart;
    none.joinKind = PathJoinPartType_None;
    PathChangeListRef list = original.CreateChangeList();
    list->AddPathPart(Segment(0), true);
    list->AddPathPart(TestPathPart::Make(none), true);
    list->Do(CompletionView());
    PathsLoadedNetwork net;
    ASSERT_TRUE(Load(Save(original), net));
    ASSERT_EQ(net.connections.size(), 2u);

    // A system that already has connections takes the saved map as it is.
    PathSystem& target = NewSystem();
    PathChangeListRef existing = target.CreateChangeList();
    existing->AddPathPart(Segment(20), true);
    existing->Do(CompletionView());
    target.CommitLoadedParts(net.committed, net.connections, nullptr);
    EXPECT_EQ(target.CommittedCount(), 2u);  // the join part of no kind is dropped

    PathsLoadedNetwork back;
    ASSERT_TRUE(Load(Save(target), back));
    ASSERT_EQ(back.loaded.size(), 2u);
    ASSERT_EQ(back.connections.size(), 1u);
    const PathConnectionEntry& entry = back.connections.begin()->second;
    EXPECT_EQ(entry.part->Centre()->X(), 0.5f);
    for (const PathPartRef& link : entry.ends)
        EXPECT_FALSE(link);
}
