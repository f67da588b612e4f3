// fXMLReader: builds a document's element tree from text through Expat. Element text is trimmed
// and its white-space runs collapse to one space (CDATA stays verbatim); names and short values
// are interned per reader, so equal strings read through one document share one block.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fXML;
class fXMLNode;
struct XML_ParserStruct;

// One open element while a tree is read.
struct fXMLOpenElement
{
    enum TextState : uint8_t
    {
        NoText,
        InText,
        SpacePending,
    };
    fXMLNode* node;
    TextState state;
    uint64_t textStart;
    uint64_t textEnd;
};

class fXMLReader
{
public:
    // Values of at most this many bytes are interned.
    static constexpr uint64_t kInternLimit = 24;
    // Deeper documents are refused: deleting, copying and writing a tree recurse per level.
    static constexpr uint32_t kMaxDepth = 1024;

    explicit fXMLReader(fXML* document);
    virtual ~fXMLReader();
    fXMLReader(const fXMLReader&) = delete;
    fXMLReader& operator=(const fXMLReader&) = delete;

    // Ends any parse still active and starts a new one; false (inactive) without a parser.
    virtual bool Begin();
    // Feeds text; on failure false, and errorText (when given) becomes the parse message.
    virtual bool Parse(const char* text, uint64_t length, fStringA* errorText, bool final);
    // Frees the parser and empties the open-element stack; the tree built so far stays.
    virtual void End();
    virtual bool IsActive() const { return m_parser != nullptr; }

    uint64_t NameCount() const { return m_names.size; }
    uint64_t ValueCount() const { return m_values.size; }

private:
    // A chained set of interned strings; entries are 16-byte blocks from the reader's pool.
    struct StringSet
    {
        struct Entry
        {
            Entry* next;
            fStringA text;
        };
        Entry** buckets = nullptr;
        uint64_t bucketCount = 0;
        uint64_t size = 0;
    };
    fStringA Intern(StringSet& set, const char* chars, uint64_t length);
    void ClearSet(StringSet& set);
    bool EnsureText(uint64_t bytes);

    static void OnStart(void* user, const char* name, const char** attributes);
    static void OnEnd(void* user, const char* name);
    static void OnCharacters(void* user, const char* text, int length);
    static void OnCdataStart(void* user);
    static void OnCdataEnd(void* user);
    void StartElement(const char* name, const char** attributes);
    void EndElement();
    void Characters(const char* text, uint64_t length);
    void Abort();

    fLockFreePool m_stringPool;
    StringSet m_names;
    StringSet m_values;
    fXML* m_document;
    XML_ParserStruct* m_parser = nullptr;
    fLiteArray<fXMLOpenElement> m_open;
    bool m_inCdata = false;
    bool m_tooDeep = false;
    bool m_outOfMemory = false;
    char* m_text = nullptr;
    uint64_t m_textCapacity = 0;
};
