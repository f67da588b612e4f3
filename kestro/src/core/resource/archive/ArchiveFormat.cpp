// Decoding of the archive layout: header checks, table-block sizing and the per-record field
// widths that byte-order reversal follows.
#include "kestro/src/core/resource/archive/ArchiveFormat.h"

namespace ArchiveFormat
{
// Turns the archive's stored tables into native records and works out where each table lies.
// DecodeHeader comes first, because its swapped byte gives the byte order for the other decoders
// and its counts and flags feed ComputeTableLayout and DebugBlockSize. The record decoders step
// through the file by the fixed record sizes and read each field at its own offset and width. They
// do no bounds checks, so the caller must already know that the input holds count records and that
// out has room for them.
bool DecodeHeader(const uint8_t* h, const uint8_t* e, Header& out)
{
    // Single bytes read the same in either byte order, so this flag can be read before the order
    // is known.
    const bool swap = h[6] != 0;
    const FieldReader r(h, swap);
    const FieldReader x(e, swap);
    std::memcpy(out.magic, h, 4);
    out.reserved = h[4];
    out.version = h[5];
    out.swapped = h[6];
    out.noEntryWord = h[7];
    out.flags = r.U32(8);
    out.mainPart = r.U32(12);
    out.namePoolSize = r.U32(16);
    out.extraWordCount = r.U32(20);
    out.auxCount = r.U32(24);
    out.linkedArchiveCount = r.U16(28);
    out.typeCount = r.U16(30);
    out.reserved32 = r.U32(32);
    out.entryCount = r.U32(36);
    out.referenceCount = r.U32(40);
    out.partCount = r.U32(44);
    out.reserved48 = r.U32(48);
    out.blockCount = r.U32(52);
    out.reserved56 = r.U32(56);
    out.reserved60 = r.U32(60);
    out.crossFixupCount = r.U32(64);
    out.debugPoolSize = r.U32(68);
    out.debugSpanCount = r.U32(72);
    out.debugFileWordCount = r.U32(76);
    out.partNamePoolSize = x.U32(0);
    out.debugSourceCount = x.U32(4);
    out.namePoolKeepSize = x.U32(8);
    // Judged last, so out is filled in even when the answer is false.
    return std::memcmp(out.magic, kMagic, 4) == 0 && out.version >= kMinVersion;
}

// Lays the tables end to end. An absent optional table still gets an offset, equal to the next
// table's, so readers must test the same flag or count before using it.
bool ComputeTableLayout(const Header& h, TableLayout& t)
{
    // 64-bit sums of 32-bit counts cannot overflow; the caller checks the total against the file.
    const uint64_t n = h.entryCount, p = h.partCount;
    uint64_t at = 0;
    t.types = at;
    at += uint64_t(kTypeRecordSize) * h.typeCount;
    t.entries = at;
    at += uint64_t(kEntryRecordSize) * n;
    t.entryWords1 = at;
    if (h.flags & kFlagEntryWords1)
        at += 4 * n;
    t.entryWords2 = at;
    // This byte works the other way round from the flags: non-zero means the table is absent.
    if (!h.noEntryWord)
        at += 4 * n;
    t.partNamePool = at;
    at += h.partNamePoolSize;
    t.parts = at;
    at += uint64_t(kPartRecordSize) * p;
    t.partHashes = at;
    if (h.flags & kFlagPartHash)
        at += uint64_t(kPartHashSize) * p;
    t.extraWords = at;
    at += 4ull * h.extraWordCount;
    t.linkedNames = at;
    at += 4ull * h.linkedArchiveCount;
    // The part name pool can have any length, so later offsets may be odd until this rounding.
    // With one type, one part, a 5-byte pool and no other tables, parts start at 29 and end at 97,
    // and aux starts at 100.
    at = (at + 3) & ~uint64_t(3);
    t.aux = at;
    at += uint64_t(kAuxRecordSize) * h.auxCount;
    t.references = at;
    at += uint64_t(kReferenceRecordSize) * h.referenceCount;
    t.crossFixups = at;
    at += uint64_t(kCrossFixupSize) * h.crossFixupCount;
    t.partSizes = at;
    if (h.flags & kFlagPartSizes)
        at += uint64_t(kPartSizesSize) * p;
    t.total = at;
    return at <= 0xFFFFFFFFull;
}

// The name slot is read as 8 bytes and then cut to 32 bits, which finds the low half in either
// byte order; in big-endian data it sits in bytes 4 to 7.
void DecodeTypes(const uint8_t* b, bool swap, uint32_t count, TypeRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kTypeRecordSize)
    {
        const FieldReader r(b, swap);
        // The 64-bit slot holds the name offset in its low 32 bits.
        out[i].nameOffset = uint32_t(r.U64(0));
        out[i].typeKey = r.U32(8);
        out[i].version = r.U16(12);
        out[i].reserved = r.U16(14);
        out[i].firstEntry = r.U32(16);
        out[i].entryCount = r.U32(20);
    }
}

