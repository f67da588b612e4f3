// The fixed registration order of the program's log channels: the list is built from these
// ranks so that its order never depends on which module's static initialiser runs first.
#pragma once

#include <cstdint>

constexpr uint32_t kLogChannelOrderCount = 249;
constexpr uint32_t kLogChannelUnranked = 0xFFFFFFFFu;

// Rank of the `occurrence`-th channel (0-based) of that name, compared exactly; unranked for a
// name outside the table or an occurrence beyond those it lists.
uint32_t fLogChannelRank(const char* name, uint32_t occurrence);
// Name at a rank; null outside the table.
const char* fLogChannelOrderName(uint32_t rank);
