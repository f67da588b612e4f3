// Autosave timers under every suspension answer, the autosave operations' codes, and the per-type
// settings read from and stored into the "Save" configuration group.
#include "SaveSystemFixture.h"

#include "application/fConfigManager.h"
#include "data/save/SaveAutosaveConfigurable.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"

#include <gtest/gtest.h>

namespace
{
// Gives whatever its two public fields hold, for any user and save type, so a test changes the
// answer between two updates by assigning a field while the source stays registered.
class Answer final : public SaveSuspensionSource
{
public:
    AutosaveSuspension GetAutosaveSuspension(const SaveUser*, int32_t) override { return autosave; }
    bool IsSaveSuspended(const SaveUser*, int32_t) override { return saving; }
    AutosaveSuspension autosave = AutosaveSuspension::Allow;
    bool saving = false;
};

// The system is handed the addresses of park and answer, both members of the fixture, so TearDown
// takes answer out again before the base class finishes.
class SaveAutosaveTest : public SaveSystemTest
{
protected:
    void SetUp() override
    {
        SaveSystemTest::SetUp();
        system->RegisterHandler(3, &park);
        system->GetSuspensionSources().Add(&answer);
    }
    void TearDown() override
    {
        // The settings test resets system before it ends, so there may be no system left to remove
        // the source from.
        if (system)
            system->GetSuspensionSources().Remove(&answer);
        SaveSystemTest::TearDown();
    }
    LuaSaveRequest Target()
    {
        LuaSaveRequest token = system->NewToken();
        token.saveType = 3;
        token.customName = fStringA("auto");
        return token;
    }
    TestHandler park{"park", "p"};
    Answer answer;
};
} // namespace

TEST_F(SaveAutosaveTest, TimersFollowTheSuspensionAnswers)
{
    using S = AutosaveSuspension;
    const S A = S::Allow, D = S::Disallow, W = S::Wait, F = S::Freeze;
    struct Case
    {
        const char* what;
        std::vector<S> frames;  // the answer of each frame of 5 seconds; interval 10
        // Worked through with interval 10: allowed frames count 5, 10, 15 and fire on the third,
        // since 10 is not above 10. Waiting reaches 20 and fires on frame 5. Freezing leaves 0
        // after four frames, so 15 comes on frame 7. Disallowing restarts the count by frame 3, so
        // 15 comes again on frame 6.
        std::vector<int> fires; // frames (from 1) at which an autosave starts
    } cases[] = {
        {"allow: strictly above the interval", {A, A, A, A, A, A}, {3, 6}},
        {"wait: keeps counting, fires once allowed", {W, W, W, W, A}, {5}},
        {"freeze: does not count", {F, F, F, F, A, A, A}, {7}},
        {"disallow: restarts instead of firing", {D, D, D, A, A, A}, {6}},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(system->SetAutosave(Target(), 10.0f, 7), SaveSystem::None);
        std::vector<int> fires;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            answer.autosave = c.frames[i];
            // The counter keeps growing over the cases, so a start is seen as a change across one
            // update.
            const int before = host.started;
            system->Update(5.0f);
            if (host.started != before)
                fires.push_back(int(i) + 1);
        }
        EXPECT_EQ(fires, c.fires) << c.what;
        // Updates of zero seconds let a save started on the last frame go on without adding to the
        // timer, before the autosave is unset for the next case.
        for (int i = 0; i < 10; ++i)
            system->Update(0.0f);
        ASSERT_EQ(system->UnsetAutosave(&user, 3), SaveSystem::None);
    }
}

TEST_F(SaveAutosaveTest, AnIntervalOfZeroOrLessNeverFires)
{
    // Five frames add up to 25 seconds, above both intervals, so comparing the timer alone would
    // fire; an interval of zero or less has to switch it off.
    for (float interval : {0.0f, -1.0f})
    {
        ASSERT_EQ(system->SetAutosave(Target(), interval, 0), SaveSystem::None);
        for (int i = 0; i < 5; ++i)
            system->Update(5.0f);
        EXPECT_EQ(host.started, 0) << interval;
    }
}

