// Translation files: choosing the translation for the current language and locale, converting
// its texts to UTF-16 text blocks and serving them as "Text" resources.
#include "kestro/src/core/content/TranslationTable.h"

#include "kestro/src/core/content/ContentLog.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"

#include <unicode/ustring.h>

#include <cstring>
#include <new>

namespace Resource
{
namespace
{
// Turns translation XML into a map from lower-case key to resource entry, each entry holding a
// length-prefixed UTF-16 block. LoadFile reads a document and hands it to Parse, which picks one
// translation element for the current language and locale, converts its texts and passes them to
// StoreEntry. Lookups through the table or its archive face both end in FindLowered on the same
// map. The entries name the face as their archive, so the table releases it after they are gone.
// Storing and destruction run under the resource lock.
constexpr uint64_t kFileBlockBytes = 0x10000;

// Folds ASCII letters only; other bytes must match exactly. The length test comes first, so a mere
// prefix never matches.
bool NameIs(const fStringA& name, const char* expected)
{
    const uint64_t n = std::strlen(expected);
    if (name.Length() != n)
        return false;
    for (uint64_t i = 0; i < n; ++i)
    {
        char a = name[i], b = expected[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// When an attribute is repeated, also in different case, the first one wins.
const fXMLAttribute* FirstAttribute(const fXMLNode* node, const char* name)
{
    for (const fXMLAttribute* a : node->GetAttributes())
        if (NameIs(a->GetName(), name))
            return a;
    return nullptr;
}

bool MatchesLanguage(const fXMLNode* element, LanguageId id)
{
    const fXMLAttribute* a = FirstAttribute(element, "language");
    return a && LanguageIdFromName(a->GetValue().CStr()) == id;
}

bool MatchesLocale(const fXMLNode* element, LocaleId id)
{
    const fXMLAttribute* a = FirstAttribute(element, "locale");
    return a && LocaleIdFromName(a->GetValue().CStr()) == id;
}

// An element with a locale but no language is neither a default nor a language match, so Parse
// never chooses it.
bool IsDefaultTranslation(const fXMLNode* element)
{
    return !FirstAttribute(element, "language") && !FirstAttribute(element, "locale");
}

uint32_t TextExtensionHash()
{
    static const uint32_t hash = ResourceHash("txt");
    return hash;
}
}  // namespace

// text must be non-null and zero-terminated, and must outlive the key, which only points at it.
TranslationKey TranslationKey::View(const char* text)
{
    TranslationKey key;
    key.text = text;
    key.length = std::strlen(text);
    return key;
}

TranslationKey TranslationKey::Own(const fStringA& text)
{
    TranslationKey key;
    key.owned = text;
    // Taken from the key's own string rather than the argument, so the pointer stays good after
    // the caller's string is gone.
    key.text = key.owned.CStr();
    key.length = key.owned.Length();
    return key;
}

uint32_t TranslationKeyTraits::Hash(const TranslationKey& key) { return ResourceHash(key.text, key.length); }

bool TranslationKeyTraits::Equal(const TranslationKey& lookup, const TranslationKey& stored)
{
    // The terminator is compared too, which is what rejects a longer stored key: for lookup "abc"
    // and stored "abcd", index 3 compares the terminator with 'd'.
    const uint64_t n = lookup.length + 1;
    // A shorter stored key is refused here, which also keeps the comparisons below from reading
    // past its terminator.
    if (stored.length + 1 < n)
        return false;
    const char* a = lookup.text;
    const char* b = stored.text;
    // Keys are stored lower-case and looked up lower-case: equal bytes settle it at once.
    if (std::memcmp(a, b, n) == 0)
        return true;
    for (uint64_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

uint16_t* MakeTranslationTextBlock(const char* utf8, uint64_t bytes, uint64_t* unitsOut)
{
    *unitsOut = 0;
    // ICU takes lengths as int32_t. The unit count stays 0 here, so the caller logs no length
    // warning.
    if (bytes > uint64_t(INT32_MAX))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // A sizing pass: with no destination, ICU reports the units needed and sets
    // U_BUFFER_OVERFLOW_ERROR, which is therefore the expected result and not a failure.
    u_strFromUTF8(nullptr, 0, &units, utf8, int32_t(bytes), &status);
    // Invalid UTF-8 leaves the text empty.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        units = 0;
    *unitsOut = uint64_t(units);
    // The count has already been handed out, which lets the caller tell a text that is too long
    // from failed memory.
    if (uint64_t(units) > TranslationTable::kMaxTextUnits)
        return nullptr;
    // Two bytes of header and two per unit, with no terminator: "Hi" takes 6 bytes and starts with
    // 0x8002. A character outside the basic plane counts as two units.
    const uint64_t size = 2 + 2 * uint64_t(units);
    auto* block = static_cast<uint16_t*>(MemAllocAligned(16, size));
    if (!block)
        return nullptr;
    std::memset(block, 0, size);
    block[0] = uint16_t(units | 0x8000);
    if (units > 0)
    {
        status = U_ZERO_ERROR;
        int32_t written = 0;
        // The buffer has room for exactly the units, so ICU leaves out the terminator and reports
        // that as a warning, which U_FAILURE does not count.
        u_strFromUTF8(reinterpret_cast<UChar*>(block + 1), units, &written, utf8, int32_t(bytes), &status);
        if (U_FAILURE(status))
        {
            std::memset(block + 1, 0, 2 * uint64_t(units));
            block[0] = 0x8000;
        }
    }
    return block;
}

bool TranslationEntryCount::HasEntries() const { return m_table->EntryCount() != 0; }

TranslationArchiveFace::TranslationArchiveFace(TranslationTable* table)
    : ResourceArchive(nullptr, fStringA("translations"), nullptr, nullptr), m_table(table)
{
    // There is nothing to load, so the face is in its loaded state from the start.
    SetState(kLoaded);
}

ResourceEntry* TranslationArchiveFace::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    return m_table->Find(symbol, extensionHash, symbolHash);
}

void TranslationArchiveFace::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    visitor.VisitArchive(this, a, b);
}

uint32_t TranslationArchiveFace::DepthOf(const ResourceProvider* other) { return m_table->DepthOf(other); }

// Both faces receive this before the map is constructed; they may store the pointer here but not
// use it.
TranslationTable::TranslationTable(const LanguageSource* source)
    : m_face(new (std::nothrow) TranslationArchiveFace(this)), m_entryCountFace(this), m_source(source)
{
}

TranslationTable::~TranslationTable()
{
    ResourceLockScope lock;
    // The entries become unfindable before their references are re-resolved, so none can
    // find its way back to an entry about to be freed.
    fArray<ResourceEntry*> entries;
    // Collected first, since clearing the map drops the only list of the entries.
    for (auto& node : m_entries)
        entries.PushBack(node.value);
    m_entries.Clear();
    for (ResourceEntry* e : entries)
    {
        // References let go of the entry before its text and the entry itself are freed.
        ResourceReference::EvictReferences(e);
        MemFree(e->Data());
        delete e;
    }
    DetachReferences();
    if (m_face)
        m_face->Release();
}

bool TranslationTable::LoadFile(const fStringA& path)
{
    fFile file(path, FileOpenRead, kFileBlockBytes);
    if (!file.Open())
        return false;
    bool result = false;
    {
        // The inner scope destroys the document before the file is closed.
        fXML document;
        if (document.Load(&file))
            result = Parse(document);
    }
    file.Close();
    return result;
}

bool TranslationTable::Parse(const fXML& document)
{
    const fXMLNode* root = document.GetRoot();
    if (!root || !NameIs(root->GetName(), "localisation"))
        return false;
    const LanguageId language = m_source ? m_source->GetLanguageId() : kLanguageIdUnknown;
    const LocaleId locale = m_source ? m_source->GetLocaleId() : kLocaleIdUnknown;

    const fXMLNode* byLanguageAndLocale = nullptr;
    const fXMLNode* byLanguageOnly = nullptr;  // the language's general translation
    const fXMLNode* byLanguage = nullptr;      // the language's translation for another locale
    const fXMLNode* byDefault = nullptr;
    bool anyTranslation = false;
    // A single pass keeps the first candidate of each rank. Say the language is L in locale Y and
    // the children are L for locale X, plain L, and a default: byLanguage is the first,
    // byLanguageOnly the second, and the second is chosen.
    for (const fXMLNode* child : root->GetChildren())
    {
        if (!NameIs(child->GetName(), "translation"))
            continue;
        anyTranslation = true;
        const bool languageMatches = MatchesLanguage(child, language);
        if (!byLanguageAndLocale && languageMatches && MatchesLocale(child, locale))
            byLanguageAndLocale = child;
        if (!byLanguageOnly && languageMatches && !FirstAttribute(child, "locale"))
            byLanguageOnly = child;
        if (!byLanguage && languageMatches)
            byLanguage = child;
        if (!byDefault && IsDefaultTranslation(child))
            byDefault = child;
    }
    if (!anyTranslation)
        return false;
    // A player of the language in another locale gets its general translation when there is one
    // rather than the first locale-specific one.
    const fXMLNode* chosen = byLanguageAndLocale ? byLanguageAndLocale
                             : byLanguageOnly    ? byLanguageOnly
                             : byLanguage        ? byLanguage
                                                 : byDefault;
    if (!chosen)
        return false;

    bool anyEntry = false;
    // Only the chosen element is read; keys it lacks are not filled in from the default
    // translation.
    for (const fXMLNode* entry : chosen->GetChildren())
    {
        if (!NameIs(entry->GetName(), "entry"))
            continue;
        // Set before the attributes are checked, so the result says that entry elements exist,
        // even if all of them are skipped.
        anyEntry = true;
        const fXMLAttribute* key = FirstAttribute(entry, "key");
        const fXMLAttribute* text = FirstAttribute(entry, "translation");
        if (!key || !text)
            continue;
        const fStringA lowerKey = key->GetValue().ToLower();
        uint64_t units = 0;
        uint16_t* block = MakeTranslationTextBlock(text->GetValue().CStr(), text->GetValue().Length(), &units);
        if (!block)
        {
            if (units > kMaxTextUnits)
                fLogContentWarn("Translation \"%s\" skipped: %llu UTF-16 units, at most %u fit", lowerKey.CStr(),
                                static_cast<unsigned long long>(units), kMaxTextUnits);
            continue;
        }
        // If a key occurs twice, the later text replaces the earlier one.
        StoreEntry(lowerKey, block);
    }
    return anyEntry;
}

// Takes over block on every path: it ends up in an entry or is freed here. Callers must not touch
// it afterwards.
void TranslationTable::StoreEntry(const fStringA& key, uint16_t* block)
{
    ResourceLockScope lock;
    if (ResourceEntry** found = m_entries.Find(TranslationKey::View(key.CStr())))
    {
        ResourceEntry* e = *found;
        MemFree(e->Data());
        // The entry object stays, so pointers to it remain valid while pointers to the old text do
        // not. Blocks are 16-byte aligned, which leaves the two low bits of data free for the bits
        // carried over here.
        e->data = reinterpret_cast<uint64_t>(block) | (e->data & 3);
        return;
    }
    ResourceEntry* e = new (std::nothrow) ResourceEntry();
    if (!e)
    {
        MemFree(block);
        return;
    }
    e->archive = m_face;
    e->data = reinterpret_cast<uint64_t>(block);
    e->firstReference = nullptr;
    // A failed insert leaves both objects outside the map, so they are freed here.
    if (!m_entries.Insert(TranslationKey::Own(key), e).node)
    {
        delete e;
        MemFree(block);
    }
}

// symbolHash is not used; the map hashes the lowered key itself.
ResourceEntry* TranslationTable::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    if (extensionHash != TextExtensionHash())
        return nullptr;
    // Must live until the lookup returns, because the lookup key only views its text.
    const ResourceLowerSymbol lowered(symbol);
    return FindLowered(lowered.Text(), extensionHash);
}

ResourceEntry* TranslationTable::FindLowered(const char* lowerSymbol, uint32_t extensionHash) const
{
    if (!lowerSymbol || extensionHash != TextExtensionHash())
        return nullptr;
    ResourceEntry* const* found = m_entries.Find(TranslationKey::View(lowerSymbol));
    return found ? *found : nullptr;
}

void TranslationTable::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    if (m_face)
        visitor.VisitArchive(m_face, a, b);
}

// The face's archive stands for this table in the engine's provider graph, so a lookup of depth
// reaches it through the table itself.
uint32_t TranslationTable::DepthOf(const ResourceProvider* other) { return other == this ? 1 : 0; }

// partName is ignored. keepGoing is read before each visit, so a visitor can stop the walk from
// inside VisitResource. Names are passed in their stored lower-case form, in the map's order.
void TranslationTable::EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName)
{
    for (auto& node : m_entries)
    {
        if (!visitor.keepGoing)
            return;
        visitor.VisitResource(node.key.text, "Text", node.value->Data(), TextResourceType::Get());
    }
}
}  // namespace Resource
