// The "lua" texts movies show: numbering, shortening, escaping, the font change across languages
// ("OtherFonts"), texts written back by "Update Lua String", records that outlive their token
// while a movie shows them, and the token's script methods.
#include "../../script/host/LuaManagerFixture.h"
#include "data/save/UIStringToken.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/UIStringTokenService.h"

#include <memory>
#include <string>

using namespace Kestro::UserInterface;

namespace
{
constexpr uint32_t kInterfaceLanguage = 1;
constexpr uint32_t kOtherLanguage = 7;

// "OtherFonts": "$Body" has a replacement for language 7 only.
const UILanguageFontPair kBodyPairs[] = {{7, {}, "$BodyJapanese"}};
// These tables refer to one another and the service is given kOtherFonts by address, so all of
// them have to outlive it.
const UILanguageFontEntry kFontEntries[] = {{"$Body", kBodyPairs, 1, 0}};
const UILanguageFontData kOtherFonts = {kFontEntries, 1, 0};

// CStr() may be null for a string without text, and a std::u16string must not be built from a null
// pointer, so an empty literal takes its place.
std::u16string U(const fStringW& s)
{
    return std::u16string(s.CStr() ? s.CStr() : u"", s.Length());
}

class StringTokens : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        ASSERT_TRUE(UIDataValue::CreatePool());
        service = std::make_unique<UIStringTokenService>(nullptr, table, kInterfaceLanguage, &kOtherFonts);
    }
    void TearDown() override
    {
        // The service goes first, while the table it works on and the script state of the base
        // fixture still exist.
        service.reset();
        LuaManagerTest::TearDown();
    }
    fStringW Text(const void* listener, uint64_t number, const char* font, uint32_t max, bool raw)
    {
        fStringW out;
        // GetText takes the number without its prefix: for 17 the key is "lua.17", and skipping
        // four characters leaves "17". The key's text only has to last until this call returns.
        service->GetText(out, listener, UIStringTokenService::KeyOf(number).CStr() + 4, font, max, raw);
        return out;
    }
    UIStringTokenTable table;
    std::unique_ptr<UIStringTokenService> service;
    const int movie = 0;
};
}  // namespace

