// The engine start description: the one global record that the game fills on the game thread
// before the engine core starts, and that the start-up reads. Fields nothing reads are carried
// with their defaults.
#pragma once

#include <cstdint>

struct EngineStartDesc
{
    static constexpr uint32_t kMaxSmallBlockSizes = 16;
    static constexpr uint32_t kScriptHeapCount = 3;

    // 0: no engine heap of its own; the process keeps its start-up heap as the default.
    uint32_t mainHeapSize = 0x8000000;
    uint32_t secondHeapSize = 0x8000000;  // not read
    uint32_t thirdSize = 0x200000;        // not read
    // Script heaps: the first starts the script manager when not 0; the others must stay 0 in
    // this configuration (one script manager only).
    uint32_t scriptHeapSizes[kScriptHeapCount] = {0x400000, 0, 0};
    int32_t scriptCollectionPauses[kScriptHeapCount] = {200, 200, 200};
    int32_t scriptCollectionStepMultipliers[kScriptHeapCount] = {200, 200, 200};
    uint64_t startupContentSize = 0x1000000;
    const char* applicationName = "Unnamed Kestro Game";
    uint32_t applicationValue = 0;
    const char* mainScriptModule = nullptr;
    uint32_t reserved0 = 0;
    // When set the script heap is created with the flags 0x90C000F instead of 0x90C0000.
    uint8_t scriptHeapOption = 0;
    // Ascending block sizes of the small-block allocator; a count of 0 starts none.
    uint64_t smallBlockSizes[kMaxSmallBlockSizes] = {24, 32, 40, 48, 56, 64};
    uint64_t smallBlockCount = 6;
    uint16_t reserved16 = 4321;
    uint64_t reserved1 = 8;
    uint16_t reserved2 = 0;
    uint64_t reserved3 = 4096;
    uint64_t reserved4 = 512;
    uint64_t serviceSize = 0x300000;
    float applicationFactor = 1.0f;
    const char* const* startupContentFolders = kDefaultStartupContentFolders;
    uint64_t startupContentFolderCount = 2;
    const char* mainContentRoot = "\\ovldata\\DevelopmentMain\\Main";         // not read
    const char* engineContentRoot = "\\ovldata\\DevelopmentMain\\KestroMain";  // not read
    uint8_t startupContentOption = 0;
    uint32_t reserved5[2] = {0, 0};
    float reservedFloat = 16.0f;

    static const char* const kDefaultStartupContentFolders[2];
};

// The process-wide description; written only before EngineCore::Initialise.
EngineStartDesc& fEngineStartDesc();

// The mount configuration handed to the file system's first start; null for the default one.
class fFileSystemConfig;
fFileSystemConfig*& fEngineMountConfig();
