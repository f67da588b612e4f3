// Reads arbitrary bytes as a translation file: byte 0 picks the language, byte 1 the locale, the
// rest is the XML text. Whatever was taken must then be found again, and every text block must
// hold exactly the length its header claims. Built with KESTRO_FUZZ_SEED_WRITER it writes the
// seed corpus instead.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
// Stands in for the game's language choice, with ids taken straight from the input. The table is
// given its address, so it is declared before the table and outlives it.
class FuzzLanguage : public LanguageSource
{
public:
    LanguageId GetLanguageId() const override { return language; }
    LocaleId GetLocaleId() const override { return locale; }
    LanguageId language = 0;
    LocaleId locale = 0;
};

// Visits what the table stored. The first 16-bit unit of a block is its header: the top bit must
// be set and the lower 15 bits give the length.
struct CheckBlocks : ResourceEnumerator
{
    void VisitResource(const char* name, const char*, void* data, ResourceTypeDesc*) override
    {
        auto* block = static_cast<const uint16_t*>(data);
        if (!(block[0] & 0x8000) || !name)
            __builtin_trap();
        // The header is unit 0, so a header of 0x8005 makes this read unit 5, the last one
        // claimed. The variable is volatile so that the read is not optimised away.
        volatile uint16_t last = block[block[0] & 0x7FFF];  // inside the block (asan checks)
        (void)last;
        ++count;
    }
    uint64_t count = 0;
};
}  // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both selector bytes must be there; an empty XML text after them is allowed.
    if (size < 2)
        return 0;
    FuzzLanguage language;
    // The remainder keeps the ids within 0 to 20 and 0 to 44, so a byte of 23 picks language 2.
    language.language = data[0] % 21;
    language.locale = data[1] % 45;
    fXML document(true);
    fXMLReader* reader = document.GetReader();
    fStringA error;
    if (!reader->Begin())
        return 0;
    // The result is not looked at: after an error the table is still given the partial tree, or a
    // document without a root.
    reader->Parse(reinterpret_cast<const char*>(data + 2), size - 2, &error, true);
    reader->End();

    Resource::TranslationTable table(&language);
    table.Parse(document);
    table.Parse(document);  // a second file replaces every text it shares with the first
    CheckBlocks check;
    table.EnumerateResources(check, fStringA());
    // Parsing twice must not count a replaced text twice, neither in the enumeration nor in the
    // table's own count.
    if (check.count != table.EntryCount())
        __builtin_trap();
    table.Find(ResourceSymbolText(fStringA("title:txt")), ResourceHash("txt"), 0);
    table.Find(ResourceSymbolText(fStringA("TITLE:lua")), ResourceHash("lua"), 0);
    return 0;
}
#else
namespace
{
using Fill = void (*)(fXMLNode&);

// A null key or text leaves the attribute out, which is a different case from an empty one.
void AddEntry(fXMLNode* translation, const char* key, const char* text)
{
    fXMLNode* entry = nullptr;
    if (!translation->AddChild(fStringA("entry"), &entry))
        return;
    if (key)
        entry->SetAttribute(fStringA("key"), fStringA(key));
    if (text)
        entry->SetAttribute(fStringA("translation"), fStringA(text));
}

fXMLNode* AddTranslation(fXMLNode& root, const char* language, const char* locale)
{
    fXMLNode* t = nullptr;
    root.AddChild(fStringA("translation"), &t);
    if (t && language)
        t->SetAttribute(fStringA("language"), fStringA(language));
    if (t && locale)
        t->SetAttribute(fStringA("locale"), fStringA(locale));
    return t;
}

// Writes the form the fuzz target reads: two selector bytes, then the XML. ToString gives only the
// elements, so the header goes in first and the tree is added behind it.
bool WriteSeed(const std::string& path, uint8_t language, uint8_t locale, Fill fill)
{
    fXML doc;
    doc.GetRoot()->SetName(fStringA("localisation"));
    fill(*doc.GetRoot());
    fStringA text;
    text.AppendCString(fXML::kHeader);
    doc.GetRoot()->ToString(text, 0);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const uint8_t prefix[2] = {language, locale};
    std::fwrite(prefix, 1, 2, file);
    std::fwrite(text.CStr(), 1, text.Length(), file);
    return std::fclose(file) == 0;
}
}  // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // This build has no LLVMFuzzerInitialize, so the memory the documents need is started here.
    FuzzStartEngineMemory();
    const std::string dir = argv[1];
    // One key in three spellings, under language and locale, language alone, and neither. The
    // selectors are below 21 and 45, so the remainder leaves them as they are.
    bool ok = WriteSeed(dir + "/locales", 3, 12, [](fXMLNode& root) {
        AddEntry(AddTranslation(root, "French", "France"), "Title", "Bonjour \xC3\xA0 tous");
        AddEntry(AddTranslation(root, "french", nullptr), "title", "Bonjour");
        AddEntry(AddTranslation(root, nullptr, nullptr), "TITLE", "Hello");
    });
    // Entries at the edges: keys that differ only in case, an empty text, no key and no text. With
    // &= a seed is written even if an earlier one failed.
    ok &= WriteSeed(dir + "/default", 0, 41, [](fXMLNode& root) {
        fXMLNode* t = AddTranslation(root, nullptr, nullptr);
        AddEntry(t, "a", "one");
        AddEntry(t, "A", "replaced");
        AddEntry(t, "empty", "");
        AddEntry(t, nullptr, "no key");
        AddEntry(t, "no text", nullptr);
    });
    // The text ends in a four-byte UTF-8 character, which takes two units in UTF-16.
    ok &= WriteSeed(dir + "/unknown", 19, 43, [](fXMLNode& root) {
        AddEntry(AddTranslation(root, "Klingon", "Qo'noS"), "greeting", "nuqneH \xF0\x9F\x8E\xA2");
    });
    return ok ? 0 : 1;
}
#endif