TEST_F(StringTokens, TextsAreShortenedEscapedAndChangeFontOnlyAcrossLanguages)
{
    auto* plain = new UIStringToken(&table, fStringW::FromCString("abcdef"), kInterfaceLanguage);
    EXPECT_EQ(plain->GetId(), 1u) << "the first token is lua.1";
    EXPECT_EQ(UIStringTokenService::KeyOf(1), fStringA("lua.1"));
    // Leading blanks are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(UIStringTokenService::NumberOf(" \t17x"), 17u);
    EXPECT_EQ(U(Text(&movie, 1, nullptr, 6, false)), u"abcdef") << "exactly the maximum";
    // One character less than the maximum is kept before the dots: with 5, "abcd" and "..." make
    // seven characters. A maximum of 0, as used below, means no limit.
    EXPECT_EQ(U(Text(&movie, 1, nullptr, 5, false)), u"abcd...");
    EXPECT_EQ(U(Text(&movie, 1, "$Body", 0, false)), u"abcdef") << "same language: no font change";

    auto* marks = new UIStringToken(&table, fStringW::FromCString("&<>$"), kOtherLanguage);
    // The dollar sign is escaped too; the raw form in the next check leaves all four characters
    // alone.
    EXPECT_EQ(U(Text(&movie, 2, nullptr, 0, false)), u"&amp;&lt;&gt;&#36;");
    EXPECT_EQ(U(Text(&movie, 2, nullptr, 0, true)), u"&<>$");
    // Language 7 differs from the interface language and "$Body" has a replacement for it, so the
    // text is wrapped. Only the text is escaped, not the font tag around it.
    EXPECT_EQ(U(Text(&movie, 2, "$Body", 0, false)), u"<font face=\"$BodyJapanese\">&amp;&lt;&gt;&#36;</font>");
    EXPECT_EQ(U(Text(&movie, 2, "$Title", 0, false)), u"&amp;&lt;&gt;&#36;") << "no entry for the font";
    EXPECT_TRUE(Text(&movie, 99, nullptr, 0, false).IsEmpty());
    EXPECT_EQ(table.Count(), 2u) << "an unknown number makes no record";

    // Written back by a movie: the text takes the interface language, so no font change.
    UIDataValueRef args = UIDataValue::CreateArray(2);
    // A movie sends the whole key, prefix included, followed by the new text.
    UIDataValue::ArrayAppend(args, UIDataValue::CreateString("lua.2"));
    UIDataValue::ArrayAppend(args, UIDataValue::CreateString("typed"));
    service->OnMovieEvent(nullptr, SymbolHandle(UIStringTokenService::kUpdateEvent), args);
    EXPECT_EQ(U(Text(&movie, 2, "$Body", 0, false)), u"typed");
    EXPECT_EQ(marks->GetParameter(), kInterfaceLanguage);

    // The record outlives its token while the movie shows it.
    plain->AddRef();
    // A new token starts without a reference, so one AddRef and Release destroy it. Record 1 stays
    // because the movie that read it is still listed as a listener.
    plain->Release();
    EXPECT_EQ(table.Count(), 2u);
    // Record 1 now has neither token nor listener and goes; record 2 is still held by its token.
    service->RemoveListenerEverywhere(&movie);
    EXPECT_EQ(table.Count(), 1u);
    marks->AddRef();
    // The movie no longer listens to record 2, so it goes together with its token.
    marks->Release();
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(StringTokens, NumbersSkipThoseInUseAfterAWrap)
{
    // Numbering goes on from the last number given: a gets the largest one, the count wraps to 0,
    // which is skipped, and b and c get 1 and 2.
    table.SetLastId(UINT64_MAX - 1);
    auto* a = new UIStringToken(&table, fStringW::FromCString("a"), 0);
    auto* b = new UIStringToken(&table, fStringW::FromCString("b"), 0);
    auto* c = new UIStringToken(&table, fStringW::FromCString("c"), 0);
    EXPECT_EQ(a->GetId(), UINT64_MAX);
    EXPECT_EQ(b->GetId(), 1u) << "0 is never a number";
    // Starting over from 0 makes d try 1 and 2, which b and c still hold, before it finds 3.
    table.SetLastId(0);
    auto* d = new UIStringToken(&table, fStringW::FromCString("d"), 0);
    EXPECT_EQ(c->GetId(), 2u);
    EXPECT_EQ(d->GetId(), 3u) << "1 and 2 are in use";
    for (UIStringToken* t : {a, b, c, d})
    {
        t->AddRef();
        t->Release();
    }
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(StringTokens, ScriptsReadTheKeyCompareTextsAndCopyTokens)
{
    auto* apple = new UIStringToken(&table, fStringW::FromCString("apple"), kOtherLanguage);
    auto* pear = new UIStringToken(&table, fStringW::FromCString("pear"), kInterfaceLanguage);
    // Same text as apple but another language, to show that the order depends on the text alone:
    // neither is less than the other.
    auto* same = new UIStringToken(&table, fStringW::FromCString("apple"), kInterfaceLanguage);
    LuaScript::PushObject(L, apple);
    Kestro::Lua::lua_setglobal(L, "apple");
    LuaScript::PushObject(L, pear);
    Kestro::Lua::lua_setglobal(L, "pear");
    LuaScript::PushObject(L, same);
    Kestro::Lua::lua_setglobal(L, "same");
    // Comparing with something that is not a token gives false rather than an error, and
    // SetFrom(nil) leaves the text copied from pear in place.
    ASSERT_EQ(Run("assert(apple:ToString() == 'lua.1' and pear:ToString() == 'lua.2')\n"
                  "assert(apple < pear and not (pear < apple))\n"
                  "assert(not (apple < same) and not (same < apple), 'equal texts')\n"
                  "assert(not apple.__lt(apple, 5))\n"
                  "same:SetFrom(pear); same:SetFrom(nil)\n"
                  "assert(not (same < pear) and not (pear < same))\n"
                  "assert(same:GetText() == 'pear')"),
              "");
    EXPECT_EQ(same->GetParameter(), kInterfaceLanguage);
    // A text another holder sets (a movie's "Update Lua String") is what the script reads next.
    pear->SetText(fStringW::FromCString("Fun Park"), kInterfaceLanguage);
    ASSERT_EQ(Run("assert(pear:GetText() == 'Fun Park', pear:GetText())"), "");
    // The script held the last references. Clearing the globals and collecting destroys the
    // tokens, so the C++ pointers must not be used after this line.
    ASSERT_EQ(Run("apple = nil; pear = nil; same = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(table.Count(), 0u);
}
