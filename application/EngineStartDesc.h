// The engine start description: the one global record that the game fills on the game thread
// before the engine core starts, and that the start-up reads.
#pragma once

#include <cstdint>

struct EngineStartDesc
{
    static constexpr uint32_t kMaxSmallBlockSizes = 16;
    static constexpr uint32_t kMemoryBudgetCount = 4;
    static constexpr uint32_t kContentRootCount = 2;

    // 0: no engine heap of its own; the process keeps its start-up heap as the default.
    uint32_t mainHeapSize = 0;
    // Ascending block sizes of the small-block allocator; a count of 0 starts none.
    uint64_t smallBlockSizes[kMaxSmallBlockSizes] = {24, 32, 40, 48, 56, 64};
    uint64_t smallBlockCount = 6;
    const char* companyName = "Orvane";
    const char* applicationName = "Unnamed Kestro Game";
    const char* scriptModule = nullptr;
    const char* contentRoots[kContentRootCount] = {};
    uint64_t memoryBudgets[kMemoryBudgetCount] = {};
};

// The process-wide description; written only before EngineCore::Start.
EngineStartDesc& fEngineStartDesc();
