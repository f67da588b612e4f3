// Decoding of the tagged value forms, string references and the entity id section. Every read
// checks the bytes it needs against those remaining before it touches them.
#include "data/serialisation/SerialisationReader.h"

#include "data/serialisation/SaveValueFormat.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/log/fLog.h"

#include <cstring>

// Turns the bytes of a save back into values in two layers. Reader assembles string references,
// vectors, tables and entity ids from virtual primitive reads; BinaryReader supplies those
// primitives by testing the lead byte at a cursor and moving it on. Failure is shared state rather
// than a return value: Fail nulls the end pointer, so Remaining gives 0 and later primitive reads
// end in their zero results. String indices resolve only against tables already attached and
// filled.
KESTRO_LOG_CHANNEL(g_logSerialisation, "Serialisation");

namespace Serialisation
{
using namespace Format;

// When the tag does not match, the reader has failed, so ReadUInt gives 0 and the version is 0.
uint32_t Reader::BeginFile(const char magic[8])
{
    ExpectTag(magic);
    m_version = ReadUInt(32);
    return m_version;
}

// Takes inline text or an index into the narrow table. An index past the table, or no table,
// leaves out empty without failing the reader.
void Reader::ReadStringRef(fStringA& out)
{
    out.Release();
    if (IsString())
    {
        uint64_t length = 0;
        const char* text = ReadString(length);
        if (text)
            out = fStringA::FromChars(text, strnlen(text, length));
        return;
    }
    uint32_t index = ReadUInt(32);
    if (m_stringTables && m_stringTables->narrow && index < m_stringTables->narrow->Count())
        out = (*m_stringTables->narrow)[index];
}

void Reader::ReadWStringRef(fStringW& out)
{
    if (IsWString())
    {
        ReadWString(out);
        return;
    }
    out.Release();
    uint32_t index = ReadUInt(32);
    if (m_stringTables && m_stringTables->wide && index < m_stringTables->wide->Count())
        out = (*m_stringTables->wide)[index];
}

void Reader::ReadTransformQ(fTransformQ& out)
{
    for (int i = 0; i < 4; ++i)
        out.orientation[i] = ReadFloat();
    for (int i = 0; i < 3; ++i)
        out.position[i] = ReadFloat();
    // Seven floats are stored; the fourth position component is not in the data and must be set
    // here.
    out.position[3] = 0.0f;
}

void Reader::ReadVector3(fVector3& out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = ReadFloat();
    out[3] = 0.0f;
}

template <typename S>
void Reader::ReadTable(fArray<S>& out, void (Reader::*readRef)(S&))
{
    uint32_t count = ReadUInt(32);
    // Every entry takes at least one byte, so a count beyond the bytes left is corrupt data.
    if (count > Remaining())
    {
        Fail();
        return;
    }
    // Entries are appended to those out already holds, so the reservation covers both.
    out.Reserve(out.Count() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        S s;
        (this->*readRef)(s);
        out.PushBack(s);
    }
}

void Reader::ReadStringTable(fArray<fStringA>& out) { ReadTable(out, &Reader::ReadStringRef); }

void Reader::ReadWStringTable(fArray<fStringW>& out) { ReadTable(out, &Reader::ReadWStringRef); }

// Also refuses when no id table is attached, which lets both callers dereference m_entityIds
// afterwards. Call it straight after reading the count, as Remaining is measured from there.
bool Reader::EntityCountFits(uint32_t count)
{
    // Every entity of the section is named at least once, in one byte or more, by the entry of a
    // version-2 section or by a reference in the client blocks after a version-1 one.
    return m_entityIds && count <= Remaining() && count <= kMaxLoadedEntities;
}

// The writer lists save indices in ascending order of old id, and the source makes increasing ids,
// so relative order survives: entries 2, 1, 3 give the first new id to slot 2 and the second to
// slot 1.
void Reader::ReadEntityIDTable(EntityIDSource& source)
{
    uint32_t count = ReadUInt(32);
    if (!EntityCountFits(count))
    {
        Fail();
        return;
    }
    fArray<EntityID>& table = m_entityIds->Table();
    table.Clear();
    // Allocation is tried before BeginCreate, so a failure here leaves no lock to release. The
    // extra slot is index 0.
    if (!table.SetCapacity(uint64_t(count) + 1))
    {
        Fail();
        return;
    }
    table.Resize(uint64_t(count) + 1);
    // The loop must reach EndCreate, or the source's lock stays held. If a read fails midway, the
    // remaining indices come back as 0 and are skipped.
    source.BeginCreate();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t index = ReadUInt(32);
        // Slot 0 is "no entity" and a slot is given once; an index outside 1..count, or one
        // already given, is refused and no entity is made for it.
        if (index == 0 || index > count || table[index] != 0)
            continue;
        table[index] = source.CreateEntity();
    }
    source.EndCreate();
}

