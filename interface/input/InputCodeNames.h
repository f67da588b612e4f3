// Input codes and the names controls files use for them: the device classes, each class's fixed
// name table, the two conversions and the binding thresholds. A code is {threshold level 28-31;
// class 24-27; slot 20-23; sub-index 16-19; control index 0-15}; table positions never move.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

using InputCode = uint32_t;

enum class InputDeviceClass : uint32_t
{
    None = 0,
    Mouse = 1,
    Keyboard = 2,
    PCPad = 3,
    WindowMessageMouse = 4,
    DRC = 5,
    XB360Pad = 7,
    ASBPad = 10,
};

namespace InputCodeNames
{
constexpr uint32_t kSlotMask = 0x00F00000;
constexpr uint32_t kDeviceMask = 0x00FF0000;  // slot and sub-index
constexpr uint32_t kClassMask = 0x0F000000;
constexpr uint32_t kIndexMask = 0x0000FFFF;

constexpr InputCode ClassBase(InputDeviceClass c) { return static_cast<uint32_t>(c) << 24; }
constexpr InputDeviceClass ClassOf(InputCode code) { return static_cast<InputDeviceClass>((code >> 24) & 0xF); }

// The class a controls file names in a device's Type; None for any other word (ASCII case
// ignored).
InputDeviceClass ClassFromName(const char* name);
// The class's name as controls files write it; null for classes without a table.
const char* ClassName(InputDeviceClass c);
// The class's name table and its length (0 for classes without one).
const char* const* Table(InputDeviceClass c, uint32_t* count);

// The class code (slot bits clear) of the first entry equal to `name` ignoring ASCII case, else
// the class's default code. Never fails; a class without a table gives 0.
InputCode FromName(InputDeviceClass c, const char* name);
// The name of a code's control, looked up in the table of the device the device layer has at the
// code's slot; "Unknown Device" for an empty slot, a class without a table or an index past it.
fStringA Name(InputCode code);
// The name of a code's control in a given class's table (no device needed); null past the table.
const char* NameInClass(InputDeviceClass c, InputCode code);

// The threshold of a binding code's level (bits 28-31).
float Threshold(InputCode code);
} // namespace InputCodeNames
