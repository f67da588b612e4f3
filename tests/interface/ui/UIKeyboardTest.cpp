// The keyboard for movies over fake devices: typed codes become key events in order, the paste
// shortcut gives the clipboard's first line, a claimed keyboard's text keys hide their keys from
// the game's context, and hot keys shared by two movies survive one movie's removal.
#include "../input/FakeInputDevices.h"
#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/LogicalControlManager.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UIKeyListeners.h"
#include "interface/ui/UIKeyboardClaim.h"
#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
// The same value goes to AddDevice in SetUp and into every code made by KeyCode; if they differed,
// the keys set by the tests would not belong to the fake keyboard.
constexpr uint32_t kKeyboardSlot = 0x600000;

InputCode KeyCode(const char* key)
{
    return InputCodeNames::FromName(InputDeviceClass::Keyboard, key) | kKeyboardSlot;
}

// Movies are tags here, never dereferenced.
movies::UIMovie* const kMovieA = reinterpret_cast<movies::UIMovie*>(0x10);
movies::UIMovie* const kMovieB = reinterpret_cast<movies::UIMovie*>(0x20);

// Writes each event as kind, colon, code and a space, so the expected strings end in a space too.
// In them kind 3 is typed text, 0 an editing key, and 1 and 2 are shift going down and up.
std::string Describe(const fArray<movies::UIMovie::KeyEvent>& events)
{
    std::string out;
    for (const auto& e : events)
        out += std::to_string(e.kind) + ":" + std::to_string(e.code) + " ";
    return out;
}

// Starts without text. A false result leaves out untouched, so the caller must go by the result
// and not by the string.
struct FixedClipboard final : UIClipboardSource
{
    bool GetText(fStringW& out) override
    {
        if (!has)
            return false;
        out = fStringW::FromWideCString(text.c_str());
        return true;
    }
    bool has = false;
    std::u16string text;
};

// Replaces the call into a movie with a record of it, as the movies here are only tags. The
// callback is an integer that says which listener was called; -1 marks a call that came without
// one.
class RecordingListeners final : public UIKeyListeners
{
public:
    using UIKeyListeners::UIKeyListeners;
    std::vector<std::pair<movies::UIMovie*, int32_t>> calls;

protected:
    void Call(movies::UIMovie* movie, const UIDataValueRef& callback) override
    {
        calls.emplace_back(movie, callback ? callback->GetInt() : -1);
    }
};

// Text keys "UIText_a", "UIText_b" and "UIText_Space" (the rest are not defined); the game's
// buttons "Pause" (Space) and "Photo" (P).
class KeyboardForMovies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        devices.AddDevice(kKeyboardSlot, "Keyboard", 0x2000000);
        definitions.AddDevice(LogicalControlManager::BuiltInKeyboard());
        static const char* const keyA[] = {"KB_Key_A"};
        static const char* const keyB[] = {"KB_Key_B"};
        static const char* const space[] = {"KB_Key_Space"};
        static const char* const keyP[] = {"KB_Key_P"};
        // UIText_Space and Pause both use the third chord, the Space key, and this is what lets a
        // claimed keyboard compete with the game. The tables are static because the definitions
        // are handed pointers into them and are used long after SetUp returns.
        static const ChordRecord chords[] = {{keyA, 1, 0, {}}, {keyB, 1, 0, {}}, {space, 1, 0, {}}, {keyP, 1, 0, {}}};
        static const ButtonRecord buttons[] = {{"UIText_a", chords + 0, 1, 0},
                                               {"UIText_b", chords + 1, 1, 0},
                                               {"UIText_Space", chords + 2, 1, 0},
                                               {"Pause", chords + 2, 1, 0},
                                               {"Photo", chords + 3, 1, 0}};
        // The 5 is the number of entries in buttons and has to grow with that table.
        definitions.AddControlSet(LogicalControlsRecord{buttons, nullptr, nullptr, nullptr, 5, 0, 0, 0, 0});
        game = factory.CreateGlobalContext(fStringA("Game"), 10);
        // The fixture's own reference, given back by Release in TearDown after the context is
        // unregistered.
        game->AddRef();
        pause = game->GetButton("Pause");
        ASSERT_NE(pause, nullptr);
        game->Register();
    }
    void TearDown() override
    {
        game->Unregister();
        game->Release();
        SymbolTable::ReleaseGlobal();
    }
    // The devices go first so that the control system works on this frame's key values. A test
    // sets keys, calls Frame, and only then gathers events or updates listeners.
    void Frame()
    {
        devices.FrameUpdate(1.0f / 30.0f);
        system.Update(1.0f / 30.0f);
    }
    // Builds the argument list of a listener event: the button name first, then the callback.
    static UIDataValueRef Args(const char* name, int32_t callback)
    {
        UIDataValueRef array = UIDataValue::CreateArray(2);
        UIDataValue::ArrayAppend(array, UIDataValue::CreateString(name));
        UIDataValue::ArrayAppend(array, UIDataValue::CreateInt(callback));
        return array;
    }
    // Without a name the event carries an empty reference, as for EnableHotKeys and
    // DisableHotKeys, which concern the whole movie.
    void Send(UIKeyListeners& listeners, movies::UIMovie* movie, const char* event, const char* name = nullptr,
              int32_t callback = 0)
    {
        listeners.OnMovieEvent(movie, SymbolHandle(event), name ? Args(name, callback) : UIDataValueRef());
    }

    FakeInputManager devices;
    LogicalControlManager definitions;
    ControlSystem system;
    // Sized for 64 state nodes plus the header of one chunk, so the header does not eat into the
    // room for nodes.
    fLockFreePool stateNodes{&fDefaultParentAllocator(), ControlContext::kStateNodeBytes,
                             64 * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes};
    // Takes the addresses of the three members above, so it must stay declared after them: it is
    // then built last and destroyed before them.
    ControlContextFactory factory{&definitions, &system, &stateNodes};
    ControlContext* game = nullptr;
    ILogicalButton* pause = nullptr;
    FixedClipboard clipboard;
};
}  // namespace

