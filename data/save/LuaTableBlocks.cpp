// The "LuaTab>>" blocks of the tagged writer and reader: a script table's blob (big-endian) with
// its length, between two tags.
#include "data/save/LuaValueSerialiser.h"
#include "data/save/UIStringToken.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaRef.h"

namespace Serialisation
{
void Writer::WriteLuaTable(const LuaRef& table)
{
    fMemoryStream blob(true);
    LuaValueSerialiser::Write(table, blob, m_strings);
    WriteTag("LuaTab>>");
    WriteUInt(uint32_t(blob.GetSize()), 32);
    WriteBytes(blob.GetConstData(), blob.GetSize());
    WriteTag("<<LuaTab");
}

bool Reader::ReadLuaTable(const LuaRef& table)
{
    bool whole = false;
    ExpectTag("LuaTab>>");
    const uint32_t length = ReadUInt(32);
    const uint8_t* bytes = ReadBytes(length);
    if (bytes && table.Impl())
    {
        fMemoryStream blob(bytes, length, true);
        blob.SetFixed(true);
        LuaValueSerialiser::Context context;
        context.owner = m_owner;
        context.tokenManager = UIStringTokenManager::Get();
        // The caller sees the table as far as it was filled; the tags around the blob decide
        // whether the reader goes on.
        whole = LuaValueSerialiser::Read(context, table.State(), table, blob, m_stringTables ? m_stringTables->narrow : nullptr);
    }
    ExpectTag("<<LuaTab");
    return whole && !HasFailed();
}
} // namespace Serialisation
