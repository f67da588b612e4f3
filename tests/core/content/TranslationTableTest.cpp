// Translation tables: choosing the translation for the language and locale, the text blocks,
// key folding, refused entries, and translated texts hiding archived ones in a context.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/resource/TextResourceType.h"

#include <fstream>
#include <string>

using namespace Resource;

namespace
{
// Exercises translation tables with small XML files written during the tests. A test sets the
// language and locale on a shared source, loads a file into a table, then reads texts back through
// a provider lookup, where a key carries a ":txt" suffix. What comes back is a block of 16-bit
// units with the length in the first one. The last test places the table in a context next to an
// archive overlay and follows references while the table fills, reloads and goes away.
class SwitchableLanguage : public LanguageSource
{
public:
    LanguageId GetLanguageId() const override { return language; }
    LocaleId GetLocaleId() const override { return locale; }
    LanguageId language = 0;
    LocaleId locale = 41;
};

class TranslationTableTest : public ContentFixture
{
protected:
    // The text type is registered before the table is made, and TearDown works in reverse: the
    // table is released while the type is still registered, and the base fixture closes last.
    void SetUp() override
    {
        ContentFixture::SetUp();
        TextResourceType::Register();
        // The table receives the address of the source, so a test can still change language and
        // locale after this point and have the next LoadFile follow them.
        table = new TranslationTable(&language);
    }
    void TearDown() override
    {
        {
            ResourceLockScope lock;
            // A test that has released the table itself sets the pointer to null, which keeps this
            // from releasing it twice. The inner scope drops the resource lock before the type is
            // unregistered.
            if (table)
                Release(table);
        }
        TextResourceType::Unregister();
        ContentFixture::TearDown();
    }
    fStringA Write(const std::string& name, const std::string& xml)
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the caller loads it. Binary mode keeps the bytes as given, which
        // matters for the UTF-8 cases.
        std::ofstream(Native(name), std::ios::binary) << xml;
        return fStringA(name.c_str());
    }
    ResourceEntry* Lookup(ResourceProvider* p, const char* name) { return LookupInProvider(p, fStringA(name), SymbolHash(name)); }
    std::u16string Text(const char* key)
    {
        ResourceEntry* e = Lookup(table, key);
        // A missing key yields a marker text, so a failed lookup shows up as a text mismatch
        // instead of a null dereference.
        if (!e)
            return u"<none>";
        auto* block = static_cast<const uint16_t*>(e->Data());
        // The top bit of the first unit is set and the low 15 bits are the length in UTF-16 units:
        // "Hi" has 0x8002 in front of its two characters. The mask removes the flag before the
        // length is used.
        EXPECT_TRUE(block[0] & 0x8000);
        return std::u16string(reinterpret_cast<const char16_t*>(block + 1), block[0] & 0x7FFF);
    }

    SwitchableLanguage language;
    TranslationTable* table = nullptr;
};

// The France translation stands before the general French one, so taking the first French match
// would give the wrong text for another locale. Language names and keys differ in letter case on
// purpose of the lookup: "french" and "French", "Hello" and "hello" must match alike.
const char* const kThreeTranslations =
    "<localisation>"
    "<translation language=\"french\" locale=\"France\"><entry key=\"Hello\" translation=\"Bonjour la France\"/></translation>"
    "<translation language=\"French\"><entry key=\"hello\" translation=\"Bonjour\"/></translation>"
    "<translation><entry key=\"hello\" translation=\"Hello\"/></translation>"
    "<translation language=\"Klingon\"><entry key=\"hello\" translation=\"nuqneH\"/></translation>"
    "</localisation>";
}  // namespace

