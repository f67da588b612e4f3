// The count of refused content files: one atomic, no heap, so it outlives every other system.
#include "kestro/src/core/content/ContentFaults.h"

#include <atomic>

namespace
{
std::atomic<uint32_t> g_contentFaultCount{0};
} // namespace

namespace ContentFaults
{
void Add() { g_contentFaultCount.fetch_add(1, std::memory_order_relaxed); }

uint32_t Count() { return g_contentFaultCount.load(std::memory_order_relaxed); }
} // namespace ContentFaults
