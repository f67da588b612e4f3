// Tree building over Expat. The text of all open elements lives in one buffer: a child's text
// starts where its parent's currently ends and is gone once the child closes, so an element's
// text is all of its own character data with white space collapsed across its children.
#include "data/xml/fXMLReader.h"

#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemoryPoison.h"

#include <emmintrin.h>
#include <expat.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace
{
constexpr uint64_t kInitialSlots = 1024;
constexpr uint64_t kTextGranule = 4096;
// Bytes past a piece of text that its checks may read in the text buffer.
constexpr uint64_t kTextSlack = 16;

uint64_t Load64(const char* s)
{
    uint64_t w;
    std::memcpy(&w, s, 8);
    return w;
}

uint32_t Load32(const char* s)
{
    uint32_t w;
    std::memcpy(&w, s, 4);
    return w;
}

// The last 1 to 8 bytes of a string as one word, read without touching a byte past them: two
// overlapping words cover 4 to 8 bytes, and three single bytes cover 1 to 3. For one length the
// word differs whenever the bytes differ.
[[gnu::always_inline]] inline uint64_t TailWord(const char* s, uint64_t n)
{
    if (n >= 8)
        return Load64(s + n - 8);
    if (n >= 4)
        return uint64_t(Load32(s)) | uint64_t(Load32(s + n - 4)) << 32;
    return uint64_t(static_cast<unsigned char>(s[0])) | uint64_t(static_cast<unsigned char>(s[n >> 1])) << 8 |
           uint64_t(static_cast<unsigned char>(s[n - 1])) << 16;
}

// Eight bytes a step, the tail as one word. n > 0.
uint32_t HashChars(const char* s, uint64_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    uint64_t left = n;
    for (; left > 8; s += 8, left -= 8)
    {
        h = (h ^ Load64(s)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    h = (h ^ TailWord(s, left)) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return uint32_t(h ^ (h >> 32));
}

// Equal bytes of two strings of length n > 0, in words as the hash reads them.
bool SameChars(const char* a, const char* b, uint64_t n)
{
    for (; n > 8; a += 8, b += 8, n -= 8)
        if (Load64(a) != Load64(b))
            return false;
    return TailWord(a, n) == TailWord(b, n);
}

// Sixteen bytes from p, of which the first min(left, 16) are the text's. A short tail is read
// in place when its sixteen bytes lie in one page, where a read past the text cannot fault (the
// bytes past it are masked off by the caller); else, or under valgrind, it is gathered into a
// local block.
KESTRO_NO_ASAN __m128i LoadPiece(const char* p, uint64_t left)
{
#ifndef KESTRO_VALGRIND_ENABLED
    if (left >= 16 || (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16)
#else
    if (left >= 16)
#endif
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    alignas(16) char tail[16] = {};
    std::memcpy(tail, p, left);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

// strlen for the short names of elements: one sixteen-byte look where it cannot leave the page.
KESTRO_NO_ASAN uint64_t NameLength(const char* name)
{
#ifndef KESTRO_VALGRIND_ENABLED
    if ((reinterpret_cast<uintptr_t>(name) & 4095) <= 4096 - 16)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
        const unsigned ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
        if (ends)
            return uint64_t(__builtin_ctz(ends));
    }
#endif
    return std::strlen(name);
}

bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the run of bytes above ' ' that starts at i: sixteen bytes a step while they lie
// inside the text.
uint64_t WordEnd(const char* text, uint64_t i, uint64_t length)
{
    const __m128i above = _mm_set1_epi8(' ' + 1);
    for (; i + 16 <= length; i += 16)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Bytes at or below ' ' (unsigned): max(byte, '!') differs from the byte.
        const unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, above), chunk))) ^ 0xFFFFu;
        if (spaces)
            return i + uint64_t(__builtin_ctz(spaces));
    }
    while (i < length && static_cast<unsigned char>(text[i]) > ' ')
        ++i;
    return i;
}