TEST_F(TranslationTableTest, TranslationIsChosenByLanguageAndLocaleThenLanguageThenDefault)
{
    const fStringA file = Write("t.xml", kThreeTranslations);
    // Language 3 with locale 12 matches both attributes. With locale 5 only the language matches,
    // so the translation without a locale is taken. Language 0 with locale 12 shows that a locale
    // alone selects nothing: the translation without attributes answers.
    struct Case
    {
        LanguageId language;
        LocaleId locale;
        const char16_t* text;
    } cases[] = {
        {3, 12, u"Bonjour la France"},
        {3, 5, u"Bonjour"},
        {0, 12, u"Hello"},
        {19, 43, u"nuqneH"},  // a language name outside the table matches only the unknown id
    };
    for (const Case& c : cases)
    {
        // A new table for each case keeps a text loaded earlier from answering. The source is
        // changed after construction, so the choice has to be made when the file is loaded.
        TranslationTable t(&language);
        language.language = c.language;
        language.locale = c.locale;
        EXPECT_TRUE(t.LoadFile(file));
        ResourceEntry* e = LookupInProvider(&t, fStringA("hello:txt"), SymbolHash("hello:txt"));
        ASSERT_NE(e, nullptr);
        auto* block = static_cast<const uint16_t*>(e->Data());
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 1), block[0] & 0x7FFF), c.text)
            << c.language << "/" << c.locale;
        // Entries served by a table name the table's own archive face as their archive; the
        // context test below relies on this to tell translated texts from archived ones.
        EXPECT_EQ(e->archive, t.ArchiveFace());
    }
}

// Locale 5 does not match France, yet the French text still beats the default: a matching language
// outranks a translation without attributes even when its locale is wrong.
TEST_F(TranslationTableTest, LocaleSpecificTranslationServesOtherLocalesWithoutAGeneralOne)
{
    const fStringA file = Write("fr.xml", "<localisation>"
                                          "<translation language=\"French\" locale=\"France\">"
                                          "<entry key=\"a\" translation=\"France\"/></translation>"
                                          "<translation><entry key=\"a\" translation=\"Default\"/></translation>"
                                          "</localisation>");
    language.language = 3;
    language.locale = 5;
    EXPECT_TRUE(table->LoadFile(file));
    EXPECT_EQ(Text("a:txt"), u"France");
}

TEST_F(TranslationTableTest, KeysFoldCaseAndTheLaterValueWins)
{
    // Five entries leave two: "Title" and "TITLE" fold into one, "Empty" counts, and the entries
    // lacking a key or a translation attribute are refused without failing the load. The root and
    // entry element names are accepted in other letter cases too.
    EXPECT_TRUE(table->LoadFile(Write("a.xml", "<Localisation><translation>"
                                              "<entry key=\"Title\" translation=\"First\"/>"
                                              "<ENTRY key=\"TITLE\" translation=\"Second\"/>"
                                              "<entry key=\"Empty\" translation=\"\"/>"
                                              "<entry translation=\"no key\"/><entry key=\"nothing\"/>"
                                              "</translation></Localisation>")));
    EXPECT_EQ(table->EntryCount(), 2u);
    EXPECT_EQ(Text("title:txt"), u"Second");
    EXPECT_EQ(Text("TiTlE:txt"), u"Second");
    ResourceEntry* empty = Lookup(table, "empty:txt");
    ASSERT_NE(empty, nullptr);
    // An empty translation is a real entry whose block holds just the flag and a zero length. A
    // refused key, in contrast, has no entry at all.
    EXPECT_EQ(*static_cast<const uint16_t*>(empty->Data()), 0x8000);
    EXPECT_EQ(Lookup(table, "nothing:txt"), nullptr);
    EXPECT_EQ(table->Find(ResourceSymbolText(fStringA("title:lua")), ResourceHash("lua"), 0), nullptr);  // another type
    EXPECT_TRUE(table->EntryCountFace().HasEntries());
}

