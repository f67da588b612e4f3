// Writer of world descriptions: one "WorldDesc" resource (version 24, extension "world") per
// world, the 200-byte record the engine reads in place with its names and lists laid behind it
// in the same block. The JSON form is in README.md beside this file.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <yajl/yajl_tree.h>

#include <cstdint>
#include <string>
#include <vector>

namespace WorldDescriptionWriter
{
struct ConditionalGroup
{
    std::string contentPath;  // relative to the content root; the group mounts when it exists
    std::vector<std::string> archives;
};

struct GameplayData
{
    std::string name;
    bool flag = false;
};

struct World
{
    static constexpr uint32_t kWaitForPresentation = 1;

    std::string name;  // the world's name: the resource is "<name>:world"
    uint32_t flags = 0;
    std::vector<std::string> archives;  // content paths without extension, mounted as overlays
    std::vector<std::string> assetPackages;
    std::vector<ConditionalGroup> conditionalArchives;
    std::vector<std::string> entitiesA;  // prefab names made before the world script's Load
    std::vector<std::string> entitiesB;  // and after it
    std::string scriptModule;            // empty: no world script
    std::string lodParams;               // "LODManagerParamsDesc" name; empty: none
    std::vector<GameplayData> gameplayData;
    uint64_t userValue = 0;
};

// Adds the "WorldDesc" type (once) and one entry per world to the part with index `part`.
void AddWorlds(ArchiveWriter::ArchiveDesc& desc, uint32_t part, const std::vector<World>& worlds);
// An archive of the worlds alone, in its part "main".
ArchiveWriter::ArchiveDesc WorldArchive(const std::vector<World>& worlds);

// The JSON form: {"worlds": [{...}, ...]}. False with the faulty item's place in error.
bool ParseWorlds(const std::string& json, std::vector<World>& out, std::string* error = nullptr);
// The array of a "worlds" key (null: none), as an archive description's own "worlds" key.
bool ReadWorlds(yajl_val worlds, std::vector<World>& out, std::string& error);
bool LoadWorldsFile(const std::string& path, std::vector<World>& out, std::string* error = nullptr);
} // namespace WorldDescriptionWriter
