// The movies' on-screen keyboard over a scripted keyboard: shown on the update after the request,
// polled until finished, answered with its result array; closed before it shows, it never shows;
// string verification answers through the verifier's callback with a matching handle only.
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UISoftKeyboard.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
// Stand for two movies by address only. There is no object behind them, so they may be compared
// but not dereferenced.
movies::UIMovie* const kKeyboardMovie = reinterpret_cast<movies::UIMovie*>(0x100);
movies::UIMovie* const kOtherKeyboardMovie = reinterpret_cast<movies::UIMovie*>(0x200);

// A keyboard device driven by the test: Show records what it was given, and Poll reports
// unfinished until the test sets finish, then delivers typed, accept and errorCode.
struct ScriptedKeyboard final : UISoftKeyboardDevice
{
    void Show(uint32_t flags, const char16_t* initial, const char16_t*, const char16_t*, char16_t* result,
              uint32_t resultUnits, uint32_t language) override
    {
        ++shows;
        shownLanguage = language;
        shownFlags = flags;
        shownInitial = initial;
        // The caller keeps ownership of this buffer. Poll writes into it later, so it has to stay
        // alive until the entry has finished.
        buffer = result;
        units = resultUnits;
    }
    bool Poll(bool* accepted, int32_t* error) override
    {
        ++polls;
        // While unfinished, neither the buffer nor the two outputs are touched, so a caller may
        // read them only after a true result.
        if (!finish)
            return false;
        // Used up by one answer, so a later entry does not finish until the test asks for it
        // again.
        finish = false;
        // Writes a terminator after every character and stops one unit short to leave room for it:
        // 100 units hold at most 99 characters. With nothing typed the buffer keeps what it had.
        for (size_t i = 0; i < typed.size() && i + 1 < units; ++i)
            buffer[i] = typed[i], buffer[i + 1] = 0;
        *accepted = accept;
        *error = errorCode;
        return true;
    }
    void Hide() override { ++hides; }

    int shows = 0, polls = 0, hides = 0;
    // The flags start at 99 so that a check for 0 passes only if Show has really stored them.
    uint32_t shownLanguage = 0, shownFlags = 99, units = 0;
    std::u16string shownInitial, typed;
    char16_t* buffer = nullptr;
    bool finish = false, accept = true;
    int32_t errorCode = 0;
};

// Answers later, with handles counting from 7.
struct LaterVerifier final : UITextVerifier
{
    void Verify(const fStringW& text, UITextVerificationCallback* cb, uint64_t* request) override
    {
        *request = ++next;
        callback = cb;
        texts.push_back(fStringA::FromWide(text.CStr()).CStr());
    }
    // One below the first handle, because Verify counts up before it stores: two requests get 7
    // and 8.
    uint64_t next = 6;
    UITextVerificationCallback* callback = nullptr;
    std::vector<std::string> texts;
};

// Flattens an array to text with a space after every element, so an array holding one null reads
// "null " and an empty array reads "". Kinds other than null and bool are read as strings.
std::string Describe(const UIDataValueRef& array)
{
    std::string out;
    for (uint32_t i = 0; i < array->Count(); ++i)
    {
        const UIDataValue* v = array->At(i);
        if (v->GetKind() == UIDataValue::kNull)
            out += "null ";
        else if (v->GetKind() == UIDataValue::kBool)
            out += v->GetBool() ? "true " : "false ";
        else
            out += std::string(v->GetString().CStr()) + " ";
    }
    return out;
}

// Catches each answer where it would go out to a movie, which is why the made-up movie addresses
// are enough for these tests.
class RecordingSoftKeyboard final : public UISoftKeyboard
{
public:
    using UISoftKeyboard::UISoftKeyboard;
    struct Sent
    {
        movies::UIMovie* movie;
        std::string name, array;
    };
    std::vector<Sent> sent;

protected:
    void Send(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef array) override
    {
        // The array is turned into text at once, so a record does not depend on what happens to
        // the array afterwards.
        sent.push_back({movie, name.GetText(), Describe(array)});
    }
};

