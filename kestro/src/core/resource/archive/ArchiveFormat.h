// The archive set's on-disk layout: header, header extension, table block, part data and debug
// block, as decoded native records. Every multi-byte field is stored in the writer's byte order;
// decoding reverses each field by its own width when the header's byte-order flag is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ArchiveFormat
{
constexpr uint32_t kHeaderSize = 80;
constexpr uint32_t kExtensionSize = 64;
constexpr uint8_t kMinVersion = 18;
constexpr char kMagic[4] = {'K', 'V', 'O', 'R'};

// Archive flags (header offset 8).
constexpr uint32_t kFlagEntryWords1 = 0x2;
constexpr uint32_t kFlagStreamed = 0x4;
constexpr uint32_t kFlagAuxLongNames = 0x10;
constexpr uint32_t kFlagBindOwnNames = 0x20;
constexpr uint32_t kCompressionMask = 0x380;
constexpr uint32_t kCompressionShift = 7;
constexpr uint32_t kFlagPartHash = 0x800;
constexpr uint32_t kFlagPartSizes = 0x2000;
constexpr uint32_t kFlagPerPartFiles = 0x4000;

constexpr uint32_t kNoDirectory = 0x12345678;
constexpr uint32_t kNoBlock = 0xFFFFFFFF;

// Record sizes in the file.
constexpr uint32_t kTypeRecordSize = 24;
constexpr uint32_t kEntryRecordSize = 12;
constexpr uint32_t kPartRecordSize = 68;
constexpr uint32_t kPartHashSize = 8;
constexpr uint32_t kAuxRecordSize = 12;
constexpr uint32_t kReferenceRecordSize = 20;
constexpr uint32_t kCrossFixupSize = 12;
constexpr uint32_t kPartSizesSize = 8;
constexpr uint32_t kHeapRecordSize = 4;
constexpr uint32_t kBlockRecordSize = 24;
constexpr uint32_t kGroupRecordSize = 24;
constexpr uint32_t kChunkRecordSize = 8;
constexpr uint32_t kEntryFixupSize = 12;
constexpr uint32_t kLinkRecordSize = 12;
constexpr uint32_t kPointerFixupSize = 16;
constexpr uint32_t kDirectoryHeadSize = 16;
constexpr uint32_t kGroupRangeSize = 8;
constexpr uint32_t kNamedLinkSize = 16;
constexpr uint32_t kDebugSpanSize = 16;
constexpr uint32_t kDebugSourceSize = 24;

struct Header
{
    uint8_t magic[4];
    uint8_t reserved;
    uint8_t version;
    uint8_t swapped;
    uint8_t noEntryWord;
    uint32_t flags;
    uint32_t mainPart;
    uint32_t namePoolSize;
    uint32_t extraWordCount;
    uint32_t auxCount;
    uint16_t linkedArchiveCount;
    uint16_t typeCount;
    uint32_t reserved32;
    uint32_t entryCount;
    uint32_t referenceCount;
    uint32_t partCount;
    uint32_t reserved48;
    uint32_t blockCount;
    uint32_t reserved56;
    uint32_t reserved60;
    uint32_t crossFixupCount;
    uint32_t debugPoolSize;
    uint32_t debugSpanCount;
    uint32_t debugFileWordCount;
    // Extension.
    uint32_t partNamePoolSize;
    uint32_t debugSourceCount;
    uint32_t namePoolKeepSize;

    uint32_t Compression() const { return (flags & kCompressionMask) >> kCompressionShift; }
};

struct TypeRecord
{
    uint32_t nameOffset;
    uint32_t typeKey;
    uint16_t version;
    uint16_t reserved;
    uint32_t firstEntry;
    uint32_t entryCount;
};

struct EntryRecord
{
    uint32_t nameOffset;
    uint32_t symbolHash;
    uint16_t reserved;
    uint16_t typeIndex;
};

struct PartRecord
{
    uint32_t nameOffset;
    uint32_t firstBlock;
    uint32_t firstCrossFixup;
    uint32_t blockCount;
    uint16_t groupCount;
    uint16_t heapCount;
    uint32_t chunkCount;
    uint32_t pointerFixupCount;
    uint32_t linkCount;
    uint32_t dataOffset;
    uint32_t directorySize;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t entryFixupBytes;
    uint32_t lowOffset;
    uint32_t highOffset;
    uint32_t firstDebugSpan;

    bool HasDirectory() const { return directorySize != 0 && directorySize != kNoDirectory; }
};

struct PartHash
{
    uint32_t hash;
    uint32_t index;
};

struct AuxRecord
{
    uint32_t entry;
    uint32_t suffixOffset;
    uint32_t value;
};

struct ReferenceRecord
{
    uint32_t symbolHash;
    uint32_t nameOffset;
    uint32_t reserved;
    uint32_t block;
    uint32_t offset;
};

struct CrossFixup
{
    uint32_t slotOffset;
    uint32_t targetOffset;
    uint32_t addend;
};

struct PartSizes
{
    uint32_t cpuBytes;
    uint32_t gpuBytes;
};

struct HeapRecord
{
    uint16_t alignment;
    uint16_t blockCount;
};

struct BlockRecord
{
    static constexpr uint32_t kOwnsMemory = 1;

    uint8_t* memory;  // set at run time
    uint32_t size;
    uint32_t globalOffset;
    uint32_t ownerEntry;
    uint32_t debugSpanCount;
    uint32_t runtimeFlags;  // kOwnsMemory: memory is the allocation (blocks of a heap may share one)
};

struct GroupRecord
{
    uint32_t entry;
    uint16_t directoryGroup;
    uint16_t passCount;
    uint64_t cpuBytes;
    uint64_t gpuBytes;
};

struct ChunkRecord
{
    uint32_t parameter;
    uint32_t size;
};

struct EntryFixup
{
    uint32_t block;
    uint32_t offset;
    uint32_t entry;
};

struct LinkRecord
{
    uint32_t entry;
    uint32_t block;
    uint32_t offset;
};

struct PointerFixup
{
    uint32_t slotBlock;
    uint32_t slotOffset;
    uint32_t targetBlock;
    uint32_t targetOffset;
};

struct GroupRange
{
    uint32_t entry;
    uint32_t firstNamedLink;
};

struct NamedLinkRecord
{
    uint32_t entry;
    uint32_t reserved;
    uint64_t linkIndex;
};

struct DebugSpan
{
    uint32_t start;
    uint32_t source;
    uint32_t itemPath;
    uint32_t word;
};

struct DebugSource
{
    uint32_t sourcePath;
    uint32_t itemName;
    uint32_t fileWord;
    uint32_t entry;
    uint32_t wordA;
    uint32_t wordB;
};

// Byte offsets of the tables inside the table block (Size() is the whole block).
struct TableLayout
{
    uint64_t types, entries, entryWords1, entryWords2, partNamePool, parts, partHashes, extraWords, linkedNames,
        aux, references, crossFixups, partSizes, total;
};

// Reads fields of one byte order from a byte span.
class FieldReader
{
public:
    FieldReader(const uint8_t* bytes, bool swap) : m_bytes(bytes), m_swap(swap) {}
    uint16_t U16(size_t at) const
    {
        uint16_t v;
        std::memcpy(&v, m_bytes + at, 2);
        return m_swap ? __builtin_bswap16(v) : v;
    }
    uint32_t U32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, m_bytes + at, 4);
        return m_swap ? __builtin_bswap32(v) : v;
    }
    uint64_t U64(size_t at) const
    {
        uint64_t v;
        std::memcpy(&v, m_bytes + at, 8);
        return m_swap ? __builtin_bswap64(v) : v;
    }

