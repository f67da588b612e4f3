// The plain records of the controls definitions: a device's named physical inputs, the chords and
// value bindings of logical controls, the compositions of axes and positions, and the packed
// resource records ("InputDevice", "LogicalControls") whose layouts the content compiler writes.
#pragma once

#include "interface/input/InputCodeNames.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <map>
#include <string>

// One physical input of a device under its device-control name; the code has no slot bits.
struct DeviceControl
{
    InputCode code = 0;
    uint8_t invert = 0;
    float threshold = 0.0f;
    float scale = 1.0f;
};

// The device-control names of one device definition (case-sensitive keys).
struct DeviceBindingSet
{
    std::map<std::string, DeviceControl> controls;
    InputCode startBinding = 0;
    InputDeviceClass deviceClass = InputDeviceClass::None;
};

struct ChordDef
{
    fStringA names[4];
    uint32_t count = 0;
    uint8_t spanning = 0;
    uint8_t transparent = 0;
};

struct ValueBindingDef
{
    fStringA name;
    uint8_t invert = 0;
    uint8_t transparent = 0;
    float threshold = 0.0f;
    float scale = 1.0f;
};

// Ids are indices into the manager's name arrays; -1 is none.
struct AxisDef
{
    int32_t id = -1;
    int32_t up = -1;
    int32_t down = -1;
    int32_t control = -1;
    int32_t value = -1;
};

struct PositionDef
{
    int32_t id = -1;
    int32_t x = -1;
    int32_t y = -1;
};

// Resource records as the loader fixes them up: 64-bit pointers to NUL-terminated texts and
// sub-arrays.
struct DeviceControlRecord
{
    const char* name;
    const char* physical;
    uint8_t flags;  // bit 0 Invert
    uint8_t pad[3];
    float threshold;
    float scale;
    uint32_t pad2;
};
static_assert(sizeof(DeviceControlRecord) == 32, "device-control records are 32 bytes");

struct InputDeviceRecord
{
    const char* id;
    const char* startBinding;
    const char* const* alternateIds;
    const DeviceControlRecord* controls;
    uint8_t alternateIdCount;
    uint8_t controlCount;
    uint8_t type;  // 0 PCPad, 1 XB360Pad, 2 Keyboard, 3 Mouse, 4 DRC, 5 ASBPad
    uint8_t pad[5];
};
static_assert(sizeof(InputDeviceRecord) == 40, "input-device records are 40 bytes");

struct ChordRecord
{
    const char* const* names;
    uint16_t nameCount;
    uint8_t flags;  // bit 0 Spanning, bit 1 Transparent
    uint8_t pad[5];
};
static_assert(sizeof(ChordRecord) == 16, "chord records are 16 bytes");

struct ButtonRecord
{
    const char* name;
    const ChordRecord* chords;
    uint32_t chordCount;
    uint32_t pad;
};
static_assert(sizeof(ButtonRecord) == 24, "button records are 24 bytes");

struct ValueBindingRecord
{
    const char* name;
    uint32_t flags;  // bit 0 Invert, bit 1 Transparent
    float threshold;
    float scale;
    uint32_t pad;
};
static_assert(sizeof(ValueBindingRecord) == 24, "value-binding records are 24 bytes");

struct ValueRecord
{
    const char* name;
    const ValueBindingRecord* bindings;
    uint32_t bindingCount;
    uint32_t pad;
};
static_assert(sizeof(ValueRecord) == 24, "value records are 24 bytes");

struct AxisRecord
{
    const char* name;
    const char* up;
    const char* down;
    const char* control;
    const char* value;
};
static_assert(sizeof(AxisRecord) == 40, "axis records are 40 bytes");

struct PositionRecord
{
    const char* name;
    const char* x;
    const char* y;
};
static_assert(sizeof(PositionRecord) == 24, "position records are 24 bytes");

struct LogicalControlsRecord
{
    const ButtonRecord* buttons;
    const AxisRecord* axes;
    const PositionRecord* positions;
    const ValueRecord* values;
    uint8_t buttonCount;
    uint8_t axisCount;
    uint8_t positionCount;
    uint8_t valueCount;
    uint32_t pad;
};
static_assert(sizeof(LogicalControlsRecord) == 40, "logical-controls records are 40 bytes");