class SoftKeyboardForMovies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
    }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
    // Builds the argument array of a movie event, with the texts in the order given.
    static UIDataValueRef Texts(std::initializer_list<const char*> texts)
    {
        UIDataValueRef array = UIDataValue::CreateArray(uint32_t(texts.size()));
        for (const char* text : texts)
            UIDataValue::ArrayAppend(array, UIDataValue::CreateString(text));
        return array;
    }
    ScriptedKeyboard keyboard;
};
}  // namespace

TEST_F(SoftKeyboardForMovies, TheKeyboardShowsOnTheNextUpdateAndAnswersItsRequester)
{
    RecordingSoftKeyboard service(nullptr, &keyboard, nullptr, 9);
    // Longer than the service's buffer for the third text, which keeps 499 characters and so has
    // to cut this one.
    const std::string longText(600, 'x');
    service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Open Soft Keyboard"),
                         Texts({"Park name", "Kestro Park", longText.c_str()}));
    EXPECT_EQ(keyboard.shows, 0);
    EXPECT_EQ(std::u16string(service.ThirdText()).size(), 499u) << "cut to its buffer";
    service.Update();
    EXPECT_EQ(keyboard.shows, 1);
    // The second text of the request is what the keyboard starts with.
    EXPECT_EQ(keyboard.shownInitial, u"Kestro Park");
    // Room for 99 characters and the terminator, in line with the LIMIT=99 in the error symbol for
    // too many characters.
    EXPECT_EQ(keyboard.units, 100u);
    EXPECT_EQ(keyboard.shownFlags, 0u);
    EXPECT_EQ(keyboard.shownLanguage, 9u);
    EXPECT_TRUE(service.Shown());

    // A second request while shown only takes over the requester and the texts.
    service.OnMovieEvent(kOtherKeyboardMovie, SymbolHandle("Open Soft Keyboard"), Texts({"a", "b", "c"}));
    // The keyboard is already up, so this Update polls it instead of showing it again; it is not
    // finished yet and nothing is sent.
    service.Update();
    EXPECT_EQ(keyboard.shows, 1);
    EXPECT_TRUE(service.sent.empty());
    keyboard.typed = u"Fun Park";
    keyboard.finish = true;
    service.Update();
    ASSERT_EQ(service.sent.size(), 1u);
    // The answer goes to whoever asked last, not to the movie the keyboard was first shown for.
    EXPECT_EQ(service.sent[0].movie, kOtherKeyboardMovie);
    EXPECT_EQ(service.sent[0].name, "OnKeyboardEntry");
    // The elements are accepted, the text and the error, with null for no error.
    EXPECT_EQ(service.sent[0].array, "true Fun Park null ");
    EXPECT_FALSE(service.Shown());
    EXPECT_EQ(service.Requester(), nullptr);
    service.Update();
    EXPECT_EQ(keyboard.shows, 1) << "idle again";
}

