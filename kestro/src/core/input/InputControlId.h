// Control ids: {threshold selector 28-31; device kind 24-27; slot 20-23; player 16-19; value
// index 0-15}. Controls files bind logical controls to these ids, so the fields never move.
#pragma once

#include <cstdint>

using InputControlId = uint32_t;

namespace InputIds
{
constexpr uint32_t kKindMask = 0x0F000000;
constexpr uint32_t kSlotMask = 0x00F00000;
constexpr uint32_t kPlayerMask = 0x000F0000;
constexpr uint32_t kIndexMask = 0x0000FFFF;
constexpr uint32_t kSelectorMask = 0xF0000000;

constexpr uint32_t kKindMouse = 0x01000000;
constexpr uint32_t kKindKeyboard = 0x02000000;
constexpr uint32_t kKindDirectInputPad = 0x03000000;
constexpr uint32_t kKindWindowMessageMouse = 0x04000000;
constexpr uint32_t kKindXInputPad = 0x07000000;
constexpr uint32_t kKindSoftKeyboard = 0x18000000;

constexpr uint32_t kSlotKeyboard = 0x00600000;
constexpr uint32_t kSlotMouse = 0x00700000;
constexpr uint32_t kSlotWindowMessageMouse = 0x00800000;
constexpr uint32_t PadSlot(uint32_t n) { return 0x00100000u * n; }  // n = 1-4

// Thresholds by selector; selector 0 (an id without one) gives 0.5.
constexpr float kThresholds[16] = {0.5f,  0.1f,  0.2f,  0.4f,  0.6f,  0.8f,  0.9f,  1.0f,
                                   -1.0f, -0.9f, -0.8f, -0.6f, -0.5f, -0.4f, -0.2f, -0.1f};
inline float ThresholdOf(InputControlId id) { return kThresholds[id >> 28]; }
}  // namespace InputIds
