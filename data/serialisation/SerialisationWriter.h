// Serialisation::Writer: the tagged value writer every save client stores its state through.
// Each value starts with a lead byte naming its form; long repeated strings may travel as
// indices into the save's string table. Writers report nothing; the target decides what sticks.
#pragma once

#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SaveOwner.h"
#include "data/serialisation/SaveStringTable.h"
#include "data/serialisation/SaveValueFormat.h"
#include "kestro/src/core/files/fBinaryStream.h"

#include <cstdint>
#include <cstring>

class LuaRef;
struct fTransformQ;

namespace Serialisation
{
class Writer
{
public:
    virtual ~Writer() = default;

    virtual void BeginFile(const char magic[8], uint32_t version);
    virtual void WriteTag(const char tag[8]);
    virtual void WriteInt(int32_t v);
    // The bit count documents the caller's field width; the encoding depends on the value only.
    virtual void WriteUInt(uint32_t v, uint32_t bitCount);
    virtual void WriteFloat(float f);
    // The characters up to the first 0 within length, then a 0 byte.
    virtual void WriteString(const char* text, uint64_t length);
    virtual void WriteWString(const char16_t* units, uint64_t count);
    virtual void WriteEnd();
    virtual void WriteBytes(const void* data, uint64_t size) = 0;

    void WriteStringRef(const char* text, uint64_t length);
    void WriteStringRef(const fStringA& s) { WriteStringRef(s.CStr(), s.Length()); }
    void WriteWStringRef(const char16_t* units, uint64_t count);
    void WriteWStringRef(const fStringW& s) { WriteWStringRef(s.CStr(), s.Length()); }
    void WriteTransformQ(const fTransformQ& transform);
    void WriteStringTable(const fArray<fStringA>& strings);
    void WriteWStringTable(const fArray<fStringW>& strings);
    // A script table as a "LuaTab>>" block: its blob's length, the blob, "<<LuaTab". Defined with
    // the script value serialiser (kestro_save), which sits above the script host.
    void WriteLuaTable(const LuaRef& table);

    EntityIDTable* GetEntityIDTable() const { return m_entityIds; }
    void SetEntityIDTable(EntityIDTable* table) { m_entityIds = table; }
    StringTable* GetStringTable() const { return m_strings; }
    void SetStringTable(StringTable* table) { m_strings = table; }
    // While the depth is above 0 string references are written inline.
    void PushInline() { ++m_inlineDepth; }
    void PopInline()
    {
        if (m_inlineDepth)
            --m_inlineDepth;
    }
    uint32_t GetInlineDepth() const { return m_inlineDepth; }
    SaveOwner* GetOwner() const { return m_owner; }
    void SetOwner(SaveOwner* owner) { m_owner = owner; }

protected:
    void WriteClass(uint32_t v, uint8_t sizeClass);

    EntityIDTable* m_entityIds = nullptr;
    StringTable* m_strings = nullptr;
    uint32_t m_inlineDepth = 0;
    SaveOwner* m_owner = nullptr;
};

// Writes into a byte stream (its Write takes the bytes; its limits apply).
class BinaryWriter final : public Writer
{
public:
    explicit BinaryWriter(fBinaryStream* target) : m_target(target) {}
    ~BinaryWriter() override = default;
    // The same encodings as the base, written without the per-value virtual byte call; inline, so
    // a caller that holds the BinaryWriter itself encodes in place.
    void WriteInt(int32_t v) override
    {
        uint32_t n;
        const uint64_t word = Format::EncodedInt(v, n);
        WriteWord(word, n);
    }
    void WriteUInt(uint32_t v, uint32_t) override
    {
        uint32_t n;
        const uint64_t word = Format::EncodedUInt(v, n);
        WriteWord(word, n);
    }
    void WriteFloat(float f) override
    {
        uint32_t n;
        const uint64_t word = Format::EncodedFloat(f, n);
        WriteWord(word, n);
    }
    void WriteBytes(const void* data, uint64_t size) override
    {
        if (m_target)
            m_target->WriteBytes(data, size);
    }
    fBinaryStream* GetTarget() const { return m_target; }

private:
    // Straight into the stream when it is a memory block with room: the value's n bytes (in the
    // word's low bytes, in memory order) go out as one 8-byte store of which n count. Otherwise
    // through WriteBytes.
    void WriteWord(uint64_t word, uint32_t n)
    {
        fBinaryStream* target = m_target;
        if (target && target->AppendWord(word, n))
            return;
        WriteWordStream(target, word, n);
    }
    static void WriteWordStream(fBinaryStream* target, uint64_t word, uint32_t n);

    fBinaryStream* m_target;
};

// Counts the bytes a save pass would write, writing nothing.
class SizeCountingWriter final : public Writer
{
public:
    void WriteBytes(const void* data, uint64_t size) override { m_byteCount += uint32_t(size); }
    uint32_t GetByteCount() const { return m_byteCount; }

private:
    uint32_t m_byteCount = 0;
};
} // namespace Serialisation
