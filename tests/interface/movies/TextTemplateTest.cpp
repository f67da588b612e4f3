// Text templates and the interface's translator over "Text" resources of the project's archive
// writer: the template grammar and its parse errors, placeholders, the game's strings and
// numbers, and the translator's three rules.
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/movies/TextTemplate.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UITextTranslator.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "tools/kestro_archive/InterfaceRecordWriter.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the text template grammar and the translator built on it, from bracketed source text to
// what a movie's text field shows. The fixture writes eight small text resources to an archive,
// loads it into slot 0 of a resource context, and hands that context and a fake of the game's text
// services to a new translator for every Translate call. The fake logs the strings and numbers it
// is asked for and answers with fixed markers, so a test can compare both the shown text and the
// requests behind it. The log lasts as long as the fixture, so a test that counts requests a
// second time clears it first. The last test goes through a movie's script instead of calling the
// translator directly.
std::u16string TemplateUnits(const fStringW& s) { return std::u16string(s.CStr(), size_t(s.Length())); }

fStringW TemplateText(const char16_t* text) { return fStringW::FromWideCString(text); }

// Records what the templates ask of the game and answers with recognisable text.
class FakeTextServices final : public movies::UIGameInterface
{
public:
    FakeTextServices() : movies::UIGameInterface(nullptr) {}
    void GetStringFor(fStringW& out, uikit::Movie* movie, const char* key, uint32_t a, uint32_t b) override
    {
        // "extras" is added when a or b is not zero, so an exact match with a line that lacks it
        // also proves that both were 0.
        calls.push_back("string " + std::string(key) + (movie == expectedMovie ? " movie" : " other") +
                        (a == 0 && b == 0 ? "" : " extras"));
        out = fStringW::FromCString(("<" + std::string(key) + ">").c_str());
    }
    void LocaliseNumber(fStringW& out, float value, const SymbolHandle& kind, const fStringW& options) override
    {
        // std::to_string gives a float six decimals, so 12.5 is logged as "12.500000". A null kind
        // leaves two blanks in a row.
        std::string text = "number " + std::to_string(value) + " kind " + (kind.IsNull() ? "" : kind.GetText()) +
                           " options ";
        // Each UTF-16 unit is cut to one char, which keeps the options readable as long as they
        // are ASCII.
        for (uint64_t i = 0; i < options.Length(); ++i)
            text.push_back(char(options[i]));
        calls.push_back(text);
        out = fStringW::FromCString("#N#");
    }
    bool MeasureChanged(uikit::TranslateInfo&) override { return true; }
    // Any movie but the expected one is answered with null, which is how a test gets a request
    // logged as "other".
    uikit::Movie* FindInterfaceMovie(uikit::Movie* kitMovie) override { return kitMovie == expectedMovie ? kitMovie : nullptr; }

    // A made-up address that serves as an identity: the fake compares it and does not dereference
    // it.
    uikit::Movie* expectedMovie = reinterpret_cast<uikit::Movie*>(uintptr_t(0x1000));
    std::vector<std::string> calls;
};

class TextTemplateTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        // The symbol table and the text resource type exist before the archive is written and
        // loaded; TearDown undoes these steps in exactly the reverse order.
        ArchiveTest::SetUp();
        SymbolTable::CreateGlobal();
        TextResourceType::Register();
        root = new ResourceContext(1);
        LoadTexts({{"Tag", u"Hello {who}, {n:currency:2}!"},
                   {"Plain", u"No placeholders {here"},
                   {"Fixed", u"Just text."},
                   {"Menu", u"[{a}]"},
                   {"Outer", u"<{inner}>"},
                   {"Inner", u"in {x::fmt}"},
                   {"Open", u"Hello {who"},
                   {"Empty", u"Hello {::}"}});
    }
    void TearDown() override
    {
        // The slot is emptied before the archives are unloaded, so the context does not keep
        // pointing at one that is gone.
        root->SetSlot(0, nullptr);
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        delete root;
        TextResourceType::Unregister();
        SymbolTable::ReleaseGlobal();
        ArchiveTest::TearDown();
    }

    void LoadTexts(const std::vector<std::pair<std::string, std::u16string>>& texts)
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        for (const auto& [name, text] : texts)
            ArchiveWriter::AddText(desc, main, name, text);
        desc.parts.push_back(main);
        Write("texts", desc);
        ResourceArchiveHandle* h = Load("texts");
        // A failed assertion returns from this helper alone, but gtest then skips the test body
        // and still runs TearDown, which copes with an empty handle list.
        ASSERT_NE(h, nullptr);
        handles.push_back(h);
        root->SetSlot(0, h);
    }

    // Runs one text through a translator of its own and expects the translated flag even where the
    // result is empty. A null movie stands for the expected one, so this helper cannot be used to
    // test a missing movie.
    std::u16string Translate(const char16_t* text, uikit::Movie* movie = nullptr)
    {
        movies::UITextTranslator translator(&services, root);
        uikit::TranslateInfo info;
        info.source = TemplateText(text);
        info.movie = movie ? movie : services.expectedMovie;
        translator.Translate(info);
        EXPECT_TRUE(info.flags & uikit::TranslateInfo::kTranslated);
        return TemplateUnits(info.result);
    }

    ResourceContext* root = nullptr;
    std::vector<ResourceArchiveHandle*> handles;
    FakeTextServices services;
};

