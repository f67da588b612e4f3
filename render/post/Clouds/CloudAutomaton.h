// The clouds' automaton cell: 16 bits, two cells to a 32-bit texel, and the rules of its two
// passes as the compute shaders apply them (CloudSimulator.comp). The CPU forms here are the
// reference the device's passes are checked against.
#pragma once

#include <cstdint>

namespace CloudCell
{
constexpr uint32_t kHumidity = 1;
constexpr uint32_t kActivation = 2;
constexpr uint32_t kCloud = 4;
// No ellipsoid reached the cell in the last supply pass; the value every cell starts with.
constexpr uint32_t kEmpty = 2048;

// Texel i of a row holds cell 2i in its high half and cell 2i + 1 in its low half.
inline uint32_t Pack(uint32_t even, uint32_t odd) { return (even << 16) | (odd & 0xFFFFu); }
inline uint32_t Unpack(uint32_t texel, uint32_t x) { return (x & 1) ? texel & 0xFFFFu : texel >> 16; }

// The supply rule for a cell an ellipsoid reaches with fall-off f (1 at its centre, 0 at its
// radius); q1 and q2 are the random volume's second and third components at the cell's centre.
inline uint32_t Supply(uint32_t old, float f, float q1, float q2)
{
    return (old & kCloud) | (old & kHumidity) | (q1 < f ? kHumidity : 0u) | (old & kActivation) | (q2 < f ? kActivation : 0u);
}

// The phase rule: activation turns into cloud, humidity without activation becomes activation.
inline uint32_t Phase(uint32_t v)
{
    const bool humidity = (v & kHumidity) != 0, activation = (v & kActivation) != 0;
    return ((v & kCloud) || activation ? kCloud : 0u) | (humidity && !activation ? kHumidity | kActivation : 0u) |
           (v & kEmpty);
}
}  // namespace CloudCell
