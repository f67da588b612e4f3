// Dense run-time type ids handed out by static initialisers from one counter per family of
// classes. Counters start at -1 so the first class of a family gets 0; ids are never stored.
#pragma once

#include <atomic>
#include <cstdint>

// 32-bit family: one atomic fetch-and-add per id.
class TypeIdCounter32
{
public:
    constexpr TypeIdCounter32() = default;
    uint32_t Take() { return static_cast<uint32_t>(m_value.fetch_add(1, std::memory_order_relaxed) + 1); }

private:
    std::atomic<int32_t> m_value{-1};
};

// 64-bit family: compare-and-swap loop with back-off; the id is the new value.
class TypeIdCounter64
{
public:
    constexpr TypeIdCounter64() = default;
    uint64_t Take();

private:
    std::atomic<int64_t> m_value{-1};
};

// Transform flag bits: the n-th client gets the mask 1 << (n mod 64).
class TransformFlagCounter
{
public:
    constexpr TransformFlagCounter() = default;
    uint64_t TakeBit();

private:
    std::atomic<int64_t> m_value{0};
};

// The families of the engine and the game.
extern TypeIdCounter32 g_worldServiceIdCounter;
extern TypeIdCounter32 g_interfaceIdCounter;
extern TypeIdCounter32 g_animationKindIdCounter;
extern TypeIdCounter32 g_propDataKindIdCounter;
constexpr uint32_t kEventListenerFamilies = 7;
extern TypeIdCounter64 g_eventListenerTypeIdCounters[kEventListenerFamilies];
extern TransformFlagCounter g_transformFlagCounter;

// djb2 over a type name (hash * 33 + byte, 32-bit): the type id of a console value kind.
uint32_t fTypeNameHash(const char* name);
