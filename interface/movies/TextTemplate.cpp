// Text template parsing and evaluation. The parser never reads past the text's end: a template
// that stops inside a name, a key or a value is a parse error, not a read of what follows.
#include "interface/movies/TextTemplate.h"

#include "interface/movies/UIGameInterface.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"

#include <cstdlib>
#include <new>
#include <string>

namespace movies
{
namespace
{
// These three end a template's name as well as a key. A name stopped by '=' is then refused by
// Parse, which goes on only at ':' or ']'.
bool EndsTemplateWord(char16_t c) { return c == u':' || c == u'=' || c == u']'; }

// The 16-bit units narrowed to 8 bits each (names and keys are ASCII).
std::string NarrowTemplateText(const char16_t* from, const char16_t* to)
{
    std::string text;
    text.reserve(size_t(to - from));
    for (; from < to; ++from)
        text.push_back(char(uint8_t(*from)));
    return text;
}

// From at to the next stop unit; false when the text ends first.
bool ScanTemplateUntil(const char16_t*& at, const char16_t* end, char16_t stop)
{
    // On success the position rests on the stop unit, not past it, so the caller can measure the
    // text before it and then step over it.
    while (at < end && *at != stop)
        ++at;
    return at < end;
}
}  // namespace

bool TextTemplateLiteral::Evaluate(fStringW& out, const TextTemplateScope&, const SymbolHandle&, const fStringW*) const
{
    // The text goes in as it stands. Braces inside a literal are not expanded, because the
    // enclosing Evaluate scans only the resource's text and not what its nodes append.
    out.Append(m_text);
    return true;
}

bool TextTemplateStringKey::Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle&,
                                     const fStringW*) const
{
    // Without services nothing is appended, yet the result is true, so the enclosing template
    // carries on with the rest of its text.
    if (!scope.services)
        return true;
    fStringW text;
    scope.services->GetStringFor(text, scope.movie, m_key.CStr(), 0, 0);
    out.Append(text);
    return true;
}

bool TextTemplateNumber::Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle& format,
                                  const fStringW* argument) const
{
    if (!scope.services)
        return true;
    fStringW text;
    // A null argument means the placeholder had fewer than three pieces; an empty string stands in
    // for it.
    scope.services->LocaliseNumber(text, m_value, format, argument ? *argument : fStringW());
    out.Append(text);
    return true;
}

TextTemplate::~TextTemplate()
{
    // The template owns its nodes, and a nested template is such a node, so deleting the outermost
    // one frees the whole tree.
    for (uint64_t i = 0; i < m_parameters.Count(); ++i)
        delete m_parameters[i].node;
}

// Takes ownership of the node. Keys stay unique and the last value wins: "a='x':a='y'" leaves one
// parameter holding "y", and the node of "x" is deleted here because the list no longer holds it.
void TextTemplate::Set(const SymbolHandle& key, TextTemplateNode* node)
{
    for (uint64_t i = 0; i < m_parameters.Count(); ++i)
        if (m_parameters[i].key == key)
        {
            delete m_parameters[i].node;
            m_parameters[i].node = node;
            return;
        }
    m_parameters.PushBack(Parameter{key, node});
}

const TextTemplateNode* TextTemplate::Find(const SymbolHandle& key) const
{
    for (uint64_t i = 0; i < m_parameters.Count(); ++i)
        if (m_parameters[i].key == key)
            return m_parameters[i].node;
    return nullptr;
}

// Expects the position just after the opening '[' and descends into itself for nested templates.
// On success the position moves past the matching ']' and the caller owns the result; on failure
// it is left unmoved and null is returned. For example, "Greeting:who='Ann':n=(3)]" gives the name
// Greeting with a literal and a number.
TextTemplate* TextTemplate::Parse(const char16_t*& at, const char16_t* end)
{
    const char16_t* p = at;
    const char16_t* nameStart = p;
    while (p < end && !EndsTemplateWord(*p))
        ++p;
    if (p >= end || p == nameStart)
        return nullptr;
    auto* result = new (std::nothrow) TextTemplate(SymbolHandle(NarrowTemplateText(nameStart, p).c_str()));
    if (!result)
        return nullptr;
    for (;;)
    {
        if (p < end && *p == u']')
        {
            at = p + 1;
            return result;
        }
        if (p >= end || *p != u':')
            break;
        const char16_t* keyStart = ++p;
        while (p < end && !EndsTemplateWord(*p))
            ++p;
        // The key must be followed by its '=' and a value's first character.
        if (p == keyStart || end - p < 2)
            break;
        const SymbolHandle key(NarrowTemplateText(keyStart, p).c_str());
        ++p;  // the '='
        const char16_t kind = *p++;
        const char16_t* valueStart = p;
        TextTemplateNode* node = nullptr;
        if (kind == u'#' || kind == u'\'' || kind == u'(')
        {
            // '#' and an apostrophe close themselves, '(' is closed by ')'. There is no escape, so
            // a literal cannot hold an apostrophe, but it may hold ':' or ']' since only the
            // closing unit is looked for.
            if (!ScanTemplateUntil(p, end, kind == u'(' ? u')' : kind))
                break;
            if (kind == u'#')
                node = new (std::nothrow) TextTemplateStringKey(fStringA(NarrowTemplateText(valueStart, p).c_str()));
            else if (kind == u'\'')
                node = new (std::nothrow) TextTemplateLiteral(fStringW::FromWideBuffer(valueStart, uint64_t(p - valueStart)));
            else
            {
                while (valueStart < p && (*valueStart == u' ' || *valueStart == u'\t'))
                    ++valueStart;
                // Conversion stops at the first character that is not part of the number, so "(
                // 12.5 )" gives 12.5; text with no number in front gives 0.
                node = new (std::nothrow)
                    TextTemplateNumber(float(std::strtod(NarrowTemplateText(valueStart, p).c_str(), nullptr)));
            }
            ++p;  // the closing character
        }
        else if (kind == u'[')
            node = Parse(p, end);
        // Reached with null for an unknown kind of value, a nested parse that failed or a failed
        // allocation; each fails the whole template.
        if (!node)
            break;
        result->Set(key, node);
    }
    delete result;
    return nullptr;
}

