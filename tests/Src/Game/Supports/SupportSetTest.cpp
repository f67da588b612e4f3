/*
 * Checks that a written support set survives the trip from bytes to a runtime set, and that
 * damaged bytes are refused. A set description is serialised by SupportSetContentWriter::Write and
 * held in a PlacedSupportImage. CheckSupportSetData then examines the image, and
 * RuntimeSupportSet::Build turns its record into part lists and type tables. The tables refer to
 * parts by index into the tube and model lists, so the order of those lists matters. Bones are an
 * optional input that supplies offsets, leg ends and cut normals.
 */
#include "Src/Game/Supports/SupportSetChecks.h"
#include "tests/Src/Game/Supports/SupportTestFixtures.h"

#include <gtest/gtest.h>

using namespace Game::Supports;

namespace
{
// Keeps list order and duplicates, so comparing the result checks part indices as well as names.
std::vector<std::string> SupportPartNames(const std::vector<SupportPart>& parts)
{
    std::vector<std::string> names;
    for (const SupportPart& p : parts)
        names.push_back(p.name);
    return names;
}
} // namespace

TEST(SupportSetBuild, ResolvesPartsBonesAndNumbersFromAWrittenSet)
{
    SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(SupportTest::ParkLikeSet()));
    // ASSERT rather than EXPECT: a failed check ends the test before Build reads the record.
    ASSERT_TRUE(CheckSupportSetData(placed.Check(), placed.Data()));
    SupportTest::FakeBones bones;
    SupportTest::AddParkLikeBones(bones);
    RuntimeSupportSet set;
    SupportTest::FakeDrawnModels drawn;
    ASSERT_TRUE(set.Build(placed.Record(), EntityID(), &bones, drawn.Resolver()));
    EXPECT_EQ(SupportPartNames(set.tubes),
              (std::vector<std::string>{"SupportTube", "StrutTube", "SupportFoundation", "BraceTube", "SlantTube"}));
    // The position in this list is the index the tables store: SupportCapA is 4, StrutCap 6 and
    // SlantEnd 9. SideArm appears twice because two piece types use it and model entries are not
    // merged by name.
    EXPECT_EQ(SupportPartNames(set.models),
              (std::vector<std::string>{"Bend30", "Bend90", "SideArm", "SideArm", "SupportCapA", "SupportCapB", "StrutCap",
                                        "SupportFooter", "BraceJoint", "SlantEnd"}));
    ASSERT_EQ(set.columnTypes.size(), 2u);
    // Tubes and models are numbered separately, so 0 here means SupportTube, not Bend30.
    EXPECT_EQ(set.columnTypes[0].tube, 0);
    EXPECT_EQ(set.columnTypes[0].capModel1, 4);
    EXPECT_EQ(set.columnTypes[1].capModel1, -1);  // a null name
    EXPECT_EQ(set.columnTypes[1].capModel2, 6);
    EXPECT_FLOAT_EQ(set.columnTypes[0].radius, 0.15f);
    ASSERT_EQ(set.bendPieces.size(), 2u);
    // The set is written in degrees and held in radians: 30 becomes about 0.5236.
    EXPECT_NEAR(set.bendPieces[0].angle, 30.0f * 0.017453292f, 1e-7f);
    EXPECT_FLOAT_EQ(set.bendPieces[1].boneOffset.Z(), 0.5f);
    ASSERT_EQ(set.footerTypes.size(), 1u);
    EXPECT_FLOAT_EQ(set.footerTypes[0].height, 0.3f);
    EXPECT_EQ(set.footerTypes[0].foundationTube, 2);
    ASSERT_EQ(set.braceTypes.size(), 1u);
    EXPECT_EQ(set.braceTypes[0].levelTube, 3);
    EXPECT_EQ(set.braceTypes[0].slantedEndModel, 9);
    EXPECT_FALSE(set.hasSwivel);
    // The sideways piece: a quarter turn, its dropped leg from its own bones; the upside-down
    // one: the same arm turned half round.
    ASSERT_EQ(set.pieceTypes.size(), 2u);
    const SupportPieceType& side = set.pieceTypes[0];
    EXPECT_EQ(side.legCount, 1u);
    EXPECT_FLOAT_EQ(side.legs[0].end.P.Y(), -1.0f);
    const fRotation turn = SupportRotationOf(side.orientation);
    // A quarter turn sends the right axis to (0, -1, 0) and the up axis to (1, 0, 0). Checking
    // both axes fixes the direction of the turn, not just its size.
    EXPECT_NEAR(turn.R.Y(), -1.0f, 1e-6f);
    EXPECT_NEAR(turn.U.X(), 1.0f, 1e-6f);
    const SupportPieceType& inverted = set.pieceTypes[1];
    // The mask keeps the low three flag bits, so higher bits may be set without failing this
    // check.
    EXPECT_EQ(inverted.flags & 7u, 2u);
    EXPECT_EQ(inverted.legCount, 1u);
    const fRotation half = SupportRotationOf(inverted.orientation);
    EXPECT_NEAR(half.R.X(), -1.0f, 1e-6f);
    EXPECT_NEAR(half.U.Y(), -1.0f, 1e-6f);
    // Tubes are stretched (mode 0) on the set's own extrusion manager, models placed (mode 1),
    // each under its drawn model.
    EXPECT_EQ(set.tubes[0].mesh->PointMode(), 0);
    EXPECT_EQ(set.models[0].mesh->PointMode(), 1);
    EXPECT_EQ(set.tubes[0].mesh->MeshResource(), drawn.Of("SupportTube"));
    EXPECT_EQ(set.models[0].mesh->MeshResource(), drawn.Of("Bend30"));
    EXPECT_EQ(set.extrusion->LodLevels().Count(), 3u);
    EXPECT_EQ(set.extrusion->LodLevels()[1].segmentStride, 2);
    // Distances are held squared: 160000 is 400 * 400, so this step lies at 400 units.
    EXPECT_EQ(RuntimeSupportSet::kLodSteps[2].distanceSquared, 160000.0f);
}

