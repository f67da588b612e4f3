// Serialisation::Reader: reads the tagged values of Serialisation::Writer. Readers never stop
// the program: any mismatch calls Fail, after which no bytes remain and every read yields 0, null
// or an empty string; callers check AtEnd, ExpectTag or ExpectEnd at their seams.
#pragma once

#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SaveOwner.h"
#include "data/serialisation/SaveStringTable.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class LuaRef;
struct fTransformQ;
struct fVector3;

namespace Serialisation
{
class Reader
{
public:
    virtual ~Reader() = default;

    virtual uint32_t BeginFile(const char magic[8]);
    virtual void ExpectTag(const char tag[8]) = 0;
    virtual int32_t ReadInt() = 0;
    // The bit count names the caller's field width; it does not change what is accepted.
    virtual uint32_t ReadUInt(uint32_t bitCount) = 0;
    virtual float ReadFloat() = 0;
    // Points at the characters inside the data (not copied); null on failure.
    virtual const char* ReadString(uint64_t& length) = 0;
    virtual void ReadWString(fStringW& out) = 0;
    virtual bool IsString() = 0;
    virtual bool IsWString() = 0;
    virtual void ExpectEnd() = 0;
    virtual void Fail() = 0;
    virtual void Skip(uint64_t n) = 0;
    // The n bytes stay in the data; null when fewer remain.
    virtual const uint8_t* ReadBytes(uint64_t n) = 0;
    virtual bool AtEnd() = 0;
    virtual bool HasMore() = 0;
    // Whether a mismatch has failed the reader (every later read then yields 0).
    virtual bool HasFailed() const { return false; }

    void ReadStringRef(fStringA& out);
    void ReadWStringRef(fStringW& out);
    void ReadTransformQ(fTransformQ& out);
    void ReadVector3(fVector3& out);
    void ReadStringTable(fArray<fStringA>& out);
    void ReadWStringTable(fArray<fStringW>& out);
    // Fills the table from a "LuaTab>>" block as far as its blob reads; true when the block read
    // whole. Defined with the script value serialiser (kestro_save).
    bool ReadLuaTable(const LuaRef& table);
    // Entity id section of version 2 and later: each entry names its save index.
    void ReadEntityIDTable(EntityIDSource& source);
    // Older files: the entries are save indices 1 to n in turn. Both forms fail, making no
    // entity, when the count exceeds the bytes left or kMaxLoadedEntities.
    void ReadEntityIDTableV1(EntityIDSource& source);

    uint32_t GetVersion() const { return m_version; }
    uint32_t GetClientVersion() const { return m_clientVersion; }
    void SetClientVersion(uint32_t version) { m_clientVersion = version; }
    const fStringA& GetClientName() const { return m_clientName; }
    void SetClientName(const fStringA& name) { m_clientName = name; }
    LoadedEntityIDs* GetEntityIDs() const { return m_entityIds; }
    void SetEntityIDs(LoadedEntityIDs* ids) { m_entityIds = ids; }
    LoadedStringTables* GetStringTables() const { return m_stringTables; }
    void SetStringTables(LoadedStringTables* tables) { m_stringTables = tables; }
    SaveOwner* GetOwner() const { return m_owner; }
    void SetOwner(SaveOwner* owner) { m_owner = owner; }

protected:
    // Bytes left to read; 0 once failed.
    virtual uint64_t Remaining() const = 0;
    // An entity id section's count that the bytes left and the entity limit allow.
    bool EntityCountFits(uint32_t count);
    // A string table of either width: its count, then each entry through readRef.
    template <typename S>
    void ReadTable(fArray<S>& out, void (Reader::*readRef)(S&));

    uint32_t m_version = 0;
    uint32_t m_clientVersion = 0xFFFFFFFF;
    fStringA m_clientName;
    LoadedEntityIDs* m_entityIds = nullptr;
    LoadedStringTables* m_stringTables = nullptr;
    SaveOwner* m_owner = nullptr;
};

// Reads a block of memory that it does not own.
class BinaryReader final : public Reader
{
public:
    BinaryReader(const void* data, uint64_t size)
        : m_cursor(static_cast<const uint8_t*>(data)), m_end(data ? m_cursor + size : nullptr)
    {
    }

    void ExpectTag(const char tag[8]) override;
    int32_t ReadInt() override;
    uint32_t ReadUInt(uint32_t bitCount) override;
    float ReadFloat() override;
    const char* ReadString(uint64_t& length) override;
    void ReadWString(fStringW& out) override;
    bool IsString() override { return Remaining() >= 1 && *m_cursor == 0xF3; }
    bool IsWString() override { return Remaining() >= 1 && *m_cursor == 0xF4; }
    void ExpectEnd() override;
    void Fail() override { m_end = nullptr; }
    void Skip(uint64_t n) override;
    const uint8_t* ReadBytes(uint64_t n) override;
    bool AtEnd() override { return Remaining() == 0; }
    bool HasMore() override { return Remaining() != 0; }

    bool HasFailed() const override { return m_end == nullptr; }
    const uint8_t* GetCursor() const { return m_cursor; }
    uint64_t BytesLeft() const { return Remaining(); }

protected:
    uint64_t Remaining() const override { return m_end && m_cursor < m_end ? uint64_t(m_end - m_cursor) : 0; }

private:
    // Decodes the integer forms shared by every numeric read (leads 0x00-0x7F and 0xC0-0xEF),
    // sign-extended; false, with the cursor where it was, for any other lead or a short value.
    bool DecodeSigned(int32_t& out);
    bool ReadBigEndian32(uint32_t& out);

    const uint8_t* m_cursor;
    const uint8_t* m_end;
};
} // namespace Serialisation
