// The save folder's part index: a small little-endian file, "KSVI", version, generation, the
// records, and a CRC-32 of everything before it.
#include "data/save/SavePartIndex.h"

#include "data/save/SaveDeviceOp.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"

#include <zlib.h>

#include <cstring>

namespace
{
// Keeps the size, checksum and writing generation of each part of a save, and moves that list to
// and from disk. Store serialises it through Writer, appends the checksum and replaces the file in
// one step; Load verifies the checksum, then the header, and only then parses records through
// Reader. Callers fill the list with Set and check part bytes with Matches. A missing index is
// reported apart from a damaged one, because callers accept a folder without an index but refuse
// one whose index is broken.
constexpr uint8_t kMagic[4] = {'K', 'S', 'V', 'I'};
constexpr uint32_t kVersion = 1;

struct Writer
{
    fArray<uint8_t> bytes;
    void Put(const void* data, uint64_t n)
    {
        const uint64_t at = bytes.Count();
        bytes.Resize(at + n);
        std::memcpy(bytes.Data() + at, data, n);
    }
    void U8(uint8_t v) { Put(&v, 1); }
    void U32(uint32_t v)
    {
        // Shifting instead of copying the integer fixes the byte order whatever the host uses:
        // 0x0102 is stored as 02 01 00 00.
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (8 * i));
        Put(b, 4);
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
};

// A bounds-checked cursor whose failure sticks: after one short read every later one yields null
// or 0, so a caller can read several fields and test ok once.
struct Reader
{
    const uint8_t* data;
    uint64_t size;
    uint64_t at = 0;
    bool ok = true;
    const uint8_t* Take(uint64_t n)
    {
        // Since at never passes size, the subtraction cannot wrap, whereas at + n could for a huge
        // n.
        if (!ok || size - at < n)
        {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
    uint8_t U8()
    {
        const uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    uint32_t U32()
    {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }
    uint64_t U64()
    {
        // The low half is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated.
        const uint64_t lo = U32();
        return lo | uint64_t(U32()) << 32;
    }
};
} // namespace

uint32_t SavePartIndex::Crc(const uint8_t* data, uint64_t size)
{
    uLong crc = crc32(0, nullptr, 0);
    while (size)
    {
        // zlib takes a 32-bit length, so larger data goes in steps: 0x50000000 bytes are fed as
        // 0x40000000 and then 0x10000000. Empty data skips the loop and gives 0.
        const uInt step = size > 0x40000000u ? 0x40000000u : uInt(size);
        crc = crc32(crc, data, step);
        data += step;
        size -= step;
    }
    return uint32_t(crc);
}

SavePartIndex::LoadResult SavePartIndex::Load(const fStringA& path)
{
    // Cleared before the first return, so a missing index leaves generation 0 and the write that
    // follows becomes generation 1.
    m_generation = 0;
    m_records.Resize(0);
    if (!fFileIO::FileExists(path))
        return LoadResult::Missing;
    fFile file(path, FileOpenRead, SaveDeviceOp_File::kFileBuffer);
    if (!file.IsOpen())
        return LoadResult::Damaged;
    const int64_t size = file.GetSize();
    // Checked before the buffer is sized, so an absurd file length causes no huge allocation.
    if (size < 0 || uint64_t(size) > kMaxFileSize)
        return LoadResult::Damaged;
    fArray<uint8_t> bytes;
    bytes.Resize(uint64_t(size));
    if (size && file.Read(bytes.Data(), uint64_t(size)) != size)
        return LoadResult::Damaged;
    // Also keeps the subtraction below from wrapping.
    if (bytes.Count() < 4 + 4)
        return LoadResult::Damaged;
    const uint64_t body = bytes.Count() - 4;
    Reader tail{bytes.Data() + body, 4};
    if (tail.U32() != Crc(bytes.Data(), body))
        return LoadResult::Damaged;
    Reader in{bytes.Data(), body};
    const uint8_t* magic = in.Take(4);
    if (!magic || std::memcmp(magic, kMagic, 4) != 0 || in.U32() != kVersion)
        return LoadResult::Damaged;
    m_generation = in.U64();
    const uint32_t count = in.U32();
    // The count comes from the file; testing ok ends the loop once the bytes run out, however
    // large the count is.
    for (uint32_t i = 0; in.ok && i < count; ++i)
    {
        const uint8_t length = in.U8();
        const uint8_t* name = in.Take(length);
        Record record;
        record.generation = in.U64();
        record.size = in.U64();
        record.crc = in.U32();
        // Must come before the name is used, as its pointer is null after a short read.
        if (!in.ok)
            break;
        record.name = fStringA::FromChars(reinterpret_cast<const char*>(name), length);
        m_records.PushBack(record);
    }
    // Bytes left over after the last record count as damage too. Records already parsed are
    // dropped, so a damaged result never exposes a partial list.
    if (!in.ok || in.at != body)
    {
        m_generation = 0;
        m_records.Resize(0);
        return LoadResult::Damaged;
    }
    return LoadResult::Valid;
}

bool SavePartIndex::Store(const fStringA& path) const
{
    Writer out;
    out.Put(kMagic, 4);
    out.U32(kVersion);
    out.U64(m_generation);
    out.U32(uint32_t(m_records.Count()));
    for (const Record& record : m_records)
    {
        out.U8(uint8_t(record.name.Length()));
        out.Put(record.name.CStr(), record.name.Length());
        out.U64(record.generation);
        out.U64(record.size);
        out.U32(record.crc);
    }
    // The checksum is computed before U32 appends it, so it covers exactly what precedes it. One
    // record named "world" gives 20 bytes of header, 26 of record and 4 of checksum, 50 in all.
    out.U32(Crc(out.bytes.Data(), out.bytes.Count()));

    const fStringA temporary = fStringA::Concat(path.CStr(), path.Length(), ".new", 4);
    bool ok;
    {
        fFile file(temporary, FileOpenWrite | FileOpenCreate, SaveDeviceOp_File::kFileBuffer);
        ok = file.IsOpen() && file.GetDevice() && file.GetDevice()->Truncate(file.GetHandle(), out.bytes.Count()) &&
             file.Write(out.bytes.Data(), out.bytes.Count()) == int64_t(out.bytes.Count()) && file.Close();
    }
    // The replace syncs the temporary before the rename and the folder after it.
    ok = ok && fFileIO::ReplaceFile(temporary, path);
    if (!ok)
        fFileIO::DeleteFile(temporary);
    return ok;
}

// The result points into m_records, so it must not be kept across a Load, Set or Remove.
const SavePartIndex::Record* SavePartIndex::Find(const fStringA& name) const
{
    for (const Record& record : m_records)
        if (record.name == name)
            return &record;
    return nullptr;
}

// Overwrites the record of a known name, so repeated calls do not add duplicates.
void SavePartIndex::Set(const fStringA& name, uint64_t generation, uint64_t size, uint32_t crc)
{
    for (Record& record : m_records)
        if (record.name == name)
        {
            record.generation = generation;
            record.size = size;
            record.crc = crc;
            return;
        }
    Record record;
    record.name = name;
    record.generation = generation;
    record.size = size;
    record.crc = crc;
    m_records.PushBack(record);
}

void SavePartIndex::Remove(const fStringA& name)
{
    for (uint64_t i = 0; i < m_records.Count(); ++i)
        if (m_records[i].name == name)
        {
            // The last record fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            m_records[i] = m_records[m_records.Count() - 1];
            m_records.Resize(m_records.Count() - 1);
            return;
        }
}

bool SavePartIndex::Matches(const fStringA& name, const uint8_t* data, uint64_t size) const
{
    const Record* record = Find(name);
    // Size is compared first, so data of the wrong length is refused without computing a checksum.
    return record && record->size == size && record->crc == Crc(data, size);
}
