// Entity ids: 64-bit values handed out by a counter that every world of one description shares.
// 0 is never an id, and an id is never handed out twice.
#pragma once

#include <atomic>
#include <cstdint>

using EntityID = uint64_t;
constexpr EntityID kNoEntity = 0;

namespace Entity
{
// Takes the counter's current value as the new id and advances the counter by one. Safe from
// any number of threads; the counter must start above 0.
EntityID TakeNewEntityID(std::atomic<uint64_t>& counter);
} // namespace Entity
