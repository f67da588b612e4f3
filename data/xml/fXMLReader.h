// fXMLReader: builds a document's element tree from text through Expat. Element text is trimmed
// and its white-space runs collapse to one space (CDATA stays verbatim); names and short values
// are interned per reader, so equal strings read through one document share one block.
// A text given whole in one final Parse has its element lines counted by the reader itself over
// the bytes (CR, LF and CR LF each end a line, as Expat counts them); text given in pieces, or
// in a 16-bit encoding, takes Expat's own line numbers.
#pragma once

#include "kestro/src/core/containers/fArray.h"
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
    // An open-addressed set of interned strings: a slot keeps its string's hash and length (0 for
    // a free slot), so a probe reads the string's block only for a likely match, and growing
    // never rehashes text.
    struct StringSet
    {
        struct Slot
        {
            fStringA text;
            uint32_t hash;
            uint32_t length;
        };
        Slot* slots = nullptr;
        uint64_t mask = 0;
        uint64_t size = 0;
    };
    // Expat hands out attribute names from its own name table, one address per name while the
    // parser lives: a few recent addresses map to their interned strings (checked by content, so
    // an address seen again with other text is only a miss).
    struct AttributeName
    {
        const char* chars = nullptr;
        fStringA name;
    };
    static constexpr uint32_t kAttributeNameCache = 16;

    fStringA Intern(StringSet& set, const char* chars, uint64_t length);
    fStringA AttributeNameOf(const char* chars);
    bool GrowSet(StringSet& set);
    void ClearSet(StringSet& set);
    void ClearAttributeNames();
    bool EnsureText(uint64_t bytes);
    // The line of the current event: counted from the whole text when it came in one piece.
    uint32_t CurrentLine();
    [[gnu::noinline]] uint32_t LineAt(int64_t at);

    static void OnStart(void* user, const char* name, const char** attributes);
    static void OnEnd(void* user, const char* name);
    static void OnCharacters(void* user, const char* text, int length);
    static void OnCdataStart(void* user);
    static void OnCdataEnd(void* user);
    void StartElement(const char* name, const char** attributes);
    void EndElement();
    void Characters(const char* text, uint64_t length);
    void Abort();

    StringSet m_names;
    StringSet m_values;
    fXML* m_document;
    XML_ParserStruct* m_parser = nullptr;
    // The open elements are the first m_depth entries; the array keeps its deepest count.
    fLiteArray<fXMLOpenElement> m_open;
    uint64_t m_depth = 0;
    bool m_inCdata = false;
    bool m_tooDeep = false;
    bool m_outOfMemory = false;
    char* m_text = nullptr;
    uint64_t m_textCapacity = 0;
    AttributeName m_attributeNames[kAttributeNameCache];
    // Line counting over a whole text: the text while it is parsed, the 64-byte block reached,
    // its line ends (one bit each) and the line at its start; m_fedBytes is what this parse was
    // given before.
    const char* m_lineText = nullptr;
    uint64_t m_lineLength = 0;
    uint64_t m_lineBlock = 0;
    uint64_t m_lineMask = 0;
    uint32_t m_line = 1;
    uint64_t m_fedBytes = 0;
};