private:
    const uint8_t* m_bytes;
    bool m_swap;
};

// Decodes the 80-byte header and the 64-byte extension; false on a wrong magic or a version
// below 18.
bool DecodeHeader(const uint8_t* header, const uint8_t* extension, Header& out);
// The table block's layout; false when a size does not fit 32 bits of file.
bool ComputeTableLayout(const Header& header, TableLayout& out);

// Record decoders: count records of the file form at bytes into out.
void DecodeTypes(const uint8_t* bytes, bool swap, uint32_t count, TypeRecord* out);
void DecodeEntries(const uint8_t* bytes, bool swap, uint32_t count, EntryRecord* out);
void DecodeWords(const uint8_t* bytes, bool swap, uint32_t count, uint32_t* out);
void DecodeParts(const uint8_t* bytes, bool swap, uint32_t count, PartRecord* out);
void DecodeHeaps(const uint8_t* bytes, bool swap, uint32_t count, HeapRecord* out);
void DecodeBlocks(const uint8_t* bytes, bool swap, uint32_t count, BlockRecord* out);
void DecodeGroups(const uint8_t* bytes, bool swap, uint32_t count, GroupRecord* out);
void DecodeNamedLinks(const uint8_t* bytes, bool swap, uint32_t count, NamedLinkRecord* out);
// Records made only of 32-bit words (part hashes, aux, references, cross fix-ups, sizes, chunks,
// entry fix-ups, links, pointer fix-ups, group ranges, debug spans and sources).
template <typename T>
void DecodeWordRecords(const uint8_t* bytes, bool swap, uint32_t count, T* out)
{
    static_assert(sizeof(T) % 4 == 0, "word records");
    DecodeWords(bytes, swap, uint32_t(count * (sizeof(T) / 4)), reinterpret_cast<uint32_t*>(out));
}

// The name at offset in a pool of poolSize bytes; "" when the offset is outside the pool or the
// name runs to the pool's end without its terminator.
const char* PoolString(const char* pool, uint64_t poolSize, uint64_t offset);

// 64-bit FNV-1 over the ASCII lower case of text, bytes taken as signed.
uint64_t Fnv1LowerHash(const char* text, size_t n);

// Total size of the debug block.
uint64_t DebugBlockSize(const Header& header);
} // namespace ArchiveFormat