TEST_F(TextTemplateTest, TranslatorShowsAmpersandTextsTemplatesAndNothingElse)
{
    EXPECT_EQ(Translate(u"&Hello"), u"&Hello");
    EXPECT_EQ(Translate(u"Hello"), u"");
    EXPECT_EQ(Translate(u""), u"");
    EXPECT_EQ(Translate(u"[Tag:who='Ann':n=(12.5)]"), u"Hello Ann, #N#!");
    ASSERT_EQ(services.calls.size(), 1u);
    // "{n:currency:2}" splits into the parameter n, the format name "currency" and the argument
    // "2"; the value 12.5 comes from the template's "(12.5)". The literal 'Ann' asks nothing of
    // the game, hence a single call.
    EXPECT_EQ(services.calls[0], "number 12.500000 kind currency options 2");
    movies::UITextTranslator translator(&services, root);
    EXPECT_EQ(translator.Capabilities(), 2u);
    EXPECT_EQ(translator.WordWrapping(), 0x80u);
    uikit::TranslateInfo info;
    EXPECT_TRUE(translator.HandleWordWrap(info, 0, 0));
    movies::UITextTranslator alone(nullptr, root);
    EXPECT_FALSE(alone.HandleWordWrap(info, 0, 0));
}

// Every malformed template is a parse error naming the text after '[', and none reads past the
// text's end (the cases stop inside names, keys and values).
TEST_F(TextTemplateTest, MalformedTemplatesShowTheParseError)
{
    // Some cases are complete but for their end: "[Tag:who='a'" lacks its closing bracket, and in
    // "[Tag:who=[Inner:x='1']" the one bracket closes the inner template and leaves the outer one
    // open.
    const char16_t* const cases[] = {
        u"[Tag",          u"[Tag:who",      u"[Tag:who=",    u"[Tag:",     u"[:who='a']", u"[Tag:='a']",
        u"[Tag:who='Ann", u"[Tag:who=#key", u"[Tag:n=(3",    u"[Tag:who=x]", u"[Tag;who='a']",
        u"[Tag:who=[Inner", u"[Tag:who='a'", u"[",           u"[Tag:who=[Inner:x='1']",
    };
    // text + 1 skips the '[', so the lone "[" expects "Parse error in ''".
    for (const char16_t* text : cases)
        EXPECT_EQ(Translate(text), u"Parse error in '" + std::u16string(text + 1) + u"'") << std::string(text, text + 1);
    // A template that fails to parse has asked the game for nothing, not even for the key in
    // "[Tag:who=#key".
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(TextTemplateTest, PlaceholdersTakeValuesFormatNamesAndArguments)
{
    // The game's string of the key for the interface movie, asked when the placeholder is met.
    EXPECT_EQ(Translate(u"[Menu:a=#menu.title#]"), u"[<menu.title>]");
    EXPECT_EQ(Translate(u"[Menu:a=#menu.title#]", reinterpret_cast<uikit::Movie*>(uintptr_t(0x2000))),
              u"[<menu.title>]");
    ASSERT_EQ(services.calls.size(), 2u);
    EXPECT_EQ(services.calls[0], "string menu.title movie");
    // The fake knows no interface movie for 0x2000, so the request arrives without the expected
    // movie, yet the text is the same.
    EXPECT_EQ(services.calls[1], "string menu.title other");  // not one of the interface's movies
    services.calls.clear();

    // Leading blanks before a number; "{x::fmt}" drops the empty piece: fmt is the format name.
    EXPECT_EQ(Translate(u"[Outer:inner=[Inner:x=(  3)]]"), u"<in #N#>");
    ASSERT_EQ(services.calls.size(), 1u);
    // The number belongs to the inner template, so its own placeholder supplies the format name.
    // No argument follows "fmt", so the line ends in a blank.
    EXPECT_EQ(services.calls[0], "number 3.000000 kind fmt options ");

    // A repeated key keeps the last value; unused parameters are fine.
    EXPECT_EQ(Translate(u"[Menu:a='x':a='y':b='z']"), u"[y]");
    EXPECT_EQ(Translate(u"[Fixed]"), u"Just text.");
    EXPECT_EQ(Translate(u"[Fixed:a='1']"), u"Just text.");

    // No text resource, an open brace, a missing parameter, an empty placeholder: empty text.
    for (const char16_t* text : {u"[Nowhere:a='1']", u"[Open:who='a']", u"[Tag:n=(1)]", u"[Empty:a='1']",
                                 u"[Plain]", u"[Outer:inner=[Nowhere]]"})
        EXPECT_EQ(Translate(text), u"") << std::string(text + 1, text + 6);

    // Without the game's services strings and numbers give no text; literals still do.
    movies::TextTemplateScope scope;
    // The context alone is enough to find "Tag". Both parameters are present but evaluate to
    // nothing, so the text around them stays, unlike a missing parameter, which empties the whole
    // result.
    scope.context = root;
    fStringW out;
    movies::TextTemplate::Translate(out, TemplateText(u"[Tag:who=#k#:n=(1)]"), scope);
    EXPECT_EQ(TemplateUnits(out), u"Hello , !");
}

TEST_F(TextTemplateTest, ParseReadsTheGrammarAndStopsAfterTheClosingBracket)
{
    // Parse starts behind the opening bracket, so the text has none. The 11 units after the
    // closing bracket, "tail:x='y']", look like more template and must stay unread.
    const fStringW text = TemplateText(u"Outer:inner=[Inner:x=(-2.5e1)]:k=#a.b#:l='it]s']tail:x='y']");
    const char16_t* at = text.CStr();
    // Parse takes the position by reference and leaves it just behind the closing bracket, which
    // the checks on "at" below rely on.
    movies::TextTemplate* t = movies::TextTemplate::Parse(at, text.CStr() + text.Length());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name().GetText(), "Outer");
    EXPECT_EQ(TemplateUnits(fStringW::FromWideBuffer(at, 4)), u"tail");
    EXPECT_EQ(at + 11, text.CStr() + text.Length());
    auto* inner = dynamic_cast<const movies::TextTemplate*>(t->Find(SymbolHandle("inner")));
    ASSERT_NE(inner, nullptr);
    auto* number = dynamic_cast<const movies::TextTemplateNumber*>(inner->Find(SymbolHandle("x")));
    ASSERT_NE(number, nullptr);
    // -2.5e1 is -25, which a float holds exactly, so plain equality is enough.
    EXPECT_EQ(number->Value(), -25.0f);
    auto* key = dynamic_cast<const movies::TextTemplateStringKey*>(t->Find(SymbolHandle("k")));
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->Key().CStr(), "a.b");
    // A literal runs to the next quote, brackets and all.
    auto* literal = dynamic_cast<const movies::TextTemplateLiteral*>(t->Find(SymbolHandle("l")));
    ASSERT_NE(literal, nullptr);
    fStringW shown;
    // A literal needs neither context nor services, so a default scope and a null format will do.
    literal->Evaluate(shown, movies::TextTemplateScope(), SymbolHandle(), nullptr);
    EXPECT_EQ(TemplateUnits(shown), u"it]s");
    // The caller owns what Parse returns. The values found through it are used before this point
    // and not deleted on their own.
    delete t;
}