uint32_t BitCount(uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((v * 0x0101010101010101ull) >> 56);
}

// One bit per line end among the 64 bytes at from (fewer at the text's end): each CR, and each
// LF that does not follow a CR. Sixteen bytes a step, each compared with its predecessor loaded
// one byte earlier.
uint64_t LineEndMask(const char* text, uint64_t length, uint64_t from)
{
    uint64_t mask = 0;
    uint64_t i = 0;
    if (from > 0 && from + 64 <= length)
    {
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        for (; i < 64; i += 16)
        {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + i - 1));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(here, cr),
                                              _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(ends))) << i;
        }
        return mask;
    }
    for (; i < 64 && from + i < length; ++i)
    {
        const char c = text[from + i];
        const bool afterCr = from + i > 0 && text[from + i - 1] == '\r';
        if (c == '\r' || (c == '\n' && !afterCr))
            mask |= uint64_t(1) << i;
    }
    return mask;
}

// UTF-16 text starts with a byte order mark or has a zero byte in its first two; every other
// encoding Expat reads without a handler keeps CR and LF as single bytes.
bool HasByteLineEnds(const char* text, uint64_t length)
{
    if (length < 2)
        return true;
    const auto b0 = static_cast<unsigned char>(text[0]), b1 = static_cast<unsigned char>(text[1]);
    return b0 != 0 && b1 != 0 && !(b0 == 0xFE && b1 == 0xFF) && !(b0 == 0xFF && b1 == 0xFE);
}
} // namespace

fXMLReader::fXMLReader(fXML* document) : m_document(document)
{
    m_open.Reserve(32);
}

fXMLReader::~fXMLReader()
{
    End();
    ClearSet(m_names);
    ClearSet(m_values);
    MemFree(m_text);
}

void fXMLReader::ClearSet(StringSet& set)
{
    if (set.slots)
        for (uint64_t i = 0; i <= set.mask; ++i)
            set.slots[i].~Slot();
    MemFree(set.slots);
    set = StringSet();
}

void fXMLReader::ClearAttributeNames()
{
    for (AttributeName& entry : m_attributeNames)
    {
        entry.chars = nullptr;
        entry.name.Release();
    }
}

bool fXMLReader::GrowSet(StringSet& set)
{
    const uint64_t count = set.slots ? (set.mask + 1) * 2 : kInitialSlots;
    auto* fresh = static_cast<StringSet::Slot*>(MemAllocAligned(16, count * sizeof(StringSet::Slot)));
    if (!fresh)
        return false;
    for (uint64_t i = 0; i < count; ++i)
        ::new (&fresh[i]) StringSet::Slot{fStringA(), 0, 0};
    const uint64_t mask = count - 1;
    if (set.slots)
    {
        for (uint64_t i = 0; i <= set.mask; ++i)
        {
            StringSet::Slot& old = set.slots[i];
            if (old.length == 0)
                continue;
            uint64_t at = old.hash & mask;
            while (fresh[at].length != 0)
                at = (at + 1) & mask;
            fresh[at].text = std::move(old.text);
            fresh[at].hash = old.hash;
            fresh[at].length = old.length;
        }
        for (uint64_t i = 0; i <= set.mask; ++i)
            set.slots[i].~Slot();
        MemFree(set.slots);
    }
    set.slots = fresh;
    set.mask = mask;
    return true;
}

fStringA fXMLReader::Intern(StringSet& set, const char* chars, uint64_t length)
{
    if (length == 0)
        return fStringA();
    // Kept at most half full; a set that cannot grow hands out uninterned copies.
    if ((set.size + 1) * 2 > (set.slots ? set.mask + 1 : 0) && !GrowSet(set))
        return fStringA::FromChars(chars, length);
    const uint32_t hash = HashChars(chars, length);
    for (uint64_t at = hash & set.mask;; at = (at + 1) & set.mask)
    {
        StringSet::Slot& slot = set.slots[at];
        if (slot.length == 0)
        {
            fStringA text = fStringA::FromChars(chars, length);
            if (!text.IsEmpty())
            {
                slot.text = text;
                slot.hash = hash;
                slot.length = uint32_t(length);
                ++set.size;
            }
            return text;
        }
        if (slot.hash == hash && slot.length == length && SameChars(slot.text.CStr(), chars, length))
            return slot.text;
    }
}

