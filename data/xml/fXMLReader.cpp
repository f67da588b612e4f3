// Tree building over Expat. The text of all open elements lives in one buffer: a child's text
// starts where its parent's currently ends and is gone once the child closes, so an element's
// text is all of its own character data with white space collapsed across its children.
#include "data/xml/fXMLReader.h"

#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/memory/fMemory.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <new>

namespace
{
constexpr uint64_t kInitialBuckets = 1031;
constexpr size_t kStringPoolChunk = 16384;
constexpr uint64_t kTextGranule = 4096;

uint32_t HashChars(const char* s, uint64_t n)
{
    uint32_t h = 5381;
    for (uint64_t i = 0; i < n; ++i)
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(s[i])));
    return h;
}

bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

fXMLReader::fXMLReader(fXML* document)
    : m_stringPool(&fDefaultParentAllocator(), 16, kStringPoolChunk), m_document(document)
{
    static_assert(sizeof(StringSet::Entry) == 16, "string set entries are 16-byte pool blocks");
    m_open.Reserve(32);
}

fXMLReader::~fXMLReader()
{
    End();
    ClearSet(m_names);
    ClearSet(m_values);
    m_stringPool.ReleaseChunks();
    MemFree(m_text);
}

void fXMLReader::ClearSet(StringSet& set)
{
    for (uint64_t i = 0; i < set.bucketCount; ++i)
        for (StringSet::Entry* e = set.buckets[i]; e;)
        {
            StringSet::Entry* next = e->next;
            e->~Entry();
            m_stringPool.Push(e);
            e = next;
        }
    MemFree(set.buckets);
    set = StringSet();
}

fStringA fXMLReader::Intern(StringSet& set, const char* chars, uint64_t length)
{
    if (length == 0)
        return fStringA();
    if (!set.buckets)
    {
        set.buckets = static_cast<StringSet::Entry**>(MemAllocAligned(16, kInitialBuckets * sizeof(void*)));
        if (!set.buckets)
            return fStringA::FromChars(chars, length);
        std::memset(set.buckets, 0, kInitialBuckets * sizeof(void*));
        set.bucketCount = kInitialBuckets;
    }
    uint32_t hash = HashChars(chars, length);
    StringSet::Entry** link = &set.buckets[hash % set.bucketCount];
    for (; *link; link = &(*link)->next)
    {
        const fStringA& text = (*link)->text;
        if (text.Length() == length && std::memcmp(text.CStr(), chars, length) == 0)
            return text;
    }
    fStringA text = fStringA::FromChars(chars, length);
    void* block = m_stringPool.Alloc();
    if (!block || text.IsEmpty())
    {
        if (block)
            m_stringPool.Push(block);
        return text;
    }
    *link = ::new (block) StringSet::Entry{nullptr, text};
    if (++set.size >= set.bucketCount)
    {
        uint64_t count = fHashDetail::NextBucketCount(set.bucketCount);
        auto** fresh = static_cast<StringSet::Entry**>(MemAllocAligned(16, count * sizeof(void*)));
        if (fresh)
        {
            // Chains keep their relative order: each entry goes to the end of its new chain.
            std::memset(fresh, 0, count * sizeof(void*));
            for (uint64_t i = 0; i < set.bucketCount; ++i)
                for (StringSet::Entry* e = set.buckets[i]; e;)
                {
                    StringSet::Entry* next = e->next;
                    StringSet::Entry** slot = &fresh[HashChars(e->text.CStr(), e->text.Length()) % count];
                    while (*slot)
                        slot = &(*slot)->next;
                    e->next = nullptr;
                    *slot = e;
                    e = next;
                }
            MemFree(set.buckets);
            set.buckets = fresh;
            set.bucketCount = count;
        }
    }
    return text;
}

bool fXMLReader::EnsureText(uint64_t bytes)
{
    if (bytes <= m_textCapacity)
        return true;
    uint64_t minimum = (bytes / kTextGranule + 1) * kTextGranule;
    uint64_t size = m_textCapacity ? m_textCapacity + 1 : minimum;
    while (size < minimum)
        size *= 2;
    auto* fresh = static_cast<char*>(MemAllocAligned(16, size));
    if (!fresh)
        return false;
    if (m_text)
        std::memcpy(fresh, m_text, m_textCapacity);
    MemFree(m_text);
    m_text = fresh;
    m_textCapacity = size - 1;
    return true;
}

bool fXMLReader::Begin()
{
    End();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return false;
    m_parser = parser;
    m_inCdata = false;
    m_tooDeep = false;
    m_outOfMemory = false;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser, &OnCharacters);
    XML_SetCdataSectionHandler(parser, &OnCdataStart, &OnCdataEnd);
    // External entities and external DTD parts are never loaded.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return true;
}

void fXMLReader::End()
{
    if (m_parser)
        XML_ParserFree(m_parser);
    m_parser = nullptr;
    m_open.Resize(0);
    m_inCdata = false;
}