void DecodeEntries(const uint8_t* b, bool swap, uint32_t count, EntryRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kEntryRecordSize)
    {
        const FieldReader r(b, swap);
        out[i].nameOffset = r.U32(0);
        out[i].symbolHash = r.U32(4);
        out[i].reserved = r.U16(8);
        out[i].typeIndex = r.U16(10);
    }
}

// Also serves DecodeWordRecords, which works because those structs are plain runs of 32-bit words
// with the same layout as in the file.
void DecodeWords(const uint8_t* b, bool swap, uint32_t count, uint32_t* out)
{
    const FieldReader r(b, swap);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = r.U32(size_t(i) * 4);
}

// Bytes 20 to 23 of each record are not decoded.
void DecodeParts(const uint8_t* b, bool swap, uint32_t count, PartRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kPartRecordSize)
    {
        const FieldReader r(b, swap);
        PartRecord& p = out[i];
        p.nameOffset = r.U32(0);
        p.firstBlock = r.U32(4);
        p.firstCrossFixup = r.U32(8);
        p.blockCount = r.U32(12);
        p.groupCount = r.U16(16);
        p.heapCount = r.U16(18);
        p.chunkCount = r.U32(24);
        p.pointerFixupCount = r.U32(28);
        p.linkCount = r.U32(32);
        p.dataOffset = r.U32(36);
        p.directorySize = r.U32(40);
        p.compressedSize = r.U32(44);
        p.uncompressedSize = r.U32(48);
        p.entryFixupBytes = r.U32(52);
        p.lowOffset = r.U32(56);
        p.highOffset = r.U32(60);
        p.firstDebugSpan = r.U32(64);
    }
}

// The two halves are reversed separately; reversing the record as one 32-bit word would exchange
// them. Big-endian bytes 00 10 00 03 give alignment 16 and blockCount 3.
void DecodeHeaps(const uint8_t* b, bool swap, uint32_t count, HeapRecord* out)
{
    const FieldReader r(b, swap);
    for (uint32_t i = 0; i < count; ++i)
    {
        out[i].alignment = r.U16(size_t(i) * 4);
        out[i].blockCount = r.U16(size_t(i) * 4 + 2);
    }
}

void DecodeBlocks(const uint8_t* b, bool swap, uint32_t count, BlockRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kBlockRecordSize)
    {
        const FieldReader r(b, swap);
        // The record's first 8 bytes are skipped: memory is a run-time pointer and starts null, as
        // runtimeFlags starts at 0.
        out[i].memory = nullptr;
        out[i].size = r.U32(8);
        out[i].globalOffset = r.U32(12);
        out[i].ownerEntry = r.U32(16);
        out[i].debugSpanCount = r.U32(20);
        out[i].runtimeFlags = 0;
    }
}

void DecodeGroups(const uint8_t* b, bool swap, uint32_t count, GroupRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kGroupRecordSize)
    {
        const FieldReader r(b, swap);
        out[i].entry = r.U32(0);
        out[i].directoryGroup = r.U16(4);
        out[i].passCount = r.U16(6);
        out[i].cpuBytes = r.U64(8);
        out[i].gpuBytes = r.U64(16);
    }
}

// The 64-bit linkIndex rules out DecodeWordRecords here, since reversing it word by word would
// leave its halves exchanged.
void DecodeNamedLinks(const uint8_t* b, bool swap, uint32_t count, NamedLinkRecord* out)
{
    for (uint32_t i = 0; i < count; ++i, b += kNamedLinkSize)
    {
        const FieldReader r(b, swap);
        out[i].entry = r.U32(0);
        out[i].reserved = r.U32(4);
        out[i].linkIndex = r.U64(8);
    }
}

// The result points into the pool and lives only as long as it does. A bad offset and a stored
// empty name both give "", so callers cannot tell them apart.
const char* PoolString(const char* pool, uint64_t poolSize, uint64_t offset)
{
    if (!pool || offset >= poolSize || !std::memchr(pool + offset, 0, size_t(poolSize - offset)))
        return "";
    return pool + offset;
}

uint64_t Fnv1LowerHash(const char* text, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        h *= 0x100000001b3ull;
        // The multiply comes before the XOR, as FNV-1 requires. Sign extension means byte 0xE9 is
        // XORed as 0xFFFFFFFFFFFFFFE9, so text outside ASCII hashes differently than with unsigned
        // bytes.
        h ^= uint64_t(int64_t(int8_t(c)));
    }
    return h;
}

uint64_t DebugBlockSize(const Header& h)
{
    // The file words and the sources are each padded to 16 bytes: 5 words take 20 bytes and count
    // as 32, and 3 sources take 72 and count as 80.
    const uint64_t words = (4ull * h.debugFileWordCount + 15) & ~uint64_t(15);
    const uint64_t sources = (uint64_t(kDebugSourceSize) * h.debugSourceCount + 15) & ~uint64_t(15);
    return uint64_t(h.debugPoolSize) + uint64_t(kDebugSpanSize) * h.debugSpanCount + words + sources;
}
} // namespace ArchiveFormat
