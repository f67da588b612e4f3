// The "Track" save: byte-identical round trips, versions 3 to 11 as our writer wrote them, the
// ride type repair, refused kinds, damaged counts and non-finite values, the sample limit, a
// mutation pass over a real block; and the spline export's text.
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Track/StationEditToken.h"
#include "Src/Game/Track/TrackSaveClient.h"
#include "Src/Game/Track/TrackSelection.h"
#include "Src/Game/Track/TrackSplineExport.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackHolderFakes.h"

#include <expat.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <set>
#include <string>

using namespace TrackTest;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;
using SaveBytes::Bytes;
using SaveBytes::LoadedIds;
using SaveBytes::WriteBytes;

namespace
{
// Answers the loader's questions about ride types and prefabs from three in-memory tables and
// keeps each reported repair as one line of text. "Wooden" can be guessed but is not in the known
// table, so a test that ends with it shows that a guess is taken without being a known type.
class FixtureTypes final : public TrackRideTypes
{
public:
    bool KnowsRideType(const fStringA& type) override { return known.count(type.CStr()) != 0; }
    // Leaves type untouched when the prefab has no guess, so the caller has to go by the return
    // value.
    bool GuessRideType(const fStringA& prefab, fStringA& type) override
    {
        auto it = guesses.find(prefab.CStr());
        if (it == guesses.end())
            return false;
        type = fStringA(it->second.c_str());
        return true;
    }
    bool PrefabExists(const fStringA& prefab) override { return prefabs.count(prefab.CStr()) != 0; }
    void ReportRepair(const fStringA& savedType, const fStringA& rideType, const fStringA& savedPrefab,
                      const fStringA& trackPrefab) override
    {
        // The null test is needed because a std::string cannot be built from a null pointer. An
        // empty saved type puts nothing before the first space, so the line then starts with one,
        // as in " Track_001 -> Wooden Track_001".
        repairs.push_back(std::string(savedType.CStr() ? savedType.CStr() : "") + " " + savedPrefab.CStr() + " -> " +
                          rideType.CStr() + " " + trackPrefab.CStr());
    }
    std::vector<std::string> repairs;
    std::set<std::string> known{"Coaster"};
    // "CoasterTrack" exists as a prefab but has no guess here; that is how the repair table gets
    // to the "CustomLooping" fallback.
    std::map<std::string, std::string> guesses{{"Track_001", "Wooden"}};
    std::set<std::string> prefabs{"CoasterTrack", "Track_001", "Track_002"};
};

// Casts each holder down to the implementation class, because the tests read its ride type,
// transform and saved sections.
std::vector<TrackHolderImplRef> Holders(TrackComponentManager& track)
{
    std::vector<TrackHolderImplRef> out;
    track.ForEachHolder([&](TrackHolder& h) { out.push_back(TrackHolderImplRef(dynamic_cast<TrackHolderImpl*>(&h))); });
    return out;
}

// A holder with a spline (chain lift), a station, a special and a previewed one (not saved).
void Populate(HolderFixture& f)
{
    fTransformQ t = IdentityQ();
    t.position = fVector3(3, 4, 5, 0);
    f.holder->SetCommittedTransform(t);
    f.holder->AddToWorld(kNoEntity, TrackHolder::kNoToken);
    // The three saved sections meet end to end at z = 8 and z = 20. The round trip relies on this:
    // the loaded station's start must join the loaded spline's end.
    f.holder->SetSectionState(*StraightSection(0, 8, 0, TBF_ChainLift), kSectionCommitted, 801);
    TrackSectionBaseRef station(new StationTrackSection(Point(0, 0, 8, 0), Point(0, 0, 20, 0), 0));
    f.holder->SetSectionState(*station, kSectionCommitted, 802);
    fTransformQ place = IdentityQ();
    place.position = fVector3(0, 0, 20, 0);
    TrackSectionBaseRef special(new SpecialTrackSection(Point(0, 0, 20, 0), Point(0, 0, 30, 0), fStringA("Loop"), place, 1.5f));
    // A section that is being removed still belongs to the save, while the preview after it does
    // not. That gives three saved sections out of four.
    f.holder->SetSectionState(*special, kSectionBeingRemoved, 803);
    f.holder->SetSectionState(*StraightSection(30, 40), kSectionPreviewAdd, 804);
}

// The block as our writer wrote it at an older version.
void WriteOld(BinaryWriter& w, uint32_t version, const fStringA& rideType, uint32_t kind)
{
    Serialisation::EntityIDTable ids;
    // The holder count, then the holder's save index. Index 1 becomes entity 5001 on loading.
    w.WriteUInt(1, 32);
    w.WriteUInt(1, 32);
    w.WriteStringRef(fStringA("Track_001"));
    if (version >= 10)
        w.WriteStringRef(rideType);
    if (version >= 11)
    {
        fTransformQ t = IdentityQ();
        t.position = fVector3(1, 2, 3, 0);
        w.WriteTransformQ(t);
    }
    // The section count, the section's save index and its kind: 0 is a spline, 1 a station, 2 a
    // special element.
    w.WriteUInt(1, 32);
    w.WriteUInt(2, 32);
    w.WriteUInt(kind, 32);
    JoinPointData::Write(Point(0, 0, 0, 0), w);
    JoinPointData::Write(Point(0, 0, 8, 0), w);
    // Splines before version 4 carry no behaviour flags, and the loader is expected to give them
    // 0.
    if (kind == 0 && version >= 4)
        w.WriteInt(TBF_Brakes);
    // The fields of version 8 lie on both sides of those of version 7, so the tests of the version
    // cannot be merged without changing the byte order. A version 7 station has the first integer
    // and the pair ending in 42, but neither the extra integer nor the access tokens.
    if (kind == 1)
    {
        w.WriteInt(0);
        if (version >= 8)
            w.WriteUInt(0, 32);
        if (version >= 7)
        {
            w.WriteUInt(0, 32);
            // The join id of the station's token, read back as 42 from version 7 on and as -1
            // before that.
            w.WriteUInt(42, 32);
        }
        if (version >= 8)
            Game::Rides::RideStationEditToken().WriteAccessTokens(w);
    }
    if (kind == 2)
    {
        w.WriteStringRef(fStringA("Loop"));
        w.WriteTransformQ(IdentityQ());
        // A special saved before version 9 has no scale and is expected to load with 1.0.
        if (version >= 9)
            w.WriteFloat(2.0f);
    }
}

// Loads a block into g and returns the loader's verdict. The version is not taken from the bytes,
// so the caller must pass the one they were written at. The id table is declared before the reader
// that points to it, and so outlives it.
bool LoadInto(HolderFixture& g, const Bytes& bytes, uint32_t version, FixtureTypes* types)
{
    Serialisation::LoadedEntityIDs ids = LoadedIds(8);
    BinaryReader r(bytes.data(), bytes.size());
    r.SetEntityIDs(&ids);
    return TrackSaveClient::LoadTracks(r, version, g.base.track, g.world, types);
}
} // namespace

