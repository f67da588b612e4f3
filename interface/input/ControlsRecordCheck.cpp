// Walks the controls records exactly as LogicalControlManager::AddDevice and AddControlSet read
// them: a chord's names only up to the four it uses, every other count whole.
#include "interface/input/ControlsRecordCheck.h"

#include "interface/input/ControlDefinitions.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"

#include <initializer_list>

namespace ControlsRecordCheck
{
namespace
{
// Checks both controls records before they are used. Each public check first asks Holds for the
// fixed-size record, then Array for the arrays it names, and only then walks the elements through
// the pointers Array handed back. The file's helpers do the repeated work on texts and chords. The
// first refusal, from a bound, a text or Visit, ends the walk and refuses the whole record.
bool ControlsTexts(const ResourceDataCheck& check, std::initializer_list<const char* const*> slots)
{
    // Takes addresses of the text fields, not their values, since Text checks the slot and hands
    // the text back itself. Visit is asked once per slot, so an axis record costs five.
    for (const char* const* slot : slots)
    {
        const char* text = nullptr;
        if (!check.Visit() || !check.Text(slot, text))
            return false;
    }
    return true;
}

// The caller must already have had the button's own record accepted by Array, because chordCount
// is read from it here.
bool ControlsChords(const ResourceDataCheck& check, const ButtonRecord& button)
{
    const ChordRecord* chords = nullptr;
    if (!check.Array(&button.chords, button.chordCount, chords))
        return false;
    for (uint32_t c = 0; c < button.chordCount; ++c)
    {
        // Clamps to four: a nameCount of 6 has its first four names checked, a nameCount of 2
        // both.
        const uint32_t used = chords[c].nameCount < 4 ? chords[c].nameCount : 4;
        if (!check.Visit() || !check.TextList(&chords[c].names, used, true))
            return false;
    }
    return true;
}
} // namespace

bool CheckInputDeviceData(const ResourceDataCheck& check, const void* data)
{
    const auto* r = static_cast<const InputDeviceRecord*>(data);
    const char* text = nullptr;
    // Holds must stay first: short-circuiting keeps alternateIdCount from being read out of a
    // record that does not fit.
    if (!check.Holds(data, sizeof(InputDeviceRecord), alignof(InputDeviceRecord)) || !check.Text(&r->id, text) ||
        !check.Text(&r->startBinding, text) || !check.TextList(&r->alternateIds, r->alternateIdCount, true))
        return false;
    const DeviceControlRecord* controls = nullptr;
    if (!check.Array(&r->controls, r->controlCount, controls))
        return false;
    for (uint32_t i = 0; i < r->controlCount; ++i)
        if (!check.Visit() || !check.Text(&controls[i].name, text) || !check.Text(&controls[i].physical, text))
            return false;
    return true;
}

bool CheckLogicalControlsData(const ResourceDataCheck& check, const void* data)
{
    const auto* r = static_cast<const LogicalControlsRecord*>(data);
    if (!check.Holds(data, sizeof(LogicalControlsRecord), alignof(LogicalControlsRecord)))
        return false;
    const ButtonRecord* buttons = nullptr;
    const ValueRecord* values = nullptr;
    const AxisRecord* axes = nullptr;
    const PositionRecord* positions = nullptr;
    // All four arrays are accepted before any element is read; the loops below index the pointers
    // set here.
    if (!check.Array(&r->buttons, r->buttonCount, buttons) || !check.Array(&r->values, r->valueCount, values) ||
        !check.Array(&r->axes, r->axisCount, axes) || !check.Array(&r->positions, r->positionCount, positions))
        return false;
    for (uint32_t i = 0; i < r->buttonCount; ++i)
        if (!ControlsTexts(check, {&buttons[i].name}) || !ControlsChords(check, buttons[i]))
            return false;
    for (uint32_t i = 0; i < r->valueCount; ++i)
    {
        const ValueBindingRecord* bindings = nullptr;
        if (!ControlsTexts(check, {&values[i].name}) ||
            !check.Array(&values[i].bindings, values[i].bindingCount, bindings))
            return false;
        // A value's bindings form a nested array, so their count is trusted only after the Array
        // call above.
        for (uint32_t n = 0; n < values[i].bindingCount; ++n)
            if (!ControlsTexts(check, {&bindings[n].name}))
                return false;
    }
    for (uint32_t i = 0; i < r->axisCount; ++i)
    {
        const AxisRecord& a = axes[i];
        if (!ControlsTexts(check, {&a.name, &a.up, &a.down, &a.control, &a.value}))
            return false;
    }
    for (uint32_t i = 0; i < r->positionCount; ++i)
    {
        const PositionRecord& p = positions[i];
        if (!ControlsTexts(check, {&p.name, &p.x, &p.y}))
            return false;
    }
    return true;
}
} // namespace ControlsRecordCheck