TEST(SupportSetBuild, MissingBonesGiveZeroOffsetsAndADefaultLegEnd)
{
    SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(SupportTest::ParkLikeSet()));
    RuntimeSupportSet set;
    // Null bones are accepted: Build still succeeds and falls back to the defaults checked below.
    // With bones, the same leg ends at -1 instead of -4.
    ASSERT_TRUE(set.Build(placed.Record(), EntityID(), nullptr));
    EXPECT_EQ(set.bendPieces[0].boneOffset.Y(), 0.0f);
    EXPECT_EQ(set.footerTypes[0].height, 0.0f);
    // No end bone: 4 units down the start's own down axis.
    EXPECT_FLOAT_EQ(set.pieceTypes[0].legs[0].end.P.Y(), -4.0f);
    // A zero cut normal stands for a square cut, which is how AddSegment treats it when the solver
    // lays out tubes.
    EXPECT_EQ(set.pieceTypes[0].legs[0].startCut.X(), 0.0f);
}

TEST(SupportSetBuild, CutNormalsFollowCutBones)
{
    SupportSetContentWriter::Set s = SupportTest::ParkLikeSet();
    s.pieceTypes[0].legs[0].startCutBone = "ArmCut";
    SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(s));
    SupportTest::FakeBones bones;
    SupportTest::AddParkLikeBones(bones);
    // The bone must be in place before Build, which is where the cut normal is worked out.
    bones.Add("SideArm", "ArmCut", 1, 0, 0);  // beside the start: out of the leg along -x
    RuntimeSupportSet set;
    ASSERT_TRUE(set.Build(placed.Record(), EntityID(), &bones));
    const fVector3 n = set.pieceTypes[0].legs[0].startCut;
    // (-1, 0, 0) + (0, -1, 0), normalised.
    EXPECT_NEAR(n.X(), -0.70710677f, 1e-6f);
    EXPECT_NEAR(n.Y(), -0.70710677f, 1e-6f);
}