void Reader::ReadEntityIDTableV1(EntityIDSource& source)
{
    uint32_t count = ReadUInt(32);
    if (!EntityCountFits(count))
    {
        Fail();
        return;
    }
    fArray<EntityID>& table = m_entityIds->Table();
    table.Clear();
    if (!table.SetCapacity(uint64_t(count) + 1))
    {
        Fail();
        return;
    }
    table.Resize(uint64_t(count) + 1);
    source.BeginCreate();
    // This form has no entries to read: a count of 3 fills slots 1, 2 and 3 in creation order.
    for (uint64_t i = 1; i <= count; ++i)
        table[i] = source.CreateEntity();
    source.EndCreate();
}

bool BinaryReader::DecodeSigned(int32_t& out)
{
    uint64_t left = Remaining();
    if (left < 1)
        return false;
    uint8_t lead = m_cursor[0];
    if (lead < 0x80)
    {
        // Seven-bit two's complement: 0x3F gives 63, 0x40 gives 64 - 128 = -64 and 0x7F gives -1.
        out = (lead & 0x40) ? int32_t(lead) - 128 : int32_t(lead);
        m_cursor += 1;
        return true;
    }
    if (lead < 0xC0 || lead >= 0xF0)
        return false;
    uint32_t extra = (lead >> 4) - 0xB;  // 0xC_ one byte, 0xD_ two, 0xE_ three
    if (left < 1 + extra)
        return false;
    uint32_t v = lead & 0x0F;
    for (uint32_t i = 1; i <= extra; ++i)
        v = (v << 8) | m_cursor[i];
    uint32_t bits = 4 + 8 * extra;
    uint32_t sign = 1u << (bits - 1);
    // Flipping the sign bit and subtracting it extends the sign: C8 00 gives v = 0x800 with 12
    // bits, so 0 - 0x800 = -2048, while C0 40 stays 64.
    out = int32_t((v ^ sign) - sign);
    m_cursor += 1 + extra;
    return true;
}

// Expects the cursor on the lead byte, which the caller has already checked, and leaves it there
// when fewer than five bytes remain.
bool BinaryReader::ReadBigEndian32(uint32_t& out)
{
    if (Remaining() < 5)
        return false;
    out = (uint32_t(m_cursor[1]) << 24) | (uint32_t(m_cursor[2]) << 16) | (uint32_t(m_cursor[3]) << 8) | m_cursor[4];
    m_cursor += 5;
    return true;
}

int32_t BinaryReader::ReadInt()
{
    // A 0xF1 lead goes to DecodeSigned, which refuses it, so unsigned values with the top bit set
    // fail here.
    if (Remaining() >= 1 && *m_cursor == kLeadInt32)
    {
        uint32_t v;
        if (ReadBigEndian32(v))
            return int32_t(v);
    }
    else
    {
        int32_t v;
        if (DecodeSigned(v))
            return v;
    }
    Fail();
    return 0;
}

uint32_t BinaryReader::ReadUInt(uint32_t)
{
    if (Remaining() >= 1 && (*m_cursor == kLeadInt32 || *m_cursor == kLeadUInt32Top))
    {
        const uint8_t* start = m_cursor;
        uint32_t v;
        // 0xF0 is the signed form, so a set top bit means a negative number: F0 80 00 00 00 fails,
        // while F1 80 00 00 00 gives 2147483648.
        if (ReadBigEndian32(v) && (*start == kLeadUInt32Top || !(v & 0x80000000u)))
            return v;
    }
    else
    {
        const uint8_t* start = m_cursor;
        int32_t v;
        if (DecodeSigned(v))
        {
            if (v >= 0)
                return uint32_t(v);
            // DecodeSigned has already moved past the negative value, so the cursor is put back on
            // its lead.
            m_cursor = start;
        }
    }
    Fail();
    return 0;
}