fStringA fXMLReader::AttributeNameOf(const char* chars)
{
    AttributeName& entry = m_attributeNames[(reinterpret_cast<uintptr_t>(chars) >> 3) % kAttributeNameCache];
    if (entry.chars == chars && std::strcmp(entry.name.CStr(), chars) == 0)
        return entry.name;
    fStringA name = Intern(m_names, chars, std::strlen(chars));
    entry.chars = name.IsEmpty() ? nullptr : chars;
    entry.name = name;
    return name;
}

uint32_t fXMLReader::LineAt(int64_t at)
{
    if (at >= 0 && uint64_t(at) >= m_lineBlock && uint64_t(at) <= m_lineLength)
    {
        while (uint64_t(at) >= m_lineBlock + 64)
        {
            m_line += BitCount(m_lineMask);
            m_lineBlock += 64;
            m_lineMask = LineEndMask(m_lineText, m_lineLength, m_lineBlock);
        }
        const uint64_t below = (uint64_t(1) << (uint64_t(at) - m_lineBlock)) - 1;
        return m_line + BitCount(m_lineMask & below);
    }
    return uint32_t(XML_GetCurrentLineNumber(m_parser));
}

// Most events lie in the block of line ends reached last.
[[gnu::always_inline]] inline uint32_t fXMLReader::CurrentLine()
{
    if (!m_lineText)
        return uint32_t(XML_GetCurrentLineNumber(m_parser));
    const XML_Index at = XML_GetCurrentByteIndex(m_parser);
    const uint64_t offset = uint64_t(at) - m_lineBlock;
    if (at >= 0 && offset < 64 && uint64_t(at) <= m_lineLength)
        return m_line + BitCount(m_lineMask & ((uint64_t(1) << offset) - 1));
    return LineAt(at);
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
    m_fedBytes = 0;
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
    m_depth = 0;
    m_inCdata = false;
    m_lineText = nullptr;
    ClearAttributeNames();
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
    // Lines are counted here only over a whole text; Expat's own count has seen every byte
    // before it, so either count stands for the whole parse.
    if (final && m_fedBytes == 0 && length <= uint64_t(INT_MAX) && HasByteLineEnds(text, length))
    {
        m_lineText = text;
        m_lineLength = length;
        m_lineBlock = 0;
        m_lineMask = LineEndMask(text, length, 0);
        m_line = 1;
    }
    m_fedBytes += length;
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
    m_lineText = nullptr;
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
    if (m_depth >= kMaxDepth)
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
    node->SetName(Intern(m_names, name, NameLength(name)));
    node->SetStartLine(int32_t(CurrentLine()));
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
            attribute->SetName(AttributeNameOf(attributes[2 * i]));
            attribute->SetValue(valueLength <= kInternLimit ? Intern(m_values, value, valueLength)
                                                            : fStringA::FromChars(value, valueLength));
        }
    }
    fXMLOpenElement entry{node, fXMLOpenElement::NoText, 0, 0};
    if (ok && m_depth)
    {
        fXMLOpenElement& parent = m_open[m_depth - 1];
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
    if (m_depth == m_open.Count())
        m_open.PushBack(entry);
    else
        m_open[m_depth] = entry;
    ++m_depth;
    m_document->OnElementBegin(uint32_t(m_depth - 1), node);
}