TEST(TrackSaveClient, SavesReloadAndSaveByteIdentical)
{
    // Saves one holder, loads it into an empty fixture, compares what came back, then saves that
    // and compares the bytes. The field checks in between matter, since two equal saves alone
    // would not show a value that is lost in both.
    HolderFixture f;
    Populate(f);
    // The fixture's own holder stays referenced by the fixture; drop its world entry after saving.
    Serialisation::EntityIDTable ids1;
    const Bytes first = WriteBytes([&](BinaryWriter& w) { TrackSaveClient::SaveTracks(w, f.base.track); }, &ids1);
    EXPECT_EQ(ids1.Count(), 4u);  // the holder and its three saved sections

    HolderFixture g;
    FixtureTypes types;
    ASSERT_TRUE(LoadInto(g, first, TrackSaveClient::kVersion, &types));
    auto loaded = Holders(g.base.track);
    // Stops the test here when the count is wrong, because loaded[0] is read next.
    ASSERT_EQ(loaded.size(), 1u);
    const TrackHolderImpl& h = *loaded[0];
    EXPECT_EQ(h.Entity(), 5001u);
    EXPECT_STREQ(h.RideType().CStr(), "Coaster");
    EXPECT_STREQ(h.TrackPrefab().CStr(), "CoasterTrack");
    EXPECT_FLOAT_EQ(h.CommittedTransform().position.Y(), 4.0f);
    std::vector<TrackSectionBaseRef> sections;
    // The order is that of saving: spline, station, special. The indexes and casts below depend on
    // it.
    h.CollectSavedSections(sections);
    ASSERT_EQ(sections.size(), 3u);
    // The holder took save index 1 and the first section index 2, hence 5002.
    EXPECT_EQ(sections[0]->GetSectionEntity(), 5002u);
    EXPECT_EQ(sections[0]->GetTrackBehaviourFlags(), uint32_t(TBF_ChainLift));
    EXPECT_TRUE(sections[1]->IsStation());
    EXPECT_STREQ(sections[2]->GetElementName().CStr(), "Loop");
    EXPECT_FLOAT_EQ(static_cast<const SpecialTrackSection&>(*sections[2]).Scale(), 1.5f);
    EXPECT_EQ(sections[1]->End(0)->joined, sections[0]->End(1));  // loaded sections join
    // The Track entity came back with its saved id, under the load's token.
    EXPECT_EQ(g.world.queued.back().id, 5001u);
    EXPECT_NE(g.world.queued.back().token, TrackHolder::kNoToken);

    Serialisation::EntityIDTable ids2;
    // The sections were given ids 801 to 803 in the first fixture and have ids from 5002 on in
    // this one, so equal bytes also show that the entity ids themselves do not get into the block.
    const Bytes second = WriteBytes([&](BinaryWriter& w) { TrackSaveClient::SaveTracks(w, g.base.track); }, &ids2);
    // Save indices follow first use, so the same structure gives the same bytes.
    EXPECT_EQ(first, second);
}

