// The writer's outputs and fXMLNode::Write: tab indentation, CR LF line ends, attributes in
// stored order in double quotes, seven escaped characters and " />" for empty elements.
#include "data/xml/fXMLOutput.h"

#include "data/xml/fXMLNode.h"
#include "kestro/src/core/files/fFile.h"

#include <cstring>

// A null or closed file is accepted: each use of m_file sits behind m_ok, so the output then
// swallows its bytes and Finish returns false.
fXMLFileOutput::fXMLFileOutput(fFile* file) : m_file(file), m_ok(file && file->IsOpen())
{
    m_buffer.Reserve(kBufferBytes);
}

fXMLFileOutput::~fXMLFileOutput() { FlushBuffer(); }

void fXMLFileOutput::FlushBuffer()
{
    uint64_t n = m_buffer.Count();
    // When the destructor follows Finish, it stops here, so no byte is written twice.
    if (n == 0)
        return;
    if (m_ok && (m_file->Write(m_buffer.Data(), n) != int64_t(n)))
        m_ok = false;
    // Emptied after a failed write too; a buffer left full would give Write no room, and its loop
    // would never end.
    m_buffer.Resize(0);
}

bool fXMLFileOutput::Finish()
{
    FlushBuffer();
    return m_ok;
}

void fXMLFileOutput::Write(const char* bytes, uint64_t length)
{
    while (length)
    {
        // At least 1 here, because a full buffer is flushed before the next step. With 65530 bytes
        // held, a write of 10 copies 6, flushes, then copies 4.
        uint64_t room = kBufferBytes - m_buffer.Count();
        uint64_t n = length < room ? length : room;
        uint64_t at = m_buffer.Count();
        m_buffer.Resize(at + n);
        std::memcpy(m_buffer.Data() + at, bytes, n);
        bytes += n;
        length -= n;
        if (m_buffer.Count() == kBufferBytes)
            FlushBuffer();
    }
}

void fXMLStringOutput::Write(const char* bytes, uint64_t length)
{
    const void* zero = std::memchr(bytes, 0, length);
    m_target.AppendChars(bytes, zero ? uint64_t(static_cast<const char*>(zero) - bytes) : length);
}

namespace
{
void WriteText(fXMLOutput& out, const char* text) { out.Write(text, std::strlen(text)); }

void WriteTabs(fXMLOutput& out, uint32_t n)
{
    static const char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                   '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    while (n)
    {
        uint32_t k = n < 16 ? n : 16;
        out.Write(kTabs, k);
        n -= k;
    }
}

const char* EscapeOf(char c)
{
    switch (c)
    {
    // A parser turns a literal line break in an attribute value into a space; a character
    // reference keeps the break.
    case '\n': return "&#xA;";
    case '\r': return "&#xD;";
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

// Runs without special characters go out as they stand, straight from the string.
void WriteEscaped(fXMLOutput& out, const fStringA& s)
{
    const char* text = s.CStr();
    uint64_t n = s.Length();
    // Start of the bytes not yet written: a<b goes out as a, &lt; and b.
    uint64_t runStart = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        const char* escape = EscapeOf(text[i]);
        if (!escape)
            continue;
        if (i > runStart)
            out.Write(text + runStart, i - runStart);
        WriteText(out, escape);
        runStart = i + 1;
    }
    if (n > runStart)
        out.Write(text + runStart, n - runStart);
}

// No escaping, so names must already be valid XML names.
void WriteRaw(fXMLOutput& out, const fStringA& s) { out.Write(s.CStr(), s.Length()); }
} // namespace

// Recurses once per nesting level. An element with text alone stays on one line, as <a>x</a>, so
// no layout white space enters its text; with children, the text comes first, on a line of its
// own, wherever it stood among them.
void fXMLNode::Write(fXMLOutput& out, uint32_t depth) const
{
    bool hasChildren = m_children.Count() != 0;
    bool hasText = !m_text.GetValue().IsEmpty();
    WriteTabs(out, depth);
    out.Write("<", 1);
    WriteRaw(out, m_name);
    for (const fXMLAttribute* a : m_attributes)
    {
        out.Write(" ", 1);
        WriteRaw(out, a->GetName());
        out.Write("=\"", 2);
        WriteEscaped(out, a->GetValue());
        out.Write("\"", 1);
    }
    if (hasChildren)
        out.Write(">\r\n", 3);
    else if (hasText)
        out.Write(">", 1);
    if (hasText)
    {
        // The reader drops white space around text, so this indentation does not come back as
        // content.
        if (hasChildren)
            WriteTabs(out, depth + 1);
        WriteEscaped(out, m_text.GetValue());
        if (hasChildren)
            out.Write("\r\n", 2);
    }
    for (const fXMLNode* child : m_children)
        child->Write(out, depth + 1);
    if (hasChildren || hasText)
    {
        if (hasChildren)
            WriteTabs(out, depth);
        out.Write("</", 2);
        WriteRaw(out, m_name);
        out.Write(">\r\n", 3);
    }
    else
    {
        out.Write(" />\r\n", 5);
    }
}

void fXMLNode::ToString(fStringA& target, uint32_t depth) const
{
    // Appends to the target without clearing it first.
    fXMLStringOutput out(target);
    Write(out, depth);
}
