// Resource::TranslationTable: serves the entries of translation XML files as "Text" resources,
// so that a user can replace texts without rebuilding archives. Placed in front of the content
// overlays, a translated text hides the archived text of the same name. Keys are compared
// ignoring ASCII case; a later file replaces the texts of keys it shares with earlier ones, and
// references already resolved to a replaced entry keep the entry and read the new text.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fXML;

namespace Resource
{
class TranslationTable;

// A stored key owns its text; a lookup key only views the caller's text, so a lookup allocates
// nothing. The text of a stored key lives in its shared string block and never moves.
struct TranslationKey
{
    fStringA owned;
    const char* text = "";
    uint64_t length = 0;

    static TranslationKey View(const char* text);
    static TranslationKey Own(const fStringA& text);
};

// Keys by djb2 with ASCII letters folded; equal ignoring ASCII case over the key and terminator.
struct TranslationKeyTraits
{
    static uint32_t Hash(const TranslationKey& key);
    static bool Equal(const TranslationKey& lookup, const TranslationKey& stored);
};

// Answers whether the table holds any entry.
class TranslationEntryCount
{
public:
    explicit TranslationEntryCount(const TranslationTable* table) : m_table(table) {}
    virtual ~TranslationEntryCount() = default;
    virtual bool HasEntries() const;

private:
    const TranslationTable* m_table;
};

// The owning archive of the table's entries: answers lookups and walks like the table and
// nothing else (it never loads).
class TranslationArchiveFace : public ResourceArchive
{
public:
    explicit TranslationArchiveFace(TranslationTable* table);

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) override;
    uint32_t DepthOf(const ResourceProvider* other) override;
    bool OpenMain(const fStringA&) override { return false; }
    bool OpenPart(uint32_t, const fStringA&) override { return false; }
    bool OpenDebugData() override { return false; }
    ResourceStage* CurrentStage() override { return nullptr; }
    void ActivatePart(uint32_t) override {}
    void DeactivatePart(uint32_t) override {}
    void UnloadPart(uint32_t) override {}
    void FreeDebugData() override {}

private:
    TranslationTable* m_table;
};

class TranslationTable : public ResourceProvider
{
public:
    // A translation's text block holds its length in 15 bits.
    static constexpr uint32_t kMaxTextUnits = 0x7FFF;

    // The source answers the current language and locale when a file is parsed.
    explicit TranslationTable(const LanguageSource* source);
    ~TranslationTable() override;

    // True when a translation was taken from the file; a missing or unsuitable file leaves the
    // table as it was.
    bool LoadFile(const fStringA& path);
    // The same for a document already read.
    bool Parse(const fXML& document);

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    // Find for a key already in symbol form (lower case, without its extension).
    ResourceEntry* FindLowered(const char* lowerSymbol, uint32_t extensionHash) const;
    void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) override;
    uint32_t DepthOf(const ResourceProvider* other) override;
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName) override;
    void VisitArchiveNames(ResourceArchiveNameVisitor& visitor) override {}
    int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return false; }
    bool ReleasePart(const fStringA&) override { return false; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }

    uint64_t EntryCount() const { return m_entries.Size(); }
    TranslationArchiveFace* ArchiveFace() const { return m_face; }
    const TranslationEntryCount& EntryCountFace() const { return m_entryCountFace; }

private:
    void StoreEntry(const fStringA& key, uint16_t* block);

    TranslationArchiveFace* m_face;
    TranslationEntryCount m_entryCountFace;
    fHashMap<TranslationKey, ResourceEntry*, TranslationKeyTraits> m_entries;
    const LanguageSource* m_source;
};

// The text block of a UTF-8 translation: {n | 0x8000, n UTF-16 units}, zero-filled; an empty
// block for invalid UTF-8. Null when the text needs more than kMaxTextUnits units (unitsOut then
// holds the count) or memory ran out. Free with MemFree.
uint16_t* MakeTranslationTextBlock(const char* utf8, uint64_t bytes, uint64_t* unitsOut);
}  // namespace Resource