// Fetches the text resource called m_name and replaces each "{parameter:format:argument}" with
// what that parameter's node appends: "Hi {who}!" with who='Ann' gives "Hi Ann!". A template used
// as a parameter takes this same path and ignores the format and argument it is handed.
bool TextTemplate::Evaluate(fStringW& out, const TextTemplateScope& scope, const SymbolHandle&, const fStringW*) const
{
    TextResourceType* type = TextResourceType::Get();
    if (!type || !scope.context || m_name.IsNull())
        return false;
    fStringW text;
    {
        const fStringA key = type->MakeSymbolKey(m_name.GetText());
        // The lock ends with this block, before any placeholder is expanded, so a nested template
        // takes it for its own lookup and not inside this one.
        ResourceLockScope lock;
        const ResourceEntry* entry = LookupInProvider(scope.context, key, SymbolHash(key));
        if (!entry || !entry->Data())
            return false;
        fStringW::ReadPacked(entry->Data(), text);
    }
    fStringW result;
    const char16_t* at = text.CStr();
    const char16_t* end = at + text.Length();
    while (at < end)
    {
        const char16_t* copy = at;
        while (at < end && *at != u'{')
            ++at;
        if (at > copy)
            result.AppendChars(copy, uint64_t(at - copy));
        if (at >= end)
            break;
        const char16_t* open = ++at;
        if (!ScanTemplateUntil(at, end, u'}'))
            return false;
        // Pieces between ':' (empty ones dropped): parameter, format name, argument.
        fStringW pieces[3];
        uint32_t count = 0;
        // "n:fmt:arg" fills all three pieces. In "n::arg" the empty piece is dropped, so "arg"
        // lands in the format's place. A fourth piece is ignored.
        for (const char16_t* piece = open; piece < at && count < 3;)
        {
            const char16_t* stop = piece;
            while (stop < at && *stop != u':')
                ++stop;
            if (stop > piece)
                pieces[count++] = fStringW::FromWideBuffer(piece, uint64_t(stop - piece));
            piece = stop + 1;
        }
        ++at;  // the '}'
        if (count == 0)
            return false;
        const TextTemplateNode* node =
            Find(SymbolHandle(NarrowTemplateText(pieces[0].CStr(), pieces[0].CStr() + pieces[0].Length()).c_str()));
        // An unknown parameter fails the whole evaluation rather than leaving a gap in the text.
        if (!node)
            return false;
        const SymbolHandle format =
            count > 1 ? SymbolHandle(NarrowTemplateText(pieces[1].CStr(), pieces[1].CStr() + pieces[1].Length()).c_str())
                      : SymbolHandle();
        if (!node->Evaluate(result, scope, format, count > 2 ? &pieces[2] : nullptr))
            return false;
    }
    // The caller's string is touched only here, so a failure above leaves it as it was.
    out.Append(result);
    return true;
}

void TextTemplate::Translate(fStringW& out, const fStringW& text, const TextTemplateScope& scope)
{
    // The first unit is passed over unchecked, because Parse starts at the name. Empty text has no
    // unit to skip; begin then equals end and Parse refuses it.
    const char16_t* begin = text.CStr() + (text.Length() ? 1 : 0);
    const char16_t* end = text.CStr() + text.Length();
    const char16_t* at = begin;
    if (TextTemplate* parsed = Parse(at, end))
    {
        out = fStringW();
        // The result is not looked at: a failed evaluation appends nothing, so out stays empty.
        parsed->Evaluate(out, scope, SymbolHandle(), nullptr);
        delete parsed;
        return;
    }
    // The message quotes the text without its first unit: "[Greeting" gives "Parse error in
    // 'Greeting'".
    out = fStringW::FromCString("Parse error in '");
    out.AppendChars(begin, uint64_t(end - begin));
    out.AppendChars(u"'", 1);
}
}  // namespace movies
