// Pad controls for movies over a fake pad: claims and releases wait for the next Advance, the
// D-pad axes press and release their direction names at +-0.2, analogue controls report every
// frame from 0.12, a name the controls lack polls as idle until a rebuild finds it, and a movie
// that is not advancing hears nothing.
#include "../input/FakeInputDevices.h"
#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/LogicalControlManager.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UIButtonClaimManager.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
constexpr uint32_t kPadSlotOne = 0x100000;

// The slot is or-ed into the code so that it names a control on the device SetUp adds under the
// same slot.
InputCode PadCode(const char* name)
{
    return InputCodeNames::FromName(InputDeviceClass::XB360Pad, name) | kPadSlotOne;
}

// Made-up addresses with no movie behind them, so nothing may dereference them. The overrides in
// RecordingClaims answer for a movie and at most compare its pointer.
movies::UIMovie* const kPadMovie = reinterpret_cast<movies::UIMovie*>(0x40);
movies::UIMovie* const kOtherPadMovie = reinterpret_cast<movies::UIMovie*>(0x80);

// Replaces only the questions asked about a movie and the call into it. Claiming, polling and
// thresholds stay those of the base class, and each call a movie would hear becomes one line of
// text in calls.
class RecordingClaims final : public UIButtonClaimManager
{
public:
    using UIButtonClaimManager::UIButtonClaimManager;
    std::vector<std::string> calls;
    // One switch for all movies: clearing it stops kOtherPadMovie as well as kPadMovie.
    bool advancing = true;

protected:
    bool IsAdvancing(movies::UIMovie*) override { return advancing; }
    bool GlobalInput(movies::UIMovie*) override { return true; }
    // The 3 is what the test of the D-pad axis expects as its context's priority; it differs from
    // the 1 handed to ClaimDeclared, so the two sources can be told apart.
    int32_t InputPriority(movies::UIMovie* movie) override { return movie == kPadMovie ? 3 : 0; }
    fStringA ContextName(movies::UIMovie*) override { return fStringA("PadMovie"); }
    void Invoke(movies::UIMovie*, const SymbolHandle& function, UIDataValueRef args) override
    {
        std::string call = function.GetText();
        for (uint32_t i = 0; i < args->Count(); ++i)
        {
            UIDataValue* v = args->At(i);
            // Any kind other than a string is read as a float and written with two decimals, so an
            // analogue value of -0.7 is recorded as "-0.70".
            if (v->GetKind() == UIDataValue::kString)
                call += " " + std::string(v->GetString().CStr());
            else
            {
                char number[32];
                std::snprintf(number, sizeof number, " %.2f", double(v->GetFloat()));
                call += number;
            }
        }
        calls.push_back(call);
    }
};

// "Scaleform_A" on the pad's A button, the D-pad's x axis and the left stick's x as values.
class PadsForMovies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        devices.AddDevice(kPadSlotOne, "XB360 Pad", 0x7000000);
        // These tables are static so that the pointers the records carry stay valid after SetUp
        // returns.
        static const DeviceControlRecord padControls[] = {{"Pad_A", "But_A", 0, {}, 0.0f, 1.0f, 0},
                                                          {"Pad_LX", "Axis_LStickX", 0, {}, 0.0f, 1.0f, 0},
                                                          {"Pad_LY", "Axis_LStickY", 0, {}, 0.0f, 1.0f, 0}};
        // The device name has to match the one given to AddDevice above. Arrays are passed as bare
        // pointers, so lengths are written by hand, here 3 for padControls; a new row needs its
        // count raised too.
        definitions.AddDevice(InputDeviceRecord{"XB360 Pad", "But_Start", nullptr, padControls, 0, 3, 1, {}});
        static const char* const a[] = {"Pad_A"};
        static const ChordRecord chords[] = {{a, 1, 0, {}}};
        static const ButtonRecord buttons[] = {{"Scaleform_A", chords, 1, 0}};
        static const ValueBindingRecord lx[] = {{"Pad_LX", 0, 0.0f, 1.0f, 0}};
        static const ValueBindingRecord ly[] = {{"Pad_LY", 0, 0.0f, 1.0f, 0}};
        // Each value has its own physical axis, so one can move without the other: the D-pad value
        // follows Axis_LStickX, and Scaleform_Left_Analog_XAxis follows Axis_LStickY. Tests must
        // set the axis bound here, not the one the value's name suggests.
        static const ValueRecord values[] = {{"Scaleform_Analog_DPad_XAxis", lx, 1, 0},
                                             {"Scaleform_Left_Analog_XAxis", ly, 1, 0}};
        definitions.AddControlSet(LogicalControlsRecord{buttons, nullptr, nullptr, values, 1, 0, 0, 2, 0});
    }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }

    // One frame in the order the data flows: the devices take the new input, the control system
    // updates from them, and the claims then apply waiting requests and poll. Advancing the claims
    // earlier would poll the previous frame's state. Clearing first means calls holds this frame's
    // calls alone.
    void Frame(RecordingClaims& claims)
    {
        claims.calls.clear();
        devices.FrameUpdate(1.0f / 30.0f);
        system.Update(1.0f / 30.0f);
        claims.Advance();
    }
    static UIDataValueRef Names(std::initializer_list<const char*> names)
    {
        UIDataValueRef array = UIDataValue::CreateArray(uint32_t(names.size()));
        for (const char* name : names)
            UIDataValue::ArrayAppend(array, UIDataValue::CreateString(name));
        return array;
    }
    // The event's name alone decides between claiming and releasing. The request is only queued,
    // so a Frame has to follow before its effect can be checked.
    static void Claim(RecordingClaims& claims, movies::UIMovie* movie, std::initializer_list<const char*> names,
                      bool claim = true)
    {
        claims.OnMovieEvent(movie, SymbolHandle(claim ? "UI Claim Buttons" : "UI Release Buttons"), Names(names));
    }
    // The separator follows the last call too, so expected texts end in "; " and an empty text
    // means the movie heard nothing.
    static std::string Joined(const std::vector<std::string>& calls)
    {
        std::string out;
        for (const std::string& c : calls)
            out += c + "; ";
        return out;
    }

    FakeInputManager devices;
    LogicalControlManager definitions;
    ControlSystem system;
    // The limit is room for 64 state nodes plus the header of a single chunk.
    fLockFreePool stateNodes{&fDefaultParentAllocator(), ControlContext::kStateNodeBytes,
                             64 * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes};
    // Declared last because it takes the addresses of the members above; it is therefore also
    // destroyed before them.
    ControlContextFactory factory{&definitions, &system, &stateNodes};
};
}  // namespace