TEST_F(KeyboardForMovies, TypedTextAndEditingKeysArriveInOrder)
{
    UIKeyboardClaim claim(nullptr, &clipboard);
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 0u) << "not started: nothing is read";
    claim.Start();
    ASSERT_NE(claim.TextInput(), nullptr);
    EXPECT_TRUE(claim.TextInput()->registered);
    // The editing codes of the table, then codes that give nothing, typed text of every range.
    const uint32_t typed[] = {u'H',
                              InputCodes::kBackspace,
                              InputCodes::kDelete,
                              InputCodes::kEnter,
                              InputCodes::kLeft,
                              InputCodes::kRight,
                              InputCodes::kEscape,
                              InputCodes::kHome,
                              InputCodes::kEnd,
                              InputCodes::kShiftPressed,
                              InputCodes::kShiftReleased,
                              InputCodes::kUp,
                              InputCodes::kTab,
                              0x20AC,
                              u'i'};
    // Fifteen codes go in and thirteen events come out, since Up and Tab give none. Typed text
    // keeps its value, so 0x20AC arrives as 3:8364 and is not cut to a byte.
    for (uint32_t code : typed)
        claim.TextInput()->Write(code);
    claim.GatherKeyEvents();
    EXPECT_EQ(Describe(claim.KeyEvents()), "3:72 0:8 0:46 0:13 0:37 0:39 0:27 0:36 0:35 1:16 2:16 3:8364 3:105 ");
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 0u) << "each frame reads what was typed since the last";

    // A code of 0 ends the frame's reading; what follows waits for the next frame.
    claim.TextInput()->Write(u'a');
    claim.TextInput()->Write(0);
    claim.TextInput()->Write(u'b');
    // The 0 itself is consumed and gives no event, so the next gathering starts at b.
    claim.GatherKeyEvents();
    EXPECT_EQ(Describe(claim.KeyEvents()), "3:97 ");
    claim.GatherKeyEvents();
    EXPECT_EQ(Describe(claim.KeyEvents()), "3:98 ");

    claim.Release();
    EXPECT_EQ(claim.TextInput(), nullptr);
    // The list still held the event for b. Gathering after a release has to clear it, or the last
    // key would be delivered again each frame.
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 0u);
}