// A movie's text fields show what the translator gives, UTF-8 both ways; without one the file's
// text shows.
TEST_F(TextTemplateTest, MovieTextFieldsShowTheTranslatedText)
{
    // The "greet" line carries a three-byte and a four-byte UTF-8 sequence. The second becomes a
    // surrogate pair in UTF-16, so the way there and back is tested for both kinds.
    const char text[] = "uimovie 1\n"
                        "text amp 0 0 10 10 \"DejaVu Sans\" 12 FFFFFF &Caf\xC3\xA9\n"
                        "text plain 0 20 10 10 \"DejaVu Sans\" 12 FFFFFF Hello\n"
                        "text greet 0 40 10 10 \"DejaVu Sans\" 12 FFFFFF [Tag:who='\xE2\x82\xAC\xF0\x9F\x8E\xA2':n=(1)]\n";
    const char* reason = nullptr;
    uikit::MovieDef* def =
        uikit::MovieDef::Parse("Texts", reinterpret_cast<const uint8_t*>(text), std::strlen(text), nullptr, &reason);
    ASSERT_NE(def, nullptr) << (reason ? reason : "");
    // Reads a field as a script would, by way of a global. The string is copied while v still
    // lives, and "(none)" stands in for a null pointer, which std::string must not be given.
    auto shown = [](uikit::Movie* movie, const char* field) {
        uikit::Value v;
        const std::string script = std::string("shown = _root.") + field + ".text";
        EXPECT_TRUE(movie->Scripts().Run(script.c_str(), "check"));
        EXPECT_TRUE(movie->Scripts().GetGlobal("shown", &v));
        return std::string(v.GetString() ? v.GetString() : "(none)");
    };
    auto* translator = new movies::UITextTranslator(&services, root);
    uikit::Movie* movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr, translator);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(shown(movie, "amp"), "&Caf\xC3\xA9");
    EXPECT_EQ(shown(movie, "plain"), "");
    EXPECT_EQ(shown(movie, "greet"), "Hello \xE2\x82\xAC\xF0\x9F\x8E\xA2, #N#!");
    movie->Release();
    // The second movie uses the same definition, so seeing "Hello" also shows that translating for
    // the first movie left the definition's text alone.
    movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(shown(movie, "plain"), "Hello");
    movie->Release();
    translator->Release();
    def->Release();
}
}  // namespace
