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

struct TypeSpec
{
    std::string category, name, extension;
    uint16_t version = 1;
    bool keyFromName = false;  // write key 0 so the reader resolves the type by its name
};

struct EntrySpec
{
    std::string name;
    uint32_t type = 0;
};

struct DebugSpanSpec
{
    uint32_t start = 0;
    uint32_t source = 0;
    std::string itemPath;
    uint32_t word = 0;
};

struct BlockSpec
{
    std::vector<uint8_t> bytes;
    uint16_t alignment = 16;
    uint32_t owner = 0;
    std::vector<DebugSpanSpec> spans;
};

struct LinkSpec
{
    uint32_t entry, block, offset;
};

struct EntryFixupSpec
{
    uint32_t block, offset, entry;
};

struct PointerFixupSpec
{
    uint32_t slotBlock, slotOffset, targetBlock, targetOffset;
};

struct ChunkSpec
{
    uint32_t parameter = 0;
    std::vector<uint8_t> bytes;
};

struct GroupSpec
{
    uint32_t entry = 0;
    uint16_t directoryGroup = 0;
    std::vector<ChunkSpec> chunks;  // one per pass
    uint64_t cpuBytes = 0, gpuBytes = 0;
};

struct NamedLinkSpec
{
    uint32_t entry;
    uint64_t linkIndex;
};

struct GroupRangeSpec
{
    uint32_t entry;
    uint32_t firstNamedLink;
};

struct PartSpec
{
    std::string name;
    std::vector<BlockSpec> blocks;
    std::vector<LinkSpec> links;
    std::vector<EntryFixupSpec> entryFixups;
    std::vector<PointerFixupSpec> pointerFixups;
    std::vector<GroupSpec> groups;
    bool directory = false;  // false: directorySize 0x12345678
    std::vector<GroupRangeSpec> groupRanges;
    std::vector<NamedLinkSpec> namedLinks;
    uint32_t cpuBytes = 0, gpuBytes = 0;
    bool stored = false;  // kept uncompressed in a zlib archive
};

struct CrossFixupSpec
{
    uint32_t slotPart, slotBlock, slotOffset;
    uint32_t targetPart, targetBlock, targetOffset;
    uint32_t addend = 0;
};

struct ReferenceSpec
{
    std::string name;  // "symbol:extension"; a leading ':' names a shared global
    uint32_t part, block, offset;
};

struct AuxSpec
{
    uint32_t entry;
    std::string suffix;
    uint32_t value = 0;
};

struct DebugSourceSpec
{
    std::string sourcePath, itemName;
    uint32_t fileWord = 0;
    uint32_t entry = 0;
    uint32_t wordA = 0, wordB = 0;
};

struct ArchiveSpec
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
    std::vector<TypeSpec> types;
    std::vector<EntrySpec> entries;
    std::vector<PartSpec> parts;
    uint32_t mainPart = 0;
    std::vector<std::string> linkedArchives;
    std::vector<ReferenceSpec> references;
    std::vector<CrossFixupSpec> crossFixups;
    std::vector<AuxSpec> aux;
    std::vector<uint32_t> extraWords;
    // Debug data: the root list (pool string 0), file paths and sources.
    bool debugData = false;
    std::string debugRoots;
    std::vector<std::string> debugFiles;
    std::vector<DebugSourceSpec> debugSources;
};

// File suffix (".ovl", ".ovs", ".ovs.<part>", ".ovd") and contents.
using ArchiveFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Written indices of the description's entries and parts.
struct ArchiveMap
{
    std::vector<uint32_t> entryIndex;
    std::vector<uint32_t> partIndex;
};

// False (with a reason) when the description cannot be written.
bool Build(const ArchiveSpec& spec, ArchiveFiles& out, ArchiveMap* map = nullptr, std::string* error = nullptr);
// Writes every file as basePath + suffix.
bool WriteFiles(const ArchiveFiles& files, const std::string& basePath);
} // namespace ArchiveWriter