TEST_F(KeyboardForMovies, APasteGivesTheClipboardsFirstLineBelow256OnEveryFrameTheShortcutIsHeld)
{
    UIKeyboardClaim claim(nullptr, &clipboard);
    claim.Start();
    clipboard.has = true;
    // Of the ten characters before the line break, the nine in "Fun", the euro sign, "Park" and
    // the accented e, only those below 256 pass: eight events, the last of them 233 for the
    // accented e.
    clipboard.text = u"Fun\u20ACPark\u00E9\nsecond line";
    // While the shortcut is held the paste takes the place of typed text, so this x stays queued
    // through both paste frames and arrives as 3:120 afterwards.
    claim.TextInput()->Write(u'x');
    devices.Set(KeyCode("Key_LeftControl"), 1.0f);
    devices.Set(KeyCode("Key_V"), 1.0f);
    Frame();
    claim.GatherKeyEvents();
    EXPECT_EQ(Describe(claim.KeyEvents()), "3:70 3:117 3:110 3:80 3:97 3:114 3:107 3:233 ")
        << "the euro sign is dropped, the line break ends the paste, the typed x waits";
    Frame();
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 8u) << "held: pasted again";
    // V stays down; letting go of Control alone ends the shortcut.
    devices.Set(KeyCode("Key_LeftControl"), 0.0f);
    Frame();
    claim.GatherKeyEvents();
    EXPECT_EQ(Describe(claim.KeyEvents()), "3:120 ");

    // The other shortcuts; an empty clipboard adds nothing.
    devices.Set(KeyCode("Key_V"), 0.0f);
    devices.Set(KeyCode("Key_RightShift"), 1.0f);
    devices.Set(KeyCode("Key_Insert"), 1.0f);
    Frame();
    // A carriage return ends the first line just as a line feed does. Here it comes first, so the
    // line is empty and the A is never reached.
    clipboard.text = u"\rA";
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 0u);
    clipboard.has = false;
    claim.GatherKeyEvents();
    EXPECT_EQ(claim.KeyEvents().Count(), 0u);
}

TEST_F(KeyboardForMovies, TheWindowLayersClipboardServesThePaste)
{
    // The text ends in a carriage return and line feed with more behind it, so both the break and
    // the x must be missing from the result.
    PlatformWindow::Headless()->SetClipboardText(nullptr, "Fun Park\r\nx");
    // With no clipboard source given, the claim reads the platform window's clipboard.
    UIKeyboardClaim claim(nullptr);
    claim.Start();
    devices.Set(KeyCode("Key_LeftShift"), 1.0f);
    devices.Set(KeyCode("Key_Insert"), 1.0f);
    Frame();
    claim.GatherKeyEvents();
    std::string text;
    for (const auto& e : claim.KeyEvents())
        text += char(e.code);
    // The headless window outlives this test, so its clipboard is cleared before the check; text
    // is already a copy.
    PlatformWindow::Headless()->Reset();
    EXPECT_EQ(text, "Fun Park");
}

TEST_F(KeyboardForMovies, AClaimedKeyboardTakesSpaceFromTheGameUntilReleased)
{
    UIKeyboardClaim claim(nullptr, &clipboard);
    // All 105 text key names are tried against the controls, and only the three that SetUp defines
    // become keys. Making them does not yet take anything from the game, as the first Space press
    // shows.
    claim.CreateTextKeys(factory);
    EXPECT_EQ(UIKeyboardClaim::TextKeyNameCount(), 105u);
    EXPECT_EQ(claim.TextKeyCount(), 3u) << "keys the controls lack are left out";
    EXPECT_FALSE(claim.Claimed()) << "made, not registered";
    devices.Set(KeyCode("Key_Space"), 1.0f);
    Frame();
    EXPECT_TRUE(pause->IsPressed());
    // Space goes up between the stages, so that each stage sees a new press and not one left over
    // from the stage before.
    devices.Set(KeyCode("Key_Space"), 0.0f);
    Frame();

    // The claim registers the text keys. From then on UIText_Space is served before Pause on the
    // key they share, so the game's button does not even read as down.
    claim.OnMovieEvent(kMovieA, SymbolHandle("Claim Keyboard"), UIDataValueRef());
    EXPECT_TRUE(claim.Claimed());
    devices.Set(KeyCode("Key_Space"), 1.0f);
    Frame();
    EXPECT_FALSE(pause->IsDown()) << "the text key is served first";
    devices.Set(KeyCode("Key_Space"), 0.0f);
    Frame();

    claim.OnMovieEvent(kMovieA, SymbolHandle("Release Keyboard"), UIDataValueRef());
    EXPECT_FALSE(claim.Claimed());
    devices.Set(KeyCode("Key_Space"), 1.0f);
    Frame();
    EXPECT_TRUE(pause->IsPressed());
}