TEST_F(SaveAutosaveTest, RequestsAndTheirCodes)
{
    TestUser stranger;
    LuaSaveRequest out;
    EXPECT_EQ(system->GetAutosave(&user, 3, out), SaveSystem::NoAutosaveSet);
    EXPECT_EQ(system->GetAutosave(&stranger, 3, out), SaveSystem::NoSuchUser);
    EXPECT_EQ(system->ResetAutosaveTimer(&user, 3), SaveSystem::NoAutosaveSet);
    EXPECT_EQ(system->UnsetAutosave(&stranger, 3), SaveSystem::NoSuchUser);
    LuaSaveRequest bad = Target();
    bad.saveType = 4;
    EXPECT_EQ(system->SetAutosave(bad, 10.0f, 0), SaveSystem::NoSuchSaveType);
    // The type is still 4 here, so this code shows that the user is checked before the save type.
    bad.user = SaveUserRef(&stranger);
    EXPECT_EQ(system->SetAutosave(bad, 10.0f, 0), SaveSystem::NoSuchUser);

    ASSERT_EQ(system->SetAutosave(Target(), 1000.0f, 42), SaveSystem::None);
    ASSERT_EQ(system->GetAutosave(&user, 3, out), SaveSystem::None);
    EXPECT_STREQ(out.customName.CStr(), "auto");

    int32_t id;
    // Wait turns down a plain request but not a forced one; the saving answer set further down
    // stops even a forced one.
    answer.autosave = AutosaveSuspension::Wait;
    EXPECT_EQ(system->RequestAutosave(&user, 3, false, id), SaveSystem::AutosaveSuspended);
    EXPECT_EQ(system->RequestAutosave(&user, 3, true, id), SaveSystem::None) << "forced";
    const Finished f = RunUntilDone(id);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.folder.substr(8), "_prk_auto-auto");
    answer.saving = true;
    EXPECT_EQ(system->RequestAutosave(&user, 3, true, id), SaveSystem::SaveSuspended);
    // Saving is still suspended in these two calls, so their codes show that the user and the
    // autosave are looked up before the suspension.
    EXPECT_EQ(system->RequestAutosave(&stranger, 3, true, id), SaveSystem::NoSuchUser);
    EXPECT_EQ(system->RequestAutosave(&user, 2, true, id), SaveSystem::NoAutosaveSet);
}

TEST_F(SaveAutosaveTest, SettingsComeFromTheSaveGroupAndAreStoredAsCustom)
{
    MakeFolder("Config");
    MakeFile("Config/Default.config.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Save>
  <Autosave>
    <SaveType><Name>park</Name><Interval>120.5</Interval><Count>3</Count></SaveType>
    <SaveType><Name>prk_auto</Name><Interval>12x</Interval><Count>2</Count></SaveType>
    <SaveType><Name>player</Name><Interval>30</Interval><Count>many</Count></SaveType>
    <SaveType><Name>unknown</Name><Interval>30</Interval><Count>4</Count></SaveType>
  </Autosave>
</Save>
)");
    fConfigManager config;
    config.Load();
    app.config = &config;
    // The settings are checked on a system made after the config is loaded and attached; the one
    // from SetUp was made before that.
    MakeSystem();
    EXPECT_FLOAT_EQ(system->GetAutosaveInterval(2), 120.5f);
    EXPECT_EQ(system->GetAutosaveSlotCount(2), 3);
    EXPECT_FLOAT_EQ(system->GetAutosaveInterval(3), 600.0f) << "trailing characters drop the entry";
    EXPECT_EQ(system->GetAutosaveSlotCount(1), 1) << "a count that is no number drops the entry";

    system->StoreAutosaveSettings();
    fConfigGroup* group = config.FindGroup("Save");
    SaveAutosaveConfigurable probe;
    ASSERT_TRUE(group->SetCurrentPreset(&probe, fStringA(fConfigGroup::kCustom)));
    // This system reads the preset just made current, so equal values show that storing and
    // reading agree.
    MakeSystem();
    EXPECT_FLOAT_EQ(system->GetAutosaveInterval(2), 120.5f);
    EXPECT_EQ(system->GetAutosaveSlotCount(2), 3);
    ASSERT_TRUE(group->ApplyPreset(&probe, fStringA(fConfigGroup::kCustom)));
    EXPECT_EQ(probe.Entries().Size(), 1u) << "only the settings of registered types are stored";
    // config is a local, so the pointer is cleared and the system destroyed while it still exists.
    app.config = nullptr;
    system.reset();
}