TEST_F(TranslationTableTest, UnsuitableFilesLeaveTheTableAsItWas)
{
    // Language 2 is not French, which is 3 in the tests above, so the third file offers neither a
    // matching translation nor a default.
    language.language = 2;
    // In order: a wrong root element, no translation, no suitable language, no entry element under
    // the chosen translation, and XML that ends before its elements are closed.
    const char* const files[] = {
        "<other><translation><entry key=\"a\" translation=\"x\"/></translation></other>",
        "<localisation></localisation>",
        "<localisation><translation language=\"French\"><entry key=\"a\" translation=\"x\"/></translation>"
        "</localisation>",
        "<localisation><translation><item key=\"a\" translation=\"x\"/></translation></localisation>",
        "<localisation><translation>",
    };
    // The counter gives every text its own file, bad0.xml to bad4.xml.
    int i = 0;
    for (const char* xml : files)
        EXPECT_FALSE(table->LoadFile(Write("bad" + std::to_string(i++) + ".xml", xml))) << xml;
    EXPECT_FALSE(table->LoadFile(fStringA("missing.xml")));
    EXPECT_EQ(table->EntryCount(), 0u);
    EXPECT_FALSE(table->EntryCountFace().HasEntries());
}

TEST_F(TranslationTableTest, TextsConvertToUtf16AndInvalidUtf8LeavesThemEmpty)
{
    EXPECT_TRUE(table->LoadFile(Write("u.xml", "<localisation><translation>"
                                              "<entry key=\"a\" translation=\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA2\"/>"
                                              "</translation></localisation>")));
    // The last character lies outside the basic plane and becomes a surrogate pair, so ten UTF-8
    // bytes turn into six UTF-16 units.
    EXPECT_EQ(Text("a:txt"), u"\u00E9t\u00E9 \U0001F3A2");

    uint64_t units = 0;
    // One invalid byte empties the whole text; the valid "ab" before it is not kept. A block is
    // still returned, with length zero, and the caller has to free it with MemFree.
    uint16_t* block = MakeTranslationTextBlock("ab\xFF", 3, &units);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0x8000);
    MemFree(block);
}

// A text of exactly the limit is kept and one unit more is refused. Skipping that entry neither
// fails the load nor stops the entries after it.
TEST_F(TranslationTableTest, TranslationTooLongForItsLengthFieldIsSkipped)
{
    const std::string longest(TranslationTable::kMaxTextUnits, 'x');
    const std::string tooLong(TranslationTable::kMaxTextUnits + 1, 'y');
    EXPECT_TRUE(table->LoadFile(Write("long.xml", "<localisation><translation>"
                                                  "<entry key=\"fits\" translation=\"" + longest + "\"/>"
                                                  "<entry key=\"huge\" translation=\"" + tooLong + "\"/>"
                                                  "<entry key=\"after\" translation=\"ok\"/>"
                                                  "</translation></localisation>")));
    EXPECT_EQ(Text("fits:txt").size(), size_t(TranslationTable::kMaxTextUnits));
    EXPECT_EQ(Lookup(table, "huge:txt"), nullptr);
    EXPECT_EQ(Text("after:txt"), u"ok");

    uint64_t units = 0;
    EXPECT_EQ(MakeTranslationTextBlock(tooLong.data(), tooLong.size(), &units), nullptr);
    // The unit count is written even when no block is made, so a caller can tell how long the
    // refused text was.
    EXPECT_EQ(units, uint64_t(TranslationTable::kMaxTextUnits) + 1);
}

TEST_F(TranslationTableTest, EnumerationGivesEveryTextWithItsType)
{
    table->LoadFile(Write("e.xml", "<localisation><translation><entry key=\"One\" translation=\"1\"/>"
                                   "<entry key=\"two\" translation=\"2\"/></translation></localisation>"));
    struct Collect : ResourceEnumerator
    {
        void VisitResource(const char* name, const char* extension, void* data, ResourceTypeDesc* type) override
        {
            // The plus sign stands for two checks at once, the text type and non-null data. Names
            // arrive folded and without a suffix, so "One" is reported as "one/Text+".
            names += std::string(name) + "/" + extension + (type == TextResourceType::Get() && data ? "+" : "-") + ";";
        }
        std::string names;
    } collect;
    table->EnumerateResources(collect, fStringA());
    // Either order passes, because the test does not rely on the order of enumeration.
    EXPECT_TRUE(collect.names == "one/Text+;two/Text+;" || collect.names == "two/Text+;one/Text+;") << collect.names;

    struct Archives : ResourceArchiveVisitor
    {
        void VisitArchive(ResourceArchive* a, void*, void*) override { seen = a; }
        ResourceArchive* seen = nullptr;
    } archives;
    table->VisitArchives(archives, nullptr, nullptr);
    EXPECT_EQ(archives.seen, table->ArchiveFace());
    EXPECT_EQ(table->DepthOf(table), 1u);
    EXPECT_EQ(table->ArchiveFace()->DepthOf(table), 1u);
    // The archive face finds the very same entry as the provider lookup, not a copy of it.
    EXPECT_EQ(table->ArchiveFace()->Find(ResourceSymbolText(fStringA("one:txt")), ResourceHash("txt"), 0), Lookup(table, "one:txt"));
}