TEST(TrackSaveClient, OlderVersionsFromOurWriterLoad)
{
    FixtureTypes types;
    // Nine versions with three section kinds make 27 blocks, each loaded into a fixture of its own
    // so that exactly one holder must be found.
    for (uint32_t version = 3; version <= 11; ++version)
        for (uint32_t kind = 0; kind < 3; ++kind)
        {
            HolderFixture g;
            const Bytes bytes = WriteBytes([&](BinaryWriter& w) { WriteOld(w, version, fStringA("Coaster"), kind); }, nullptr);
            ASSERT_TRUE(LoadInto(g, bytes, version, &types)) << version << " " << kind;
            auto loaded = Holders(g.base.track);
            ASSERT_EQ(loaded.size(), 1u);
            // Before 10 the ride type is guessed from the prefab.
            EXPECT_STREQ(loaded[0]->RideType().CStr(), version >= 10 ? "Coaster" : "Wooden") << version;
            // WriteOld puts the holder at x = 1, but only from version 11 on; an older holder has
            // no saved transform and stays at the origin.
            EXPECT_FLOAT_EQ(loaded[0]->CommittedTransform().position.X(), version >= 11 ? 1.0f : 0.0f);
            std::vector<TrackSectionBaseRef> sections;
            loaded[0]->CollectSavedSections(sections);
            ASSERT_EQ(sections.size(), 1u);
            EXPECT_EQ(uint32_t(sections[0]->GetSaveKind()), kind);
            if (kind == 0)
            {
                EXPECT_EQ(sections[0]->GetTrackBehaviourFlags(), version >= 4 ? uint32_t(TBF_Brakes) : 0u);
            }
            if (kind == 1)
            {
                // The cast holds because the save kind was compared with kind just above, and the
                // block was written as a station.
                EXPECT_EQ(static_cast<const StationTrackSection&>(*sections[0]).Token().joinId, version >= 7 ? 42 : -1);
            }
            if (kind == 2)
            {
                EXPECT_FLOAT_EQ(static_cast<const SpecialTrackSection&>(*sections[0]).Scale(), version >= 9 ? 2.0f : 1.0f);
            }
        }
}