TEST_F(PadsForMovies, TheDPadAxisPressesAndReleasesItsDirectionsAtTwoTenths)
{
    RecordingClaims claims(nullptr, &factory);
    Claim(claims, kPadMovie, {"Scaleform_Analog_DPad_XAxis"});
    EXPECT_FALSE(claims.HasClaims(kPadMovie)) << "requests wait for the next Advance";
    struct Step
    {
        float x;
        const char* heard;
    };
    // The rows form one sequence, and each expectation depends on the direction the rows before it
    // left held. For example -0.6 is silent only because -0.5 has already pressed left, so rows
    // can't be reordered or dropped alone.
    const Step steps[] = {
        {-0.19f, ""},
        {-0.5f, "OnGamepadButtonPressed Scaleform_DPadLeft; "},
        {-0.6f, ""},
        {0.0f, "OnGamepadButtonReleased Scaleform_DPadLeft; "},
        {0.3f, "OnGamepadButtonPressed Scaleform_DPadRight; "},
        // Straight across: the far side presses and the near side, held, releases.
        {-0.3f, "OnGamepadButtonPressed Scaleform_DPadLeft; OnGamepadButtonReleased Scaleform_DPadRight; "},
        {0.3f, "OnGamepadButtonPressed Scaleform_DPadRight; OnGamepadButtonReleased Scaleform_DPadLeft; "},
    };
    for (const Step& s : steps)
    {
        devices.Set(PadCode("Axis_LStickX"), s.x);
        Frame(claims);
        EXPECT_EQ(Joined(claims.calls), s.heard) << s.x;
    }
    ASSERT_NE(claims.ContextOf(kPadMovie), nullptr);
    EXPECT_EQ(claims.ContextOf(kPadMovie)->Priority(), 3);
    EXPECT_TRUE(claims.ContextOf(kPadMovie)->IsRegistered());

    // A movie that is not advancing is not polled and hears nothing; once it advances again the
    // axis is read against the value it last heard.
    claims.advancing = false;
    // The axis returns to rest while nobody polls, so the release of right is still owed: the last
    // value heard is 0.3.
    devices.Set(PadCode("Axis_LStickX"), 0.0f);
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "");
    claims.advancing = true;
    // -0.1 lies inside the 0.2 band, so right is released, measured against the 0.3 heard earlier,
    // and left is not pressed.
    devices.Set(PadCode("Axis_LStickX"), -0.1f);
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "OnGamepadButtonReleased Scaleform_DPadRight; ");
}