bool fXMLReader::Parse(const char* text, uint64_t length, fStringA* errorText, bool final)
{
    if (!m_parser)
    {
        if (errorText)
            errorText->AssignCString("parsing XML, line 0: no parser");
        return false;
    }
    bool ok = EnsureText(length);
    while (ok)
    {
        // Expat takes int lengths: larger texts go in pieces.
        uint64_t piece = length > uint64_t(INT_MAX) ? uint64_t(1) << 30 : length;
        bool last = piece == length;
        if (XML_Parse(m_parser, text, int(piece), last && final) != XML_STATUS_OK)
            ok = false;
        text += piece;
        length -= piece;
        if (last)
            break;
    }
    if (ok)
        return true;
    if (errorText)
    {
        const char* message = m_tooDeep       ? "elements nested too deeply"
                              : m_outOfMemory ? XML_ErrorString(XML_ERROR_NO_MEMORY)
                                              : XML_ErrorString(XML_GetErrorCode(m_parser));
        String::Printf(*errorText, "parsing XML, line %u: %s", unsigned(XML_GetCurrentLineNumber(m_parser)),
                       message ? message : "unknown error");
    }
    return false;
}

void fXMLReader::Abort()
{
    XML_StopParser(m_parser, XML_FALSE);
}

void fXMLReader::OnStart(void* user, const char* name, const char** attributes)
{
    static_cast<fXMLReader*>(user)->StartElement(name, attributes);
}

void fXMLReader::OnEnd(void* user, const char*) { static_cast<fXMLReader*>(user)->EndElement(); }

void fXMLReader::OnCharacters(void* user, const char* text, int length)
{
    if (length > 0)
        static_cast<fXMLReader*>(user)->Characters(text, uint64_t(length));
}

void fXMLReader::OnCdataStart(void* user) { static_cast<fXMLReader*>(user)->m_inCdata = true; }

void fXMLReader::OnCdataEnd(void* user) { static_cast<fXMLReader*>(user)->m_inCdata = false; }

void fXMLReader::StartElement(const char* name, const char** attributes)
{
    if (m_tooDeep || m_outOfMemory)
        return;
    if (m_open.Count() >= kMaxDepth)
    {
        m_tooDeep = true;
        Abort();
        return;
    }
    fXMLNode* node = nullptr;
    if (!m_document->CreateNode(&node))
    {
        m_outOfMemory = true;
        Abort();
        return;
    }
    node->SetName(Intern(m_names, name, std::strlen(name)));
    node->SetStartLine(int32_t(XML_GetCurrentLineNumber(m_parser)));
    uint32_t pairs = 0;
    while (attributes[2 * pairs])
        ++pairs;
    fXMLAttributeList& list = node->GetAttributes();
    bool ok = list.Reserve(pairs);
    for (uint32_t i = 0; ok && i < pairs; ++i)
    {
        fXMLAttribute* attribute = nullptr;
        ok = list.Add(&attribute);
        if (ok)
        {
            const char* value = attributes[2 * i + 1];
            uint64_t valueLength = std::strlen(value);
            attribute->SetName(Intern(m_names, attributes[2 * i], std::strlen(attributes[2 * i])));
            attribute->SetValue(valueLength <= kInternLimit ? Intern(m_values, value, valueLength)
                                                            : fStringA::FromChars(value, valueLength));
        }
    }
    fXMLOpenElement entry{node, fXMLOpenElement::NoText, 0, 0};
    if (ok && m_open.Count())
    {
        fXMLOpenElement& parent = m_open[m_open.Count() - 1];
        ok = parent.node->GetChildren().PushBack(node);
        node->SetParent(parent.node);
        entry.textStart = entry.textEnd = parent.textEnd;
    }
    else if (ok)
    {
        m_document->SetRoot(node);
    }
    if (!ok)
    {
        fXMLNode::Delete(node);
        m_outOfMemory = true;
        Abort();
        return;
    }
    m_open.PushBack(entry);
    m_document->OnElementBegin(uint32_t(m_open.Count() - 1), node);
}

void fXMLReader::Characters(const char* text, uint64_t length)
{
    if (m_open.Count() == 0 || m_tooDeep || m_outOfMemory)
        return;
    fXMLOpenElement& top = m_open[m_open.Count() - 1];
    if (!EnsureText(top.textEnd + length + 2))
    {
        m_outOfMemory = true;
        Abort();
        return;
    }
    char* out = m_text + top.textEnd;
    if (m_inCdata)
    {
        std::memcpy(out, text, length);
        top.textEnd += length;
        return;
    }
    fXMLOpenElement::TextState state = top.state;
    for (uint64_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (IsXMLSpace(c))
        {
            if (state == fXMLOpenElement::InText)
                state = fXMLOpenElement::SpacePending;
            continue;
        }
        if (state == fXMLOpenElement::SpacePending)
            *out++ = ' ';
        *out++ = c;
        state = fXMLOpenElement::InText;
    }
    top.state = state;
    top.textEnd = uint64_t(out - m_text);
}

void fXMLReader::EndElement()
{
    if (m_open.Count() == 0 || m_tooDeep || m_outOfMemory)
        return;
    fXMLOpenElement& top = m_open[m_open.Count() - 1];
    fXMLNode* node = top.node;
    node->SetEndLine(uint32_t(XML_GetCurrentLineNumber(m_parser)));
    uint64_t n = top.textEnd - top.textStart;
    if (n)
    {
        const char* chars = m_text + top.textStart;
        node->GetText().SetValue(n > kInternLimit ? fStringA::FromChars(chars, n) : Intern(m_values, chars, n));
    }
    m_open.Resize(m_open.Count() - 1);
    m_document->OnElementEnd(uint32_t(m_open.Count()), node);
}
