// The shared xorshift word.
#include "Src/Game/Crowd/FastRandomState.h"

namespace Game
{
// The start must be nonzero, since xorshift maps zero to itself.
std::atomic<uint32_t> FastRandomState::word{1u};

uint32_t FastRandomState::Next()
{
    uint32_t x = word.load(std::memory_order_relaxed);
    uint32_t next = Advance(x);
    // A failed exchange reloads x, so next must be derived again or another caller's step is
    // overwritten.
    while (!word.compare_exchange_weak(x, next, std::memory_order_relaxed))
        next = Advance(x);
    return next;
}

float FastRandomState::Draw()
{
    return ToUnit(Next());
}
} // namespace Game
