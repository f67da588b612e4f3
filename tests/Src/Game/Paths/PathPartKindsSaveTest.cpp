// The part kinds in the "Paths" save: a network of segments with parents, a plaza and a join part
// saves, loads and saves again byte-identical in every version from 13; damaged counts, indices
// and subdivisions load nothing (or no parent) instead of reading out of bounds.
#include "PathRealNetwork.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/PathPartKinds.h"
#include "Src/Game/Paths/PathPlaza.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace PathsTest;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;

namespace
{
using Bytes = std::vector<uint8_t>;

// Turns part networks and hand-written records into byte vectors and feeds them to the loaders,
// either to compare a second save with the first or to check how damaged values are met. The
// fixture owns the systems of a test and the one world whose address they all receive, so the
// world has to outlive them. Save writes a whole network in a chosen version, while Write captures
// whatever a callback puts into the stream, including counts and indices that no real part would
// produce.
class PathKindsSaveFixture : public PathsFixture
{
protected:
    // The order matters: systems go first because they point at the world, then the world's
    // entries, then the base. Left to the destructors, both members would be released only after
    // the base's tear-down had run.
    void TearDown() override
    {
        systems.clear();
        world.entries.clear();
        PathsFixture::TearDown();
    }

    // The vector holds pointers, so a returned reference stays valid when a later call makes the
    // vector grow; the round trip keeps using its first system after adding others.
    PathSystem& NewSystem()
    {
        systems.push_back(std::make_unique<PathSystem>(7, &world));
        return *systems.back();
    }

    static Bytes Save(const PathSystem& s, uint32_t version)
    {
        fMemoryStream stream;
        BinaryWriter w(&stream);
        const PathPartWriterTable writers = PathPartKindWriters();
        WritePathsSave(w, &s, 42, version, &writers);
        // The stream owns this memory, so the bytes are copied out before it goes out of scope.
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(data, data + stream.GetSize());
    }

    static Bytes Write(const std::function<void(BinaryWriter&)>& f)
    {
        fMemoryStream stream;
        BinaryWriter w(&stream);
        f(w);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        return Bytes(data, data + stream.GetSize());
    }

    static void WriteVec(BinaryWriter& w, float x, float y, float z)
    {
        w.WriteFloat(x);
        w.WriteFloat(y);
        w.WriteFloat(z);
    }

    // Declared before systems, so it is destroyed after them.
    PathWorldFake world;
    std::vector<std::unique_ptr<PathSystem>> systems;
};
} // namespace

TEST_F(PathKindsSaveFixture, RealNetworksSaveLoadAndSaveAgainByteIdenticalInEveryVersion)
{
    PathSystem& original = NewSystem();
    BuildRealNetwork(original, PathPartBuilder());
    ASSERT_EQ(original.CommittedCount(), 5u);
    for (uint32_t version : {13u, 14u, 15u, 16u, 17u})
    {
        SCOPED_TRACE(version);
        const Bytes first = Save(original, version);
        BinaryReader r(first.data(), first.size());
        PathsLoadedNetwork net;
        ASSERT_TRUE(ReadPathsSave(r, version, PathPartKindReaders(), PathPartBuilder(), net));
        EXPECT_EQ(net.loaded.size(), 10u);  // four arcs and a parent saved for others
        EXPECT_EQ(net.committed.size(), 5u);
        // Indexed directly by PartType, which works while the kinds' values stay within 0 to 2;
        // the three expected counts add up to the five committed parts.
        int kinds[3] = {};
        for (const PathPartRef& p : net.committed)
            ++kinds[p->PartType()];
        EXPECT_EQ(kinds[PathPartType_SplineSegment], 3);
        EXPECT_EQ(kinds[PathPartType_Plaza], 1);
        EXPECT_EQ(kinds[PathPartType_JoinPart], 1);
        for (const PathPartRef& p : net.committed)
        {
            if (p->PartType() == PathPartType_Plaza)
            {
                const PathPlaza& plaza = static_cast<const PathPlaza&>(*p);
                EXPECT_EQ(plaza.Elements().Count(), 5u);
                // A version 13 save brings the plaza back as not grounded; from 14 on it comes
                // back grounded.
                EXPECT_EQ(plaza.IsGrounded(), version > 13);
            }
            if (p->PartType() == PathPartType_JoinPart)
            {
                const JoinPathPart& join = static_cast<const JoinPathPart&>(*p);
                // Resource points are kept from version 16 on, whereas the owner and the join
                // index survive in all five versions.
                EXPECT_EQ(join.ResourcePoints().Count(), version > 15 ? 2u : 0u);
                EXPECT_EQ(join.JoinPartOwner(), 0x1122334455667788ull);
                EXPECT_EQ(join.JoinIndex(), 3u);
            }
            // Segments with another number of ends are not asked for a parent.
            if (p->PartType() == PathPartType_SplineSegment && p->NumEnds() == 2)
            {
                PathPartRef parent;
                p->ParentPart(parent);
                EXPECT_TRUE(parent);
            }
        }
        PathSystem& loaded = NewSystem();
        loaded.CommitLoadedParts(net.committed, net.connections, nullptr);
        // Older versions drop data, such as the resource points before 16, so the loaded network
        // may differ from the original. The saves still match because the first one lacks the same
        // data.
        EXPECT_EQ(Save(loaded, version), first);
    }
}

