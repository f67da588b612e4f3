// Writers of streaming content: pack archives (an always-resident "STATIC" part and streamed
// parts such as "Textures_L0" with recorded sizes) and declaration archives holding
// "AssetPackageRes" records and a "Default" "StreamManagerSpec".
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ContentPackWriter
{
struct Part
{
    std::string name;
    uint64_t cpuBytes = 0, gpuBytes = 0;
};

struct Pack
{
    // "STATIC" is the main part (added with no memory when not listed); the others are streamed.
    std::vector<Part> parts;
    // One resource of each type in the "STATIC" part (e.g. a sound bank record).
    std::vector<ArchiveWriter::TypeDesc> resourceTypes;
};

struct Declaration
{
    std::string name;
    std::string path;  // relative to the content root, without extension
    bool global = false;
};

struct GroupBudget
{
    std::string name;
    uint32_t cpuMiB = 0;
    std::vector<std::pair<uint32_t, uint32_t>> gpuTable;  // {minimum video memory MiB, GPU MiB}
};

struct StreamSpec
{
    std::vector<GroupBudget> groups;
    float settleThreshold = 0.0f;
};

ArchiveWriter::ArchiveDesc PackArchive(const Pack& pack);
// The declarations, and the specification "Default" when given.
ArchiveWriter::ArchiveDesc DeclarationArchive(const std::vector<Declaration>& declarations, const StreamSpec* spec);

// Command-line forms: "NAME=CPU:GPU" for a part, "NAME=PATH[:global]" for a declaration,
// "GROUP=CPU[,MIN:GPU...]" for a group budget. False when malformed.
bool ParsePart(const std::string& text, Part& out);
bool ParseDeclaration(const std::string& text, Declaration& out);
bool ParseGroupBudget(const std::string& text, GroupBudget& out);
} // namespace ContentPackWriter
