// The "trackedridetrain" resource as the archive writes it from its text form and the train code
// reads it in place: its car lists choose the cars' prefabs; a damaged copy is refused before it
// is linked.
#include "Src/Game/Trains/TrainType.h"

#include "Src/Game/Track/TrackImageCheck.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TrackedRides;

namespace
{
const char kTrainText[] = "# a train\n"
                          "front Nose\n"
                          "middle MidA MidB\n"
                          "rear Tail\n"
                          "airdrag 0.5\nrolling 0.25\nstatic 0.125\n";

TrackContentWriter::Image TrainImage()
{
    TrackContentWriter::TrainType type;
    std::string error;
    EXPECT_TRUE(TrackContentWriter::ParseTrainType(kTrainText, type, error)) << error;
    return TrackContentWriter::WriteTrainType(type);
}
} // namespace

TEST(TrainTypeResource, TheWrittenRecordChoosesEachCarsPrefab)
{
    TrackTest::PlacedImage placed(TrainImage());
    ASSERT_TRUE(CheckTrainTypeData(placed, placed.Data()));
    const TrainTypeRecord& type = *reinterpret_cast<const TrainTypeRecord*>(placed.Data());
    EXPECT_FLOAT_EQ(type.airDrag, 0.5f);
    EXPECT_FLOAT_EQ(type.rollingFriction, 0.25f);
    EXPECT_FLOAT_EQ(type.staticFriction, 0.125f);
    std::vector<const char*> prefabs;
    fStringA error;
    ASSERT_TRUE(ChooseCarPrefabs(type, "T", 5, prefabs, error)) << error.CStr();
    const char* const expected[] = {"Nose", "MidA", "MidB", "MidA", "Tail"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_STREQ(prefabs[i], expected[i]) << i;

    std::string why;
    TrackContentWriter::TrainType bad;
    EXPECT_FALSE(TrackContentWriter::ParseTrainType("front A\nspeed 3\n", bad, why));
    EXPECT_EQ(why.rfind("line 2: ", 0), 0u) << why;
}

// Each damage in turn: a list count past the block, a name slot outside it, a null name.
TEST(TrainTypeResource, DamagedCopiesAreRefused)
{
    const TrackContentWriter::Image image = TrainImage();
    struct Damage
    {
        const char* what;
        uint32_t offset;
        uint64_t value;
        bool pointer;  // the value replaces a name slot of the middle list
    };
    const Damage damages[] = {{"middle count", 24, 5000, false}, {"rear count", 40, 77, false},
                              {"name outside", 0, 0x10, true}, {"null name", 0, 0, true}};
    for (const Damage& d : damages)
    {
        TrackTest::PlacedImage copy(image);
        if (d.pointer)
        {
            const TrainTypeRecord& type = *reinterpret_cast<const TrainTypeRecord*>(copy.Data());
            std::memcpy(const_cast<const char**>(&type.middleCars[1]), &d.value, 8);
        }
        else
            std::memcpy(copy.Data() + d.offset, &d.value, 4);
        EXPECT_FALSE(CheckTrainTypeData(copy, copy.Data())) << d.what;
    }
}