float BinaryReader::ReadFloat()
{
    uint64_t left = Remaining();
    if (left >= 1)
    {
        uint8_t lead = *m_cursor;
        uint32_t bits = 0;
        bool haveBits = false;
        if (lead >= 0x80 && lead < 0xC0)
        {
            if (left >= 4)
            {
                // 1.5 arrives as 8F C0 00 00: word is 0x0FC00000, the exponent field 31 becomes 31
                // + 96 = 127, and bits is 0x3FC00000.
                uint32_t word = (uint32_t(lead - 0x80) << 24) | (uint32_t(m_cursor[1]) << 16) |
                                (uint32_t(m_cursor[2]) << 8) | m_cursor[3];
                uint32_t sign = (word >> 29) & 1;
                uint32_t exponent = ((word >> 23) & 0x3F) + kPackedExponentLow;
                bits = (sign << 31) | (exponent << 23) | (word & 0x7FFFFF);
                m_cursor += 4;
                haveBits = true;
            }
        }
        else if (lead == kLeadFloat)
        {
            haveBits = ReadBigEndian32(bits);
        }
        else if (lead != kLeadInt32 && lead != kLeadUInt32Top)
        {
            int32_t v;
            if (DecodeSigned(v))
                return float(v);
        }
        if (haveBits)
        {
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
    }
    Fail();
    return 0.0f;
}

void BinaryReader::ExpectTag(const char tag[8])
{
    if (Remaining() < 8)
    {
        Fail();
        return;
    }
    bool same = std::memcmp(m_cursor, tag, 8) == 0;
    m_cursor += 8;
    if (!same)
        Fail();
}

const char* BinaryReader::ReadString(uint64_t& length)
{
    length = 0;
    uint64_t left = Remaining();
    if (left >= 1 && *m_cursor == kLeadString)
    {
        const char* text = reinterpret_cast<const char*>(m_cursor + 1);
        // The search covers only the bytes after the lead, so text without a terminator fails
        // instead of running past the block.
        const void* zero = std::memchr(text, 0, left - 1);
        if (zero)
        {
            length = uint64_t(static_cast<const char*>(zero) - text);
            // Steps over lead, characters and terminator: "abc" has length 3 and moves the cursor
            // by 5.
            m_cursor += 1 + length + 1;
            return text;
        }
    }
    Fail();
    return nullptr;
}

void BinaryReader::ReadWString(fStringW& out)
{
    out.Release();
    if (!IsWString())
    {
        Fail();
        return;
    }
    const uint8_t* start = m_cursor;
    m_cursor += 1;
    uint32_t count = ReadUInt(32);
    // A count of 0 is also a valid empty string, so only HasFailed tells the two apart.
    if (HasFailed())
        return;
    // Widened first, because a count of 0x80000000 doubled in 32 bits would wrap to 0 and pass.
    if (uint64_t(count) * 2 > Remaining())
    {
        m_cursor = start;
        Fail();
        return;
    }
    if (count == 0)
        return;
    fStringW text;
    if (!text.Resize(count))
    {
        Fail();
        return;
    }
    // A fresh block from Resize belongs to this string alone.
    char16_t* units = const_cast<char16_t*>(text.CStr());
    for (uint32_t i = 0; i < count; ++i)
        units[i] = char16_t((uint32_t(m_cursor[2 * i]) << 8) | m_cursor[2 * i + 1]);
    m_cursor += uint64_t(count) * 2;
    // Units are decoded into a separate string, so out stays empty unless the whole text was read.
    out = static_cast<fStringW&&>(text);
}

void BinaryReader::ExpectEnd()
{
    // The end byte must be the last one; data after it fails too. On success AtEnd is true while
    // HasFailed stays false.
    if (Remaining() != 1 || *m_cursor != kLeadEnd)
    {
        Fail();
        return;
    }
    m_cursor += 1;
}

void BinaryReader::Skip(uint64_t n)
{
    // Comparing n with the bytes left avoids forming a pointer past the block when n is huge.
    if (Remaining() < n)
    {
        Fail();
        return;
    }
    m_cursor += n;
}

// The result points into the caller's block and lasts only as long as that block.
const uint8_t* BinaryReader::ReadBytes(uint64_t n)
{
    if (Remaining() < n)
    {
        Fail();
        return nullptr;
    }
    const uint8_t* start = m_cursor;
    m_cursor += n;
    return start;
}
} // namespace Serialisation