TEST(TrackSaveClient, RideTypeRepairTable)
{
    // One object serves all four cases, so its repair log grows in table order. The first case
    // changes nothing and adds no line, which leaves three lines for the comparison at the end.
    FixtureTypes types;
    struct Case
    {
        const char* type;
        const char* prefab;
        const char* expectedType;
        const char* expectedPrefab;
    };
    const Case cases[] = {
        {"Coaster", "Track_001", "Coaster", "Track_001"},  // known: kept though the prefab differs
        {"", "Track_001", "Wooden", "Track_001"},          // guessed from the prefab
        {"", "CoasterTrack", "CustomLooping", "CoasterTrack"},
        {"Coaster", "GoneTrack", "Coaster", "Track_002"},  // a prefab that no longer exists
    };
    for (const Case& c : cases)
    {
        // RepairRideType rewrites both strings in place, so each case starts from fresh copies of
        // its saved values.
        fStringA type(c.type), prefab(c.prefab);
        TrackSaveClient::RepairRideType(&types, type, prefab);
        EXPECT_STREQ(type.CStr(), c.expectedType) << c.type << " " << c.prefab;
        EXPECT_STREQ(prefab.CStr(), c.expectedPrefab);
    }
    // Every change is reported once; a track kept as saved is not.
    EXPECT_EQ(types.repairs, (std::vector<std::string>{" Track_001 -> Wooden Track_001", " CoasterTrack -> CustomLooping CoasterTrack",
                                                        "Coaster GoneTrack -> Coaster Track_002"}));
}

// Each hand-written block follows the version 11 layout up to the one value that must make the
// loader refuse it. When the layout changes, these blocks must change with it, or they will be
// refused for the wrong reason and the test will still pass.
TEST(TrackSaveClient, RefusesDamagedBlocks)
{
    FixtureTypes types;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void(BinaryWriter&)> write;
    };
    const Case cases[] = {
        {"kind 3", [](BinaryWriter& w) { WriteOld(w, 11, fStringA("Coaster"), 3); }},
        {"holder count past the bytes", [](BinaryWriter& w) { w.WriteUInt(0xFFFFFFF0u, 32); }},
        {"section count past the bytes",
         [](BinaryWriter& w) {
             w.WriteUInt(1, 32);
             w.WriteUInt(1, 32);
             w.WriteStringRef(fStringA("CoasterTrack"));
             w.WriteStringRef(fStringA("Coaster"));
             w.WriteTransformQ(IdentityQ());
             // Three billion sections are announced and no byte follows, so the count has to be
             // refused against what is left in the block.
             w.WriteUInt(3000000000u, 32);
         }},
        {"truncated", [](BinaryWriter& w) { w.WriteUInt(2, 32); w.WriteUInt(1, 32); }},
        {"NaN join point",
         [nan](BinaryWriter& w) {
             w.WriteUInt(1, 32);
             w.WriteUInt(1, 32);
             w.WriteStringRef(fStringA("CoasterTrack"));
             w.WriteStringRef(fStringA("Coaster"));
             w.WriteTransformQ(IdentityQ());
             w.WriteUInt(1, 32);
             w.WriteUInt(2, 32);
             w.WriteUInt(0, 32);
             // The NaN is the heading of the first join point; its position and all the other
             // fields are ordinary.
             JoinPointData::Write(Point(0, 0, 0, nan), w);
             JoinPointData::Write(Point(0, 0, 8, 0), w);
             w.WriteInt(0);
         }},
        {"samples past the limit",
         [](BinaryWriter& w) {
             w.WriteUInt(1, 32);
             w.WriteUInt(1, 32);
             w.WriteStringRef(fStringA("CoasterTrack"));
             w.WriteStringRef(fStringA("Coaster"));
             w.WriteTransformQ(IdentityQ());
             w.WriteUInt(1, 32);
             w.WriteUInt(2, 32);
             w.WriteUInt(0, 32);
             // 65,537 samples: ceil(L / 4) + 1 with L = 4 x 65,536.
             JoinPointData::Write(Point(0, 0, 0, 0), w);
             // The length is 262,145 m: a quarter of it is 65,536.25, which rounds up to 65,537,
             // and one more sample makes 65,538. The extra metre keeps the result clear of
             // rounding in the measured length.
             JoinPointData::Write(Point(0, 0, 4.0f * 65536.0f + 1.0f, 0), w);
             w.WriteInt(0);
         }},
    };
    for (const Case& c : cases)
    {
        HolderFixture g;
        const Bytes bytes = WriteBytes(c.write, nullptr);
        EXPECT_FALSE(LoadInto(g, bytes, 11, &types)) << c.what;
    }
    // NaN has a case of its own because every ordered comparison with it is false, so a test such
    // as scale <= 0 alone would let it through.
    for (float scale : {0.0f, -1.0f, nan})
    {
        HolderFixture g;
        const Bytes bytes = WriteBytes(
            [&](BinaryWriter& w) {
                w.WriteUInt(1, 32);
                w.WriteUInt(1, 32);
                w.WriteStringRef(fStringA("CoasterTrack"));
                w.WriteStringRef(fStringA("Coaster"));
                w.WriteTransformQ(IdentityQ());
                // One section, save index 2, kind 2 for a special element; the two equal numbers
                // mean different things.
                w.WriteUInt(1, 32);
                w.WriteUInt(2, 32);
                w.WriteUInt(2, 32);
                JoinPointData::Write(Point(0, 0, 0, 0), w);
                JoinPointData::Write(Point(0, 0, 8, 0), w);
                w.WriteStringRef(fStringA("Loop"));
                w.WriteTransformQ(IdentityQ());
                // The scale is the last field and everything before it is valid, so a refusal can
                // only come from the scale.
                w.WriteFloat(scale);
            },
            nullptr);
        EXPECT_FALSE(LoadInto(g, bytes, 11, &types)) << scale;
    }
    // Just inside the limit loads.
    HolderFixture ok;
    const Bytes inside = WriteBytes(
        [](BinaryWriter& w) {
            w.WriteUInt(1, 32);
            w.WriteUInt(1, 32);
            w.WriteStringRef(fStringA("CoasterTrack"));
            w.WriteStringRef(fStringA("Coaster"));
            w.WriteTransformQ(IdentityQ());
            w.WriteUInt(1, 32);
            w.WriteUInt(2, 32);
            w.WriteUInt(0, 32);
            JoinPointData::Write(Point(0, 0, 0, 0), w);
            // The length is 262,139 m: a quarter of it is 65,534.75, which rounds up to 65,535,
            // and one more sample makes 65,536, a count that must still load.
            JoinPointData::Write(Point(0, 0, 4.0f * 65535.0f - 1.0f, 0), w);
            w.WriteInt(0);
        },
        nullptr);
    EXPECT_TRUE(LoadInto(ok, inside, 11, &types));
}