TEST_F(PathKindsSaveFixture, RidePlatformJoinPartsLoseTheirSupportAndKeepAnOwnerOfAllOnes)
{
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    d.joinType = PathJoinPartType_RidePlatform;
    d.ownerID = ~uint64_t(0);
    PathPartRef join(JoinPathPart::Create(JoinPad(0, 0), d, PathPartBuilder()).Get());
    // Makes sure there is a support name to lose; otherwise the null name after loading would
    // prove nothing.
    ASSERT_FALSE(join->GetPathType()->sPathSupportName.IsNull());
    PathPartSaveIndex indices;
    // Serialise is called directly, so the bytes hold this one part's record without the rest of a
    // network save.
    const Bytes bytes = Write([&](BinaryWriter& w) { join->Serialise(w, indices); });
    BinaryReader r(bytes.data(), bytes.size());
    PathPartRef back = JoinPathPart::Load(r, {}, 17, PathPartBuilder());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->GetPathType()->sPathSupportName.IsNull());
    EXPECT_EQ(back->JoinPartOwner(), ~uint64_t(0));
}

// Counts that the stream cannot hold end the read with no part; nothing is sized from them.
TEST_F(PathKindsSaveFixture, HugeCountsLoadNoPart)
{
    // The count announces 4294967295 entries, but a single vector follows.
    const Bytes segment = Write([&](BinaryWriter& w) {
        WriteVec(w, 0, 0, 0);
        w.WriteFloat(2.0f);
        w.WriteUInt(1, 1);
        w.WriteUInt(0xFFFFFFFFu, 32);
        WriteVec(w, 0, 0, 0);
    });
    BinaryReader rs(segment.data(), segment.size());
    EXPECT_FALSE(LoadPathSplineSegment(rs, {}, 17, PathPartBuilder()));

    const Bytes plaza = Write([&](BinaryWriter& w) { w.WriteUInt(0xFFFFFFFFu, 32); });
    BinaryReader rp(plaza.data(), plaza.size());
    EXPECT_FALSE(PathPlaza::Load(rp, {}, 17, PathPartBuilder()));

    const Bytes edges = Write([&](BinaryWriter& w) { w.WriteUInt(0xFFFFFFF0u, 32); });
    BinaryReader re(edges.data(), edges.size());
    EXPECT_FALSE(ShapePlazaElement::Load(re, 17, PathPartBuilder()));

    // An edge count of 0 lets the read get past the first count to the second, which is the one
    // under test.
    const Bytes stored = Write([&](BinaryWriter& w) {
        w.WriteUInt(0, 32);
        w.WriteUInt(0xFFFFFFF0u, 32);
        w.WriteUInt(1, 32);
    });
    BinaryReader rst(stored.data(), stored.size());
    EXPECT_FALSE(ShapePlazaElement::Load(rst, 17, PathPartBuilder()));

    // A join part whose resource point count runs past the stream.
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    PathPartRef join(JoinPathPart::Create(JoinPad(0, 0), d, PathPartBuilder()).Get());
    PathPartSaveIndex indices;
    // A version 15 record stops where version 16 goes on with the resource points. Loading it as
    // 16 therefore reads the appended number as their count: 2147483647 points, with data for one.
    // That value is still positive as a signed 32-bit number, so a test for negative counts would
    // not stop it.
    Bytes joinBytes = Write([&](BinaryWriter& w) {
        static_cast<const JoinPathPart&>(*join).SerialiseAs(w, indices, 15);
        w.WriteUInt(0x7FFFFFFFu, 32);
        WriteVec(w, 1, 2, 3);
    });
    BinaryReader rj(joinBytes.data(), joinBytes.size());
    EXPECT_FALSE(JoinPathPart::Load(rj, {}, 16, PathPartBuilder()));
}

TEST_F(PathKindsSaveFixture, SubdivisionsAboveTheProgramMaximumAreRefused)
{
    // 0 and 6 are the accepted ends of the range and 7 is the first value refused. 0x7FFFFFFF
    // stays positive when cast to int32_t, so the upper limit has to catch it.
    for (uint32_t subdivisions : {0u, 6u, 7u, 0x7FFFFFFFu})
    {
        const Bytes bytes = Write([&](BinaryWriter& w) {
            // The edges are those of a usable pad, so the subdivisions are the one thing that
            // differs between the rounds.
            fArray<PathEdgeElement> edges = JoinPad(0, 0);
            w.WriteUInt(uint32_t(edges.Count()), 32);
            for (const PathEdgeElement& e : edges)
                PathEdit::SaveEdge(w, e);
            w.WriteUInt(0, 32);
            w.WriteUInt(subdivisions, 32);
            PathType::StandardDefaults().Save(w);
            w.WriteUInt(1, 1);
        });
        BinaryReader r(bytes.data(), bytes.size());
        fRefHandle<ShapePlazaElement> e = ShapePlazaElement::Load(r, 17, PathPartBuilder());
        EXPECT_EQ(bool(e), subdivisions <= 6u) << subdivisions;
        if (e)
        {
            // The value is kept as read: 0 stays 0 and is not raised to 1.
            EXPECT_EQ(e->Subdivisions(), int32_t(subdivisions));
        }
    }
}