TEST(SupportSetLayout, RefusesDamagedAndOutOfFormatSets)
{
    struct Damage
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    const Damage damages[] = {{"bend piece count", 44, 5000}, {"piece type count", 48, 99},
                              {"column type count", 52, 1000}, {"footer type count", 56, 77},
                              {"brace type count", 60, 300}};
    for (const Damage& d : damages)
    {
        // A fresh image for each round keeps one damaged count from hiding whether the next is
        // caught.
        SupportTest::PlacedSupportImage copy(SupportSetContentWriter::Write(SupportTest::ParkLikeSet()));
        std::memcpy(copy.Data() + d.offset, &d.value, 4);
        EXPECT_FALSE(CheckSupportSetData(copy.Check(), copy.Data())) << d.what;
    }
    {
        SupportTest::PlacedSupportImage copy(SupportSetContentWriter::Write(SupportTest::ParkLikeSet()));
        // The record points into the image, so overwriting its name pointer changes the bytes that
        // are checked next. The eight-byte copy relies on 64-bit pointers.
        const auto& r = copy.Record();
        const uint64_t outside = 0x10;
        std::memcpy(const_cast<const char**>(&r.columnTypes[0].tube), &outside, 8);
        EXPECT_FALSE(CheckSupportSetData(copy.Check(), copy.Data()));
    }
    {
        SupportTest::PlacedSupportImage copy(SupportSetContentWriter::Write(SupportTest::ParkLikeSet()));
        const uint64_t outside = 0x7FFF0000ull;
        std::memcpy(copy.Data() + 80, &outside, 8);  // the swivel
        EXPECT_FALSE(CheckSupportSetData(copy.Check(), copy.Data()));
    }
    // Out of the format: five legs, a leg naming a column type the set lacks.
    SupportSetContentWriter::Set fiveLegs = SupportTest::ParkLikeSet();
    fiveLegs.pieceTypes[0].legs.resize(5);
    SupportSetContentWriter::Set badColumn = SupportTest::ParkLikeSet();
    // The set has two column types, so 0 and 1 are valid and 2 is the first index past the end.
    badColumn.pieceTypes[0].legs[0].columnType = 2;
    SupportSetContentWriter::Set noColumn = SupportTest::ParkLikeSet();
    // Unlike 2, -1 is within the format and means no column type. The set loads, and the solver
    // rejects such a piece type when it tries to place it.
    noColumn.pieceTypes[0].legs[0].columnType = -1;
    for (const auto* s : {&fiveLegs, &badColumn})
    {
        SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(*s));
        EXPECT_FALSE(CheckSupportSetData(placed.Check(), placed.Data()));
        RuntimeSupportSet set;
        // Build refuses these sets by itself, without relying on the earlier check, and leaves no
        // tubes behind.
        EXPECT_FALSE(set.Build(placed.Record(), EntityID(), nullptr));
        EXPECT_TRUE(set.tubes.empty());
    }
    SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(noColumn));
    EXPECT_TRUE(CheckSupportSetData(placed.Check(), placed.Data()));
    RuntimeSupportSet set;
    EXPECT_TRUE(set.Build(placed.Record(), EntityID(), nullptr));
}

TEST(SupportSetBuild, SwivelAndEmptyTables)
{
    SupportSetContentWriter::Set s;
    s.hasSwivel = true;
    s.swivel = {"SwivelTube", "SwivelHead", 0.5f, 0.25f, 0.2f, 0.4f};
    SupportTest::PlacedSupportImage placed(SupportSetContentWriter::Write(s));
    ASSERT_TRUE(CheckSupportSetData(placed.Check(), placed.Data()));
    RuntimeSupportSet set;
    ASSERT_TRUE(set.Build(placed.Record(), EntityID(), nullptr));
    EXPECT_TRUE(set.hasSwivel);
    // With every other table empty, the swivel's tube and model are each first in their own list,
    // so both are 0.
    EXPECT_EQ(set.swivel.tube, 0);
    EXPECT_EQ(set.swivel.model, 0);
    EXPECT_FLOAT_EQ(set.swivel.length, 0.4f);
    EXPECT_TRUE(set.columnTypes.empty());
    EXPECT_TRUE(set.braceTypes.empty());
}