TEST(TrackSaveClient, MutatedBlocksLoadCleanly)
{
    HolderFixture f;
    Populate(f);
    Serialisation::EntityIDTable ids;
    const Bytes good = WriteBytes([&](BinaryWriter& w) { TrackSaveClient::SaveTracks(w, f.base.track); }, &ids);
    // The seed is fixed and the raw generator output is used without a distribution, so a failing
    // round can be repeated.
    std::mt19937 rng(99);
    FixtureTypes types;
    for (int i = 0; i < 300; ++i)
    {
        Bytes bytes = good;
        // One to four single-bit flips. Two of them may hit the same bit and cancel out, so a
        // round can also load the undamaged block.
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        // About one block in four is also cut short, to between 0 and size - 1 bytes, so an empty
        // block can occur too.
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        HolderFixture g;
        LoadInto(g, bytes, 11, &types);  // any answer, but no fault and no runaway
        // The good block holds one holder. A flipped bit in the count may announce far more, and
        // this bound shows that they are not created.
        EXPECT_LE(Holders(g.base.track).size(), 2u);
    }
}

// ---- export ----

namespace
{
// One item is written for each selected section, holding its start: z = 0 and z = 8, while the far
// end at z = 16 does not appear. YPR holds heading, slope and bank in that order. The fractions
// are sums of powers of two, so six decimals print them exactly.
const char* const kGolden =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<XMLResDocument version=\"1\">\n"
    "\t<TrackSplineSet symbol=\"Test_Spline\">\n"
    "\t\t<Points>\n"
    "\t\t\t<item>\n"
    "\t\t\t\t<Pos x=\"0.000000\" y=\"1.500000\" z=\"0.000000\"/>\n"
    "\t\t\t\t<YPR x=\"0.250000\" y=\"-0.125000\" z=\"0.500000\"/>\n"
    "\t\t\t\t<Twist>0.062500</Twist>\n"
    "\t\t\t</item>\n"
    "\t\t\t<item>\n"
    "\t\t\t\t<Pos x=\"0.000000\" y=\"1.500000\" z=\"8.000000\"/>\n"
    "\t\t\t\t<YPR x=\"0.000000\" y=\"0.000000\" z=\"0.000000\"/>\n"
    "\t\t\t\t<Twist>0.000000</Twist>\n"
    "\t\t\t</item>\n"
    "\t\t</Points>\n"
    "\t</TrackSplineSet>\n"
    "</XMLResDocument>\n";

// Returns the number of elements, or -1 when the text is not well formed. The final 1 given to
// XML_Parse marks the end of the input, so an element left open counts as an error too.
int ParseWithExpat(const std::string& text)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    int elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(data); });
    const bool ok = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? elements : -1;
}