// A listener is called only if its movie has hot keys enabled, its name has a button, and that
// button was newly pressed when Update runs. The steps take these conditions away one at a time.
TEST_F(KeyboardForMovies, HotKeysCallTheEnabledMoviesListenersOnAPress)
{
    RecordingListeners listeners(nullptr, &factory);
    Send(listeners, kMovieA, "AddKeyListener", "Photo", 1);
    EXPECT_EQ(listeners.BoundCount(kMovieA), 0u) << "a movie's listeners start disabled";
    devices.Set(KeyCode("Key_P"), 1.0f);
    Frame();
    listeners.Update();
    EXPECT_TRUE(listeners.calls.empty());
    devices.Set(KeyCode("Key_P"), 0.0f);
    Frame();

    Send(listeners, kMovieA, "EnableHotKeys");
    // Callback 2 takes the place of 1 under the same name, so the press below must give one call
    // with 2, not two calls.
    Send(listeners, kMovieA, "AddKeyListener", "Photo", 2);
    EXPECT_EQ(listeners.ListenerCount(kMovieA), 1u) << "the second listener of a name replaces the first";
    devices.Set(KeyCode("Key_P"), 1.0f);
    Frame();
    listeners.Update();
    // P is still down in this second frame, and holding it must not call the listener again.
    Frame();
    listeners.Update();
    ASSERT_EQ(listeners.calls.size(), 1u) << "a press, not the held button";
    EXPECT_EQ(listeners.calls[0].second, 2);

    Send(listeners, kMovieA, "DisableHotKeys");
    EXPECT_EQ(listeners.BoundCount(kMovieA), 0u);
    // P goes up and down again because the earlier press was still held; without a new press, the
    // missing call would say nothing about DisableHotKeys.
    devices.Set(KeyCode("Key_P"), 0.0f);
    Frame();
    devices.Set(KeyCode("Key_P"), 1.0f);
    Frame();
    listeners.Update();
    EXPECT_EQ(listeners.calls.size(), 1u);
}

// Both movies listen for one button through one context, so the button's state must last until its
// last holder lets go. Each round has A leave in a different way and expects B to be called as
// before.
TEST_F(KeyboardForMovies, TwoMoviesSharingAHotKeyKeepItWhileOneRemovesIt)
{
    for (const char* how : {"RemoveKeyListener", "DisableHotKeys", "removal"})
    {
        RecordingListeners listeners(nullptr, &factory);
        for (movies::UIMovie* movie : {kMovieA, kMovieB})
        {
            Send(listeners, movie, "EnableHotKeys");
            Send(listeners, movie, "AddKeyListener", "Photo", movie == kMovieA ? 1 : 2);
            // A name the controls lack: a listener without a button, never called.
            Send(listeners, movie, "AddKeyListener", "NoSuchButton", 9);
        }
        // Two listeners were added but only Photo has a button, so one is bound.
        EXPECT_EQ(listeners.BoundCount(kMovieA), 1u);
        if (std::string(how) == "removal")
            listeners.OnMovieRemoved(kMovieA);
        else if (std::string(how) == "DisableHotKeys")
            Send(listeners, kMovieA, how);
        else
        {
            // This way works name by name, so the listener without a button is removed as well and
            // must be accepted although it never had a state to release.
            Send(listeners, kMovieA, how, "Photo");
            Send(listeners, kMovieA, how, "NoSuchButton");
        }
        devices.Set(KeyCode("Key_P"), 1.0f);
        Frame();
        listeners.Update();
        ASSERT_EQ(listeners.calls.size(), 1u) << how;
        EXPECT_EQ(listeners.calls[0].first, kMovieB) << how;
        EXPECT_EQ(listeners.calls[0].second, 2) << how;

        // The last holder's removal releases the state; pressing again reaches nobody.
        Send(listeners, kMovieB, "RemoveKeyListener", "Photo");
        devices.Set(KeyCode("Key_P"), 0.0f);
        Frame();
        devices.Set(KeyCode("Key_P"), 1.0f);
        Frame();
        listeners.Update();
        EXPECT_EQ(listeners.calls.size(), 1u) << how;
        // B's NoSuchButton listener is still there, but without a button it holds no state, so the
        // count still reaches 0.
        EXPECT_EQ(listeners.Context()->ButtonStateCount(), 0u) << how;
        // The devices are shared by all rounds. P must be up before the next one, or its press
        // would not be new.
        devices.Set(KeyCode("Key_P"), 0.0f);
        Frame();
    }
}