void fXMLReader::Characters(const char* text, uint64_t length)
{
    if (m_depth == 0 || m_tooDeep || m_outOfMemory)
        return;
    fXMLOpenElement& top = m_open[m_depth - 1];
    // Room for a pending space, the piece and the slack that the checks below read past it.
    if (top.textEnd + length + 2 + kTextSlack > m_textCapacity && !EnsureText(top.textEnd + length + 2 + kTextSlack))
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
    // Most pieces need no collapsing: a run of white space between tags, or words with single
    // spaces between them. The piece is checked sixteen bytes a step as it is copied behind a
    // pending space (the bytes past its end land in the buffer's slack and are masked off).
    // Expat passes no control characters in text but the white-space ones, so every byte at or
    // below ' ' is white space, and every one below ' ' needs collapsing.
    fXMLOpenElement::TextState state = top.state;
    // Expat hands each line end over alone, from a byte it has just stored.
    if (length == 1)
    {
        if (static_cast<unsigned char>(text[0]) <= ' ')
        {
            if (state == fXMLOpenElement::InText)
                top.state = fXMLOpenElement::SpacePending;
            return;
        }
        if (state == fXMLOpenElement::SpacePending)
            *out++ = ' ';
        *out++ = text[0];
        top.textEnd = uint64_t(out - m_text);
        top.state = fXMLOpenElement::InText;
        return;
    }
    char* to = out;
    if (state == fXMLOpenElement::SpacePending)
        *to++ = ' ';
    const __m128i space = _mm_set1_epi8(' '), above = _mm_set1_epi8(' ' + 1);
    uint32_t words = 0, controls = 0, pairs = 0, previous = 0;
    for (uint64_t i = 0; i < length; i += 16)
    {
        const __m128i chunk = LoadPiece(text + i, length - i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
        const uint32_t valid = length - i >= 16 ? 0xFFFFu : (1u << (length - i)) - 1;
        // Bytes at or below ' ' (unsigned): max(byte, '!') differs from the byte.
        const uint32_t white =
            (uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, above), chunk))) ^ 0xFFFFu) & valid;
        const uint32_t plain = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))) & valid;
        words |= ~white & valid;
        controls |= white & ~plain;
        pairs |= white & ((white << 1) | previous);
        previous = white >> 15;
    }
    if (words == 0)
    {
        if (state == fXMLOpenElement::InText)
            top.state = fXMLOpenElement::SpacePending;
        return;
    }
    // Words with single spaces between them, and none at either end, stand as copied.
    if (controls == 0 && pairs == 0 && static_cast<unsigned char>(text[0]) > ' ' &&
        static_cast<unsigned char>(text[length - 1]) > ' ')
    {
        top.textEnd = uint64_t(to + length - m_text);
        top.state = fXMLOpenElement::InText;
        return;
    }
    // The general walk, from the piece itself: runs of word characters are copied whole.
    uint64_t i = 0;
    while (i < length)
    {
        if (IsXMLSpace(text[i]))
        {
            if (state == fXMLOpenElement::InText)
                state = fXMLOpenElement::SpacePending;
            ++i;
            continue;
        }
        const uint64_t end = WordEnd(text, i, length);
        if (state == fXMLOpenElement::SpacePending)
            *out++ = ' ';
        std::memcpy(out, text + i, end - i);
        out += end - i;
        i = end;
        state = fXMLOpenElement::InText;
    }
    top.state = state;
    top.textEnd = uint64_t(out - m_text);
}

void fXMLReader::EndElement()
{
    if (m_depth == 0 || m_tooDeep || m_outOfMemory)
        return;
    fXMLOpenElement& top = m_open[m_depth - 1];
    fXMLNode* node = top.node;
    node->SetEndLine(CurrentLine());
    uint64_t n = top.textEnd - top.textStart;
    if (n)
    {
        const char* chars = m_text + top.textStart;
        node->GetText().SetValue(n > kInternLimit ? fStringA::FromChars(chars, n) : Intern(m_values, chars, n));
    }
    --m_depth;
    m_document->OnElementEnd(uint32_t(m_depth), node);
}