TEST_F(SoftKeyboardForMovies, EntryResultArraysCarryTheErrorsTranslationSymbols)
{
    struct Case
    {
        bool accepted;
        int32_t error;
        const char* array;
    };
    // A refused entry has null for its text even though "Fun" is passed in. Error 0 gives a null
    // third element, 1 and 2 each give a symbol, and an unknown code such as 7 gives no third
    // element, so that array has two.
    const Case cases[] = {{true, 0, "true Fun null "},
                          {false, 0, "false null null "},
                          {false, 1, "false null $GUI_OSK_ERROR_TOO_MANY_CHARACTERS:LIMIT=99; "},
                          {false, 2, "false null $GUI_OSK_ERROR_GENERIC; "},
                          {false, 7, "false null "}};
    for (const Case& c : cases)
        EXPECT_EQ(Describe(UISoftKeyboard::KeyboardEntryArray(c.accepted, u"Fun", c.error)), c.array) << c.error;
    // Indexed by the result. 0 is success and gives a null, 3 and 4 share one message, and 5 is
    // not a known result and gives an empty array.
    const char* const verified[] = {"null ",
                                    "$GUI_STRING_VERIFICATION_MSG_OFFENSIVE; ",
                                    "$GUI_STRING_VERIFICATION_MSG_TOO_LONG; ",
                                    "$GUI_STRING_VERIFICATION_MSG_ERROR; ",
                                    "$GUI_STRING_VERIFICATION_MSG_ERROR; ",
                                    ""};
    for (int32_t result = 0; result <= 5; ++result)
        EXPECT_EQ(Describe(UISoftKeyboard::VerificationArray(result)), verified[result]) << result;
    // Checked apart from the loop because -1 cannot index the table; it too gives an empty array.
    EXPECT_EQ(UISoftKeyboard::VerificationArray(-1)->Count(), 0u);
}

TEST_F(SoftKeyboardForMovies, ClosedBeforeItShowsTheKeyboardNeverShowsAndClosedWhileShownItHides)
{
    RecordingSoftKeyboard service(nullptr, &keyboard, nullptr, 0);
    service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Open Soft Keyboard"), Texts({"a", "b", "c"}));
    // Closing needs no arguments, so a null reference is passed.
    service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Close Soft Keyboard"), UIDataValueRef());
    service.Update();
    EXPECT_EQ(keyboard.shows, 0);
    // Hide is for a keyboard that is up; a request cancelled before its Update never reaches the
    // device.
    EXPECT_EQ(keyboard.hides, 0);

    service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Open Soft Keyboard"), Texts({"a", "b", "c"}));
    service.Update();
    // The movie goes while its keyboard is shown: the keyboard hides and nothing is sent.
    service.ForgetMovie(kKeyboardMovie);
    // An entry is ready to be delivered, so a service that went on polling would send an answer
    // and fail the check below.
    keyboard.finish = true;
    service.Update();
    EXPECT_EQ(keyboard.hides, 1);
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(SoftKeyboardForMovies, VerificationAnswersOnlyTheLastRequestsHandle)
{
    {
        // Without a verifier of its own the service accepts the text, and the answer comes within
        // OnMovieEvent, before any Update.
        RecordingSoftKeyboard service(nullptr, &keyboard, nullptr, 0);
        service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Verify String"), Texts({"Fun Park"}));
        ASSERT_EQ(service.sent.size(), 1u) << "the accepting verifier answers at once";
        EXPECT_EQ(service.sent[0].name, "OnStringVerified");
        EXPECT_EQ(service.sent[0].array, "null ");
    }
    // Declared before the service, so it outlives the service that holds its address.
    LaterVerifier verifier;
    RecordingSoftKeyboard service(nullptr, &keyboard, &verifier, 0);
    service.OnMovieEvent(kKeyboardMovie, SymbolHandle("Verify String"), Texts({"Bad Word"}));
    service.OnMovieEvent(kOtherKeyboardMovie, SymbolHandle("Verify String"), Texts({"Fun Park"}));
    // The second request reaches the verifier without waiting for an answer to the first.
    ASSERT_EQ(verifier.texts.size(), 2u);
    EXPECT_EQ(verifier.texts[1], "Fun Park");
    // Handle 7 belongs to the first request. The second one has replaced it with 8, so this result
    // is given to neither movie.
    verifier.callback->OnStringVerified(7, 1);
    EXPECT_TRUE(service.sent.empty()) << "an earlier request's answer is dropped";
    // The handle matches the latest request, so its movie gets the answer; result 2 is the symbol
    // for a text that is too long.
    verifier.callback->OnStringVerified(8, 2);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].movie, kOtherKeyboardMovie);
    EXPECT_EQ(service.sent[0].array, "$GUI_STRING_VERIFICATION_MSG_TOO_LONG; ");
}