TEST_F(TranslationTableTest, TranslationHidesTheArchivedTextAndReloadsKeepResolvedReferences)
{
    MakeDirectory("ovl");
    WriteTestArchive(Native("ovl/texts"), {"greeting:txt", "farewell:txt"});
    ArchiveSource source;
    TestContext game(3);
    auto* stack = new OverlayStack(2, game, &source);
    ResourceManager::Get()->BeginBatch();
    stack->AddOverlay(fStringA("ovl\\texts"), AtBack, 0);
    stack->Apply(true);
    {
        // Both slots change within one batch. The table takes slot 0 and the overlay's context
        // slot 2; the checks below show the table answering first for a name that both hold.
        ResourceBatch batch;
        game->SetSlot(0, table);
        game->SetSlot(2, stack->Context());
    }

    ResourceReference greeting(fStringA("greeting:txt"), game);
    // This name never enters the table, so it serves as the control: its reference must stay with
    // the archive throughout.
    ResourceReference farewell(fStringA("farewell:txt"), game);
    {
        ResourceLockScope lock;
        ResourceReference::Resolve(greeting);
        ResourceReference::Resolve(farewell);
    }
    ASSERT_TRUE(greeting.IsResolved());
    EXPECT_NE(greeting.Entry()->archive, table->ArchiveFace());  // only the archive has it

    ASSERT_TRUE(table->LoadFile(Write("tr.xml", "<localisation><translation>"
                                                "<entry key=\"Greeting\" translation=\"Hi\"/></translation></localisation>")));
    {
        // Resolving again moves the reference from the archive's entry to the table's, since
        // "Greeting" folds to the name it asks for.
        ResourceLockScope lock;
        ResourceReference::Resolve(greeting);
    }
    EXPECT_EQ(greeting.Entry()->archive, table->ArchiveFace());
    EXPECT_EQ(Text("greeting:txt"), u"Hi");
    EXPECT_NE(farewell.Entry()->archive, table->ArchiveFace());

    // The entry's address is kept to show that a reload changes the data behind it. The reference
    // is not resolved again, yet reads "Hey" afterwards.
    ResourceEntry* entry = greeting.Entry();
    ASSERT_TRUE(table->LoadFile(Write("tr2.xml", "<localisation><translation>"
                                                 "<entry key=\"greeting\" translation=\"Hey\"/></translation></localisation>")));
    EXPECT_EQ(greeting.Entry(), entry);  // the same entry reads the new text
    auto* block = static_cast<const uint16_t*>(greeting.Data());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 1), block[0] & 0x7FFF), u"Hey");

    // The table going evicts its references: they fall back to the archive's text.
    {
        ResourceBatch batch;
        // The slot is emptied before the table is released, so the context does not keep a
        // provider that is gone. Setting the pointer to null tells TearDown that nothing is left
        // to release.
        game->SetSlot(0, nullptr);
        Release(table);
        table = nullptr;
    }
    // No Resolve call comes before this check: the reference has already fallen back by the time
    // the batch has closed.
    EXPECT_TRUE(greeting.IsResolved());
    EXPECT_EQ(greeting.Entry()->archive, static_cast<ResourceArchiveHandle*>(stack->Context()->Slot(0))->Archive());
    {
        ResourceBatch batch;
        // The game context must let go of the stack's context before the stack is deleted.
        game->SetSlot(2, nullptr);
    }
    delete stack;
}
