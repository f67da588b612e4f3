// ArchiveWriter: builds archive sets (".ovl", ".ovs", ".ovd") from a description of their types,
// entries, parts, fix-ups, references and debug data, in either byte order, stored or zlib.
// Indices in the description are the description's own; the writer sorts entries by type and
// symbol hash and parts by name, and remaps every index to the written order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ArchiveWriter
{
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct TypeDesc
{
    std::string category, name, extension;
    uint16_t version = 1;
    bool keyFromName = false;  // write key 0 so the reader resolves the type by its name
};

struct EntryDesc
{
    std::string name;
    uint32_t type = 0;
};

struct DebugSpanDesc
{
    uint32_t start = 0;
    uint32_t source = 0;
    std::string itemPath;
    uint32_t word = 0;
};

struct BlockDesc
{
    std::vector<uint8_t> bytes;
    uint16_t alignment = 16;
    uint32_t owner = 0;
    std::vector<DebugSpanDesc> spans;
};

struct LinkDesc
{
    uint32_t entry, block, offset;
};

struct EntryFixupDesc
{
    uint32_t block, offset, entry;
};

struct PointerFixupDesc
{
    uint32_t slotBlock, slotOffset, targetBlock, targetOffset;
};

struct ChunkDesc
{
    uint32_t parameter = 0;
    std::vector<uint8_t> bytes;
};

struct GroupDesc
{
    uint32_t entry = 0;
    uint16_t directoryGroup = 0;
    std::vector<ChunkDesc> chunks;  // one per pass
    uint64_t cpuBytes = 0, gpuBytes = 0;
};

struct NamedLinkDesc
{
    uint32_t entry;
    uint64_t linkIndex;
};

struct GroupRangeDesc
{
    uint32_t entry;
    uint32_t firstNamedLink;
};

struct PartDesc
{
    std::string name;
    std::vector<BlockDesc> blocks;
    std::vector<LinkDesc> links;
    std::vector<EntryFixupDesc> entryFixups;
    std::vector<PointerFixupDesc> pointerFixups;
    std::vector<GroupDesc> groups;
    bool directory = false;  // false: directorySize 0x12345678
    std::vector<GroupRangeDesc> groupRanges;
    std::vector<NamedLinkDesc> namedLinks;
    uint32_t cpuBytes = 0, gpuBytes = 0;
    bool stored = false;  // kept uncompressed in a zlib archive
};

struct CrossFixupDesc
{
    uint32_t slotPart, slotBlock, slotOffset;
    uint32_t targetPart, targetBlock, targetOffset;
    uint32_t addend = 0;
};

struct ReferenceDesc
{
    std::string name;  // "symbol:extension"; a leading ':' names a shared global
    uint32_t part, block, offset;
};

struct AuxDesc
{
    uint32_t entry;
    std::string suffix;
    uint32_t value = 0;
};

struct DebugSourceDesc
{
    std::string sourcePath, itemName;
    uint32_t fileWord = 0;
    uint32_t entry = 0;
    uint32_t wordA = 0, wordB = 0;
};

struct ArchiveDesc
{
    uint8_t version = 18;
    bool swapped = false;        // fields in the reverse of this machine's order
    bool noEntryWord = false;    // no table E2
    bool entryWords1 = false;    // table E1 present
    bool zlib = false;
    uint32_t compressionKind = 0xFFFFFFFFu;  // overrides the kind written in the flags
    bool streamed = false;       // parts other than main in ".ovs"
    bool perPartFiles = false;   // one ".ovs.<part>" file per part
    bool partHash = false;       // table H
    bool partSizes = false;      // table S
    bool auxLongNames = false;   // flag bit 4
    bool bindOwnNames = false;   // flag bit 5
    std::vector<TypeDesc> types;
    std::vector<EntryDesc> entries;
    std::vector<PartDesc> parts;
    uint32_t mainPart = 0;
    std::vector<std::string> linkedArchives;
    std::vector<ReferenceDesc> references;
    std::vector<CrossFixupDesc> crossFixups;
    std::vector<AuxDesc> aux;
    std::vector<uint32_t> extraWords;
    // Debug data: the root list (pool string 0), file paths and sources.
    bool debugData = false;
    std::string debugRoots;
    std::vector<std::string> debugFiles;
    std::vector<DebugSourceDesc> debugSources;
};

// File suffix (".ovl", ".ovs", ".ovs.<part>", ".ovd") and contents.
using ArchiveFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Written indices of the description's entries and parts.
struct ArchiveMap
{
    std::vector<uint32_t> entryIndex;
    std::vector<uint32_t> partIndex;
};

// The index of the type in desc (same category, name, extension and version), added when missing.
uint32_t FindOrAddType(ArchiveDesc& desc, const TypeDesc& type);

// Adds the entry NAME of the type (registered once) whose data is a zeroed record of recordBytes
// (aligned to 16) in the part, filled at load by the type's loader from the entry's group of
// chunks; its entry index.
uint32_t AddRecordWithChunks(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                             uint32_t recordBytes, std::vector<ChunkDesc> chunks);

// False (with a reason) when the description cannot be written.
bool Build(const ArchiveDesc& desc, ArchiveFiles& out, ArchiveMap* map = nullptr, std::string* error = nullptr);
// Writes every file as basePath + suffix.
bool WriteFiles(const ArchiveFiles& files, const std::string& basePath);

// Adds the entry NAME of the type (registered once) whose data is one block of the part, aligned
// to 16, its pointer slots ({slot offset, target offset} within the block) relocated at load.
void AddRelocatedBlock(ArchiveDesc& desc, PartDesc& part, const TypeDesc& type, const std::string& name,
                       const std::vector<uint8_t>& bytes, const std::vector<std::pair<uint32_t, uint32_t>>& pointers);
} // namespace ArchiveWriter
