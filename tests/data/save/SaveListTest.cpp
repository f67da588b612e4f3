// Cached save lists: when they are listed, reused, invalidated, and which folders become tokens.
#include "SaveSystemFixture.h"

#include <gtest/gtest.h>

namespace
{
// Writes each token as "type:custom name", so a whole list compares as strings. The count of End
// calls tells a delivered list, even an empty one, from a listing still under way.
class Collector final : public SaveListReceiver
{
public:
    void Add(const LuaSaveRequest& token) override { names.push_back(std::to_string(token.saveType) + ":" + token.customName.CStr()); }
    void End() override { ++ends; }
    std::vector<std::string> names;
    int ends = 0;
};

class SaveListTest : public SaveSystemTest
{
protected:
    void SetUp() override
    {
        SaveSystemTest::SetUp();
        MakeFolder("User");
    }
    // The names a listing delivers, stepping one frame when the first call starts a listing.
    std::vector<std::string> List(int* framesNeeded = nullptr)
    {
        Collector c;
        // With cached tokens this call delivers them and frames stays 0. Otherwise it only starts
        // a listing: one Update, then a second call delivers, and frames is 1. After three frames
        // the loop gives up and returns what it has.
        EXPECT_EQ(system->GetExistingSaves(&user, SaveLocationLocal, c), SaveSystem::None);
        int frames = 0;
        while (c.ends == 0 && frames < 3)
        {
            system->Update(0.0f);
            ++frames;
            system->GetExistingSaves(&user, SaveLocationLocal, c);
        }
        if (framesNeeded)
            *framesNeeded = frames;
        return c.names;
    }
};
} // namespace

TEST_F(SaveListTest, FolderNamesBecomeTokensOfRegisteredTypes)
{
    // The type name stands between the underscore and the first dash, and the rest is the custom
    // name: "player-a-b" gives "1:a-b". A folder without a dash has an empty custom name. An empty
    // type and the unregistered "museum" give no token.
    MakeSaveFolder("User/uniqsave_park");
    MakeSaveFolder("User/0000ABCD_park-Big One");
    MakeSaveFolder("User/0000ABCE_-nameless");
    MakeSaveFolder("User/0000ABCF_museum-x");
    MakeSaveFolder("User/0000ABD0_player-a-b");
    std::vector<std::string> names = List();
    // A folder is read in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1:a-b", "2:", "2:Big One"}));
}

TEST_F(SaveListTest, ListsAreReusedForFiveSeconds)
{
    MakeSaveFolder("User/uniqsave_park-a");
    int frames = 0;
    EXPECT_EQ(List(&frames).size(), 1u);
    EXPECT_EQ(frames, 1);
    MakeSaveFolder("User/uniqsave_park-b");
    // Four seconds keep the list, and two more make six, past the limit, so the second folder
    // shows up only then.
    s_now += 4.0;
    EXPECT_EQ(List(&frames).size(), 1u) << "within five seconds the cached tokens";
    EXPECT_EQ(frames, 0);
    s_now += 2.0;
    EXPECT_EQ(List(&frames).size(), 2u);
    EXPECT_EQ(frames, 1);
}

TEST_F(SaveListTest, SavesDeletesAndPlatformEventsInvalidate)
{
    TestHandler park("park", "p");
    system->RegisterHandler(2, &park);
    EXPECT_TRUE(List().empty());
    ASSERT_TRUE(Run(Request(SaveRequestType::Save, 2)).ok);
    int frames = 0;
    EXPECT_EQ(List(&frames).size(), 1u);
    EXPECT_EQ(frames, 1) << "a new save empties the list";

    MakeSaveFolder("User/uniqsave_park-other");
    // An event other than SavePlatformEventLocalSavesChanged leaves the cache alone, so the folder
    // just made stays unseen.
    app.platform->OnPlatformEvent(2);
    EXPECT_EQ(List(&frames).size(), 1u);
    EXPECT_EQ(frames, 0);
    app.platform->OnPlatformEvent(SavePlatformEventLocalSavesChanged);
    EXPECT_EQ(List(&frames).size(), 2u);
    EXPECT_EQ(frames, 1);

    // The descriptor is still that of the save above, as listings never reach the listener. One of
    // the two folders remains.
    ASSERT_TRUE(Run(Request(SaveRequestType::Delete, 2, listener.lastDescriptor)).ok);
    EXPECT_EQ(List(&frames).size(), 1u);
    EXPECT_EQ(frames, 1);
}

TEST_F(SaveListTest, OtherUsersAndLocationsGetTheirOwnLists)
{
    MakeSaveFolder("User/uniqsave_park-a");
    TestUser other;
    app.players->OnUserAdded(&other);
    Collector cloud, others;
    system->GetExistingSaves(&user, SaveLocationCloud, cloud);
    // The cloud list ends at once and empty, without an Update.
    EXPECT_EQ(cloud.ends, 1);
    EXPECT_TRUE(cloud.names.empty());
    // This user needs a listing of its own: one call to start it, a frame, one call to collect. It
    // finds the same folder, since the application gives one user folder for everybody.
    system->GetExistingSaves(&other, SaveLocationLocal, others);
    system->Update(0.0f);
    system->GetExistingSaves(&other, SaveLocationLocal, others);
    EXPECT_EQ(others.names.size(), 1u);
    app.players->OnUserRemoved(&other);
    EXPECT_EQ(other.refs, 0) << "the record and its list hold no reference after removal";
}
