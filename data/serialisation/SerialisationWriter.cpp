// Encoding of every tagged value form, string references and transforms.
#include "data/serialisation/SerialisationWriter.h"

#include "data/serialisation/SaveValueFormat.h"
#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstring>

namespace Serialisation
{
using namespace Format;

void Writer::WriteClass(uint32_t v, uint8_t sizeClass)
{
    uint8_t bytes[5];
    uint32_t n = EncodeValue(v, bytes, sizeClass);
    WriteBytes(bytes, n);
}

void Writer::BeginFile(const char magic[8], uint32_t version)
{
    WriteBytes(magic, 8);
    WriteUInt(version, 32);
}

void Writer::WriteTag(const char tag[8]) { WriteBytes(tag, 8); }

void Writer::WriteInt(int32_t v) { WriteClass(uint32_t(v), IntSizeClass(v)); }

void Writer::WriteUInt(uint32_t v, uint32_t) { WriteClass(v, UIntSizeClass(v)); }

void Writer::WriteFloat(float f)
{
    uint32_t word;
    uint8_t sizeClass;
    FloatWord(f, word, sizeClass);
    WriteClass(word, sizeClass);
}

void Writer::WriteString(const char* text, uint64_t length)
{
    static const uint8_t kEmpty[2] = {kLeadString, 0};
    uint64_t n = text ? strnlen(text, length) : 0;
    if (n == 0)
    {
        WriteBytes(kEmpty, 2);
        return;
    }
    // The terminator is written explicitly: a span that is not 0-terminated at its length (or
    // holds a 0 inside) must not let the reader run into the following values.
    uint8_t lead = kLeadString;
    WriteBytes(&lead, 1);
    WriteBytes(text, n);
    uint8_t terminator = 0;
    WriteBytes(&terminator, 1);
}

void Writer::WriteWString(const char16_t* units, uint64_t count)
{
    uint8_t lead = kLeadWString;
    WriteBytes(&lead, 1);
    if (!units)
        count = 0;
    WriteUInt(uint32_t(count), 32);
    // Units go out high byte first, gathered so that a long text is not one call per unit.
    uint8_t buffer[256];
    uint64_t used = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        buffer[used++] = uint8_t(units[i] >> 8);
        buffer[used++] = uint8_t(units[i]);
        if (used == sizeof(buffer))
        {
            WriteBytes(buffer, used);
            used = 0;
        }
    }
    if (used)
        WriteBytes(buffer, used);
}

void Writer::WriteEnd()
{
    uint8_t end = kLeadEnd;
    WriteBytes(&end, 1);
}

void Writer::WriteStringRef(const char* text, uint64_t length)
{
    if (m_inlineDepth > 0 || !m_strings || length <= 4)
    {
        WriteString(text, length);
        return;
    }
    WriteUInt(m_strings->AddString(fStringA::FromChars(text, text ? strnlen(text, length) : 0)), 32);
}

void Writer::WriteWStringRef(const char16_t* units, uint64_t count)
{
    if (m_inlineDepth > 0 || !m_strings || count <= 4)
    {
        WriteWString(units, count);
        return;
    }
    WriteUInt(m_strings->AddWString(fStringW::FromWideBuffer(units, count)), 32);
}

void Writer::WriteTransformQ(const fTransformQ& transform)
{
    for (int i = 0; i < 4; ++i)
        WriteFloat(transform.orientation[i]);
    for (int i = 0; i < 3; ++i)
        WriteFloat(transform.position[i]);
}

void Writer::WriteStringTable(const fArray<fStringA>& strings)
{
    WriteUInt(uint32_t(strings.Count()), 32);
    for (const fStringA& s : strings)
        WriteStringRef(s);
}

void Writer::WriteWStringTable(const fArray<fStringW>& strings)
{
    WriteUInt(uint32_t(strings.Count()), 32);
    for (const fStringW& s : strings)
        WriteWStringRef(s);
}
// Out of line so that the class's vtable and type information live in this library.

void BinaryWriter::WriteWordStream(fBinaryStream* target, uint64_t word, uint32_t n)
{
    if (!target)
        return;
    uint8_t bytes[8];
    std::memcpy(bytes, &word, 8);
    target->WriteBytes(bytes, n);
}
} // namespace Serialisation