TEST_F(PadsForMovies, AnalogueInputReportsEveryFrameFromTwelveHundredths)
{
    RecordingClaims claims(nullptr, &factory);
    Claim(claims, kPadMovie, {"Scaleform_Left_Analog_XAxis"});
    // Unlike the direction names, a value is reported by its size and not by its change: 0.12 is
    // sent twice in a row, and -0.7 counts by magnitude. Coming back to 0 sends nothing, so the
    // movie gets no closing zero.
    const std::pair<float, const char*> steps[] = {{0.11f, ""},
                                                   {0.12f, "OnGamepadAnalogueInput Scaleform_Left_Analog_XAxis 0.12; "},
                                                   {0.12f, "OnGamepadAnalogueInput Scaleform_Left_Analog_XAxis 0.12; "},
                                                   {-0.7f, "OnGamepadAnalogueInput Scaleform_Left_Analog_XAxis -0.70; "},
                                                   {0.0f, ""}};
    for (const auto& [y, heard] : steps)
    {
        devices.Set(PadCode("Axis_LStickY"), y);
        Frame(claims);
        EXPECT_EQ(Joined(claims.calls), heard) << y;
    }
}

TEST_F(PadsForMovies, ButtonsClaimOnceReleaseOnceAndAnUndefinedNamePollsIdle)
{
    RecordingClaims claims(nullptr, &factory);
    // The name is repeated both within one request and across two, so both ways of claiming twice
    // are covered before the same Advance.
    Claim(claims, kPadMovie, {"Scaleform_A", "Scaleform_A", "Scaleform_NotDefined"});
    Claim(claims, kPadMovie, {"Scaleform_A"});
    Frame(claims);
    EXPECT_EQ(claims.ClaimCount(kPadMovie), 2u) << "claimed twice, one control";
    const UIControlClaim* undefined = claims.FindClaim(kPadMovie, SymbolHandle("Scaleform_NotDefined"));
    ASSERT_NE(undefined, nullptr) << "a name the controls lack keeps its claim";
    EXPECT_FALSE(undefined->HasState());

    devices.Set(PadCode("But_A"), 1.0f);
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "OnGamepadButtonPressed Scaleform_A; ");
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "") << "held";
    devices.Set(PadCode("But_A"), 0.0f);
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "OnGamepadButtonReleased Scaleform_A; ");

    // Releasing one name rebuilds the context; releasing the last destroys it.
    const uint64_t made = claims.ContextsMade();
    Claim(claims, kPadMovie, {"Scaleform_A"}, false);
    Frame(claims);
    EXPECT_EQ(claims.ClaimCount(kPadMovie), 1u);
    EXPECT_EQ(claims.ContextsMade(), made + 1);
    Claim(claims, kPadMovie, {"Scaleform_NotDefined"}, false);
    Frame(claims);
    EXPECT_FALSE(claims.HasClaims(kPadMovie));
    Claim(claims, kPadMovie, {"Scaleform_A"});
    Frame(claims);
    EXPECT_NE(claims.ContextOf(kPadMovie), nullptr) << "a later claim makes a new context";
    EXPECT_EQ(claims.ContextsMade(), made + 2);

    // A release for a movie without claims is ignored; a closing movie's requests are dropped.
    Claim(claims, kOtherPadMovie, {"Scaleform_A"}, false);
    Claim(claims, kOtherPadMovie, {"Scaleform_A"});
    // Called before the frame, while both requests are still waiting. Had the claim survived, the
    // Advance would have given this movie a record.
    claims.ForgetMovie(kOtherPadMovie);
    Frame(claims);
    EXPECT_FALSE(claims.HasClaims(kOtherPadMovie));
}

TEST_F(PadsForMovies, DeclaredNamesAreClaimedAtOnceAndReplaceAnEarlierRecord)
{
    RecordingClaims claims(nullptr, &factory);
    Claim(claims, kPadMovie, {"Scaleform_Left_Analog_XAxis"});
    Frame(claims);
    fTreeSet<SymbolHandle> declared;
    declared.Insert(SymbolHandle("Scaleform_A"));
    // No Frame comes between this call and the checks, since declared names don't go through the
    // queue. The count of 1 shows that the analogue claim was replaced rather than added to, and
    // the priority is the 1 passed here, not the 3 from InputPriority.
    claims.ClaimDeclared(kPadMovie, declared, true, 1);
    EXPECT_EQ(claims.ClaimCount(kPadMovie), 1u);
    EXPECT_NE(claims.FindClaim(kPadMovie, SymbolHandle("Scaleform_A")), nullptr);
    EXPECT_EQ(claims.ContextOf(kPadMovie)->Priority(), 1);
    devices.Set(PadCode("But_A"), 1.0f);
    // The context already exists, so a single frame is enough for the press to reach the control
    // system and then be polled.
    Frame(claims);
    EXPECT_EQ(Joined(claims.calls), "OnGamepadButtonPressed Scaleform_A; ");
}
