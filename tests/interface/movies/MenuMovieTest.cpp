// The shipped park menu: a press on the name field claims the keyboard, typed text and editing
// keys edit the name, Enter releases the keyboard and asks for verification, a verified name
// renames the park's token; the D-pad moves the focus and A presses the focused item.
#include "interface/movies/InterfaceMoviesFixture.h"
#include "interface/ui/UIEntityNameComponentManager.h"

#include <fstream>
#include <iterator>

namespace
{
class MenuMovieTest : public InterfaceMoviesTest
{
protected:
    static void Press(movies::UIMovie& movie, float x, float y)
    {
        movies::UIMovie::Pointer pointer;
        pointer.active = true;
        pointer.x = x / 1280.0f;
        pointer.y = y / 720.0f;
        pointer.buttons.FindOrAdd(0) = 1;
        movie.ForwardPointerInput(&pointer, 1, true);
    }
    static void Send(movies::UIMovie& movie, const char* name, UIDataValueRef args)
    {
        movie.Enqueue(new movies::UINamedMessage(SymbolHandle(name), static_cast<UIDataValueRef&&>(args)));
    }
    static UIDataValueRef Strings(std::initializer_list<const char*> texts)
    {
        UIDataValueRef array = UIDataValue::CreateArray(uint32_t(texts.size()));
        for (const char* text : texts)
            UIDataValue::ArrayAppend(array, UIDataValue::CreateString(text));
        return array;
    }
};
}  // namespace

TEST_F(MenuMovieTest, TheNameFieldEditsVerifiesAndRenamesTheParkAndThePadPressesTheFocusedItem)
{
    std::ifstream in(KESTRO_TEST_MENU_MOVIE, std::ios::binary);
    const std::string menu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(menu.empty());
    LoadContent({{"Menu", menu}}, {Definition("Menu")});
    WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
        ui.screenWidth = 1280;
        ui.screenHeight = 720;
        RecordedEvents events;
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Menu"));
        ASSERT_NE(movie, nullptr);
        movie->SetGameEventHandler(&events);
        movie->Open();
        FramesUntil(ui, [&] { return movie->Bridges().Communication() && movie->Bridges().Communication()->ReadyForInvokes(); });
        Send(*movie, "MenuParkName", Strings({"lua.7", "Kestro"}));
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "nameText"), "Kestro");

        // The rides by their entity names, read through the park's names as the menu lists them.
        ASSERT_NE(ui.GameInterface(), nullptr);
        Kestro::UserInterface::UIEntityNameComponentManager names(fStringA("Park"), ui.GameInterface());
        names.SetEntityName(12, fStringW::FromCString("Carousel"));
        names.SetEntityName(40, fStringW::FromCString("Coaster"));
        Send(*movie, "MenuRides", Strings({"entityName-Park.12", "entityName-Park.40"}));
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "ridesText"), "Carousel, Coaster");
        const fArray<fStringA> given = names.NamesGivenToMovies();
        ASSERT_EQ(given.Count(), 2u);
        EXPECT_STREQ(given[0].CStr(), "Menu \"Carousel\"");
        EXPECT_STREQ(given[1].CStr(), "Menu \"Coaster\"");

        // Typing before the field is pressed changes nothing.
        const movies::UIMovie::KeyEvent early[] = {{3, 'x'}};
        movie->ForwardKeyInput(early, 1);
        EXPECT_EQ(RootText(*movie, "nameText"), "Kestro");
        Press(*movie, 640.0f, 328.0f);
        ASSERT_EQ(events.events, (std::vector<std::string>{"Claim Keyboard"}));
        std::vector<movies::UIMovie::KeyEvent> keys(6, movies::UIMovie::KeyEvent{0, 8});
        for (char c : std::string("Fun Parx"))
            keys.push_back({3, uint32_t(uint8_t(c))});
        keys.push_back({0, 8});
        keys.push_back({3, 'k'});
        keys.push_back({1, 16});
        keys.push_back({0, 13});
        movie->ForwardKeyInput(keys.data(), uint32_t(keys.size()));
        EXPECT_EQ(RootText(*movie, "nameText"), "Fun Park");
        EXPECT_EQ(events.events, (std::vector<std::string>{"Claim Keyboard", "Release Keyboard", "Verify String Fun Park0"}));

        // A rejected name goes back to the shown one; a verified one renames the token.
        UIDataValueRef rejected = UIDataValue::CreateArray(1);
        UIDataValue::ArrayAppend(rejected, UIDataValue::CreateString("$GUI_STRING_VERIFICATION_MSG_OFFENSIVE;"));
        Send(*movie, "OnStringVerified", rejected);
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "nameText"), "Kestro");
        events.events.clear();
        Press(*movie, 640.0f, 328.0f);
        std::vector<movies::UIMovie::KeyEvent> again(6, movies::UIMovie::KeyEvent{0, 8});
        for (char c : std::string("Fun Park"))
            again.push_back({3, uint32_t(uint8_t(c))});
        again.push_back({0, 13});
        movie->ForwardKeyInput(again.data(), uint32_t(again.size()));
        UIDataValueRef accepted = UIDataValue::CreateArray(1);
        UIDataValue::ArrayAppend(accepted, UIDataValue::CreateNull());
        Send(*movie, "OnStringVerified", accepted);
        Frame(ui);
        EXPECT_EQ(events.events, (std::vector<std::string>{"Claim Keyboard", "Release Keyboard", "Verify String Fun Park0",
                                                           "Update Lua String lua.70 Fun Park0"}));

        // The pad, from the name field's focus: down reaches Quit, up twice comes back to Resume.
        events.events.clear();
        EXPECT_EQ(RootText(*movie, "focus"), "2");
        for (const char* pad : {"Scaleform_DPadDown", "Scaleform_A", "Scaleform_DPadUp", "Scaleform_DPadUp", "Scaleform_A"})
            Send(*movie, "OnGamepadButtonPressed", Strings({pad}));
        Frame(ui);
        EXPECT_EQ(events.events, (std::vector<std::string>{"MenuButton quit0", "MenuButton resume0"}));
        EXPECT_EQ(RootText(*movie, "focus"), "1");

        // The mouse presses the buttons as well; Escape gives an edit up.
        events.events.clear();
        Press(*movie, 640.0f, 264.0f);
        Press(*movie, 640.0f, 328.0f);
        const movies::UIMovie::KeyEvent escape[] = {{3, 'Q'}, {0, 27}};
        movie->ForwardKeyInput(escape, 2);
        Press(*movie, 640.0f, 392.0f);
        EXPECT_EQ(events.events, (std::vector<std::string>{"MenuButton resume0", "Claim Keyboard", "Release Keyboard",
                                                           "MenuButton quit0"}));
        EXPECT_EQ(RootText(*movie, "nameText"), "Fun Park");
        ui.ReleaseMovie(movie);
    });
}
