// The data of a "WorldDesc" resource (version 24, extension "world"): one 200-byte record read in
// place, whose pointer slots the archive loader has fixed up, and its decoding into the view the
// world and its loader read. A count never goes without its array: a record that breaks that, or
// lists a null name, decodes to nothing and the world's load fails.
#pragma once

#include <cstddef>
#include <cstdint>

class ResourceDataCheck;
class ResourceProvider;
struct WorldLoadDescription;

// A group of archives mounted only when its content file exists: {content path; archive names;
// count}, 24 bytes in the record.
struct WorldConditionalArchives
{
    const char* contentPath = nullptr;
    const char* const* archives = nullptr;
    uint32_t archiveCount = 0;
};

// One gameplay-data resource the World script class lists: {resource name; flag}, 16 bytes.
struct WorldDescGameplayDataRecord
{
    const char* name;
    uint8_t flag;
    uint8_t reserved[7];
};

// Offsets are the format's; the writer in tools/kestro_archive lays the same bytes.
struct WorldDescRecord
{
    static constexpr uint32_t kVersion = 24;
    static constexpr uint32_t kSize = 200;
    static constexpr uint32_t kWaitForPresentation = 1;

    uint32_t flags;                                    // 0: bit 0 waits for the presentation object
    uint32_t archiveCount;                             // 4
    const char* const* archives;                       // 8
    uint32_t assetPackageCount;                        // 16
    uint32_t conditionalCount;                         // 20
    const char* const* assetPackages;                  // 24
    const WorldConditionalArchives* conditionals;      // 32
    uint32_t entityCountA;                             // 40
    uint32_t entityCountB;                             // 44
    const char* const* entitiesA;                      // 48: prefab names made before the script's Load
    const char* const* entitiesB;                      // 56: and after it
    const char* scriptModule;                          // 64: null for a world without a script
    const char* lodParams;                             // 72: "LODManagerParamsDesc" name, or null
    uint32_t gameplayDataCount;                        // 80
    uint32_t reserved0;                                // 84
    const WorldDescGameplayDataRecord* gameplayData;   // 88
    uint8_t reserved1[56];                             // 96
    uint64_t userValue;                                // 152: the value the world's info interface answers
    uint8_t reserved2[40];                             // 160
};
static_assert(sizeof(WorldConditionalArchives) == 24);
static_assert(sizeof(WorldDescGameplayDataRecord) == 16);
static_assert(sizeof(WorldDescRecord) == WorldDescRecord::kSize);
static_assert(offsetof(WorldDescRecord, gameplayData) == 88);
static_assert(offsetof(WorldDescRecord, userValue) == 152);

namespace WorldDescription
{
constexpr const char* kTypeName = "WorldDesc";
constexpr const char* kExtension = "world";
// No list of a description holds more than this; a larger count marks a damaged record.
constexpr uint32_t kMaxListCount = 1u << 16;

// Fills out from the record; false (out left empty) when the record is damaged. The view points
// into the record, so it lives as long as the resource stays loaded.
bool Decode(const void* record, WorldLoadDescription& out);
// The type's layout check: every list, name and group the record points at is held by its archive.
bool CheckData(const ResourceDataCheck& check, const void* record);
// The loaded data of "<name>:world" in resources, or null.
const WorldDescRecord* Find(ResourceProvider* resources, const char* name);
} // namespace WorldDescription