// Two straights selected from the first one's start, exported as "Test_Spline".
std::string ExportTwoStraights(HolderFixture& f)
{
    // Negative zero is written as zero, without a sign: the first x and z are negative zeros.
    TrackSectionBaseRef a(new SplineTrackSection(Point(-0.0f, 1.5f, -0.0f, 0.25f, -0.125f, 0.5f, 0.0625f),
                                                 Point(0, 1.5f, 8, 0), 0));
    TrackSectionBaseRef b(new SplineTrackSection(Point(0, 1.5f, 8, 0), Point(0, 1.5f, 16, 0), 0));
    // Both sections must be in the holder before the selection is made, since Create walks from
    // one to the next through their joined ends, here at z = 8.
    f.holder->SetSectionState(*a, kSectionCommitted, kNoEntity);
    f.holder->SetSectionState(*b, kSectionCommitted, kNoEntity);
    const auto sel = TrackSelection::Create(f.holder.Get(), a.Get(), 0, 2);
    // The characters are copied into the returned std::string before the temporary that owns them
    // is destroyed.
    return ExportSelectionSpline(*sel, fStringA("Test_Spline")).CStr();
}

// Decimal commas and digit grouping, as a program's global locale may have them.
struct CommaDecimals final : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits, so a stream with this facet would print 1234.5 as 1.234,5 and the
    // golden 1.500000 as 1,500000.
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(TrackSplineExport, GoldenTextThatExpatParses)
{
    HolderFixture f;
    const std::string text = ExportTwoStraights(f);
    EXPECT_STREQ(text.c_str(), kGolden);
    // The document, the set and the point list make three elements; each of the two items adds
    // itself, Pos, YPR and Twist, which makes 11.
    EXPECT_EQ(ParseWithExpat(text), 2 + 1 + 2 * 4);

    const auto empty = TrackSelection::Create(f.holder.Get(), nullptr, 0, 0);
    const std::string none = ExportSelectionSpline(*empty, fStringA("S")).CStr();
    EXPECT_NE(none.find("\t\t<Points>\n\t\t</Points>\n"), std::string::npos);
    EXPECT_EQ(ParseWithExpat(none), 3);
    // The symbol is written as given, so a quote breaks the document.
    EXPECT_EQ(ParseWithExpat(ExportSelectionSpline(*empty, fStringA("a\"<b")).CStr()), -1);
}

// The text does not follow the process's locale: under decimal commas in the global C++ locale, and
// in the C library's where the machine has such a locale, it is the golden text still.
TEST(TrackSplineExport, TheGoldenTextInAnyLocale)
{
    // The new locale owns the facet and deletes it. Having no name, it cannot be relied on to
    // change the C library's locale, so that one is set separately below.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string cNumeric = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    HolderFixture f;
    const std::string text = ExportTwoStraights(f);
    // Both locales are put back before the comparison, so the rest of the program runs under the
    // old ones whatever the outcome.
    std::setlocale(LC_NUMERIC, cNumeric.c_str());
    std::locale::global(previous);
    EXPECT_EQ(text, kGolden);
}