TEST_F(PathKindsSaveFixture, ParentIndicesThatNameNoPartLoadWithoutAParent)
{
    PathPartRef known = CreateSegmentSingleTile(PathPartBuilder(), PathType::StandardDefaults(), P3(0, 0, 0), 2, true);
    // Saved indices count from 1, with 0 for no parent: 1 names soFar[0], 2 names the empty handle
    // in soFar[1], and 3 and 0xFFFFFFFF lie past the end.
    const std::vector<PathPartRef> soFar = {known, PathPartRef()};
    struct Case
    {
        uint32_t index;
        bool parent;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases)
    {
        const Bytes bytes = Write([&](BinaryWriter& w) {
            WriteVec(w, 0, 0, 0);
            w.WriteFloat(2.0f);
            w.WriteUInt(1, 1);
            w.WriteUInt(0, 32);
            PathType::StandardDefaults().Save(w);
            w.WriteUInt(c.index, 32);
        });
        BinaryReader r(bytes.data(), bytes.size());
        PathPartRef s = LoadPathSplineSegment(r, soFar, 17, PathPartBuilder());
        // A bad parent index costs the segment its parent, not the load.
        ASSERT_TRUE(s) << c.index;
        PathPartRef parent;
        s->ParentPart(parent);
        EXPECT_EQ(bool(parent), c.parent) << c.index;
    }
    // Plaza part elements that name no part, or a part that is none, are skipped.
    const Bytes plaza = Write([&](BinaryWriter& w) {
        w.WriteUInt(3, 32);
        // Of these, 1 names the known part, 0 names none and 9 lies past the two entries, so one
        // element remains.
        for (uint32_t index : {0u, 1u, 9u})
        {
            w.WriteUInt(PlazaElementKind_Part, 32);
            w.WriteUInt(index, 32);
        }
    });
    BinaryReader rp(plaza.data(), plaza.size());
    PathPartRef p = PathPlaza::Load(rp, soFar, 17, PathPartBuilder());
    ASSERT_TRUE(p);
    EXPECT_EQ(static_cast<const PathPlaza&>(*p).Elements().Count(), 1u);
    EXPECT_FALSE(std::isnan(p->Centre()->X()));
}

TEST_F(PathKindsSaveFixture, ElementsWithoutEdgesKeepAZeroCentreAndAreInvalid)
{
    fRefHandle<ShapePlazaElement> e =
        ShapePlazaElement::Create(fArray<PathEdgeElement>(), 6, PathType::StandardDefaults(), true, PathPartBuilder());
    // Averaging over zero edges would give 0 / 0, which is NaN and would fail this comparison too.
    EXPECT_EQ(e->GetCentre().X(), 0.0f);
    EXPECT_FALSE(std::isnan(e->GetCentre().Z()));
    EXPECT_FALSE(e->IsGeometryValid());
}

// A committed segment that is also another committed segment's parent is listed (and written)
// once, and loads as one part that the child points at.
TEST_F(PathKindsSaveFixture, APartGatheredTwiceIsSavedOnce)
{
    PathSystem& original = NewSystem();
    const PathPartBuilder b;
    PathPartRef parent = CreateSegmentCurve(b, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, 0, 6), P3(0, 0, -1),
                                            P3(0, 0, 1), 3, 3, true, true, PathPartRef());
    PathPartRef child = CreateSegmentCurve(b, PathType::StandardDefaults(), P3(20, 0, 0), P3(20, 0, 6), P3(0, 0, -1),
                                           P3(0, 0, 1), 3, 3, true, true, parent);
    PathChangeListRef list = original.CreateChangeList();
    // The child goes in first although its parent has to be saved first: a parent index is looked
    // up among the parts already read.
    list->AddPathPart(child, true);
    list->AddPathPart(parent, true);
    list->Do(Kestro::Undo::CompletionView());
    const Bytes bytes = Save(original, 17);
    BinaryReader r(bytes.data(), bytes.size());
    PathsLoadedNetwork net;
    ASSERT_TRUE(ReadPathsSave(r, 17, PathPartKindReaders(), PathPartBuilder(), net));
    // Gathering meets three entries, the child, its parent and the parent again as a committed
    // part, but two are written.
    ASSERT_EQ(net.loaded.size(), 2u);
    ASSERT_EQ(net.committed.size(), 2u);
    PathPartRef loadedParent;
    net.loaded[1]->ParentPart(loadedParent);
    // Compares addresses, so an equal second copy of the parent would fail.
    EXPECT_EQ(loadedParent.Get(), net.loaded[0].Get());
}
