// Resolution of logical controls against a context's devices, registration with the control
// system, and the start-of-frame reset of the context's states.
#include "interface/input/ControlContext.h"

#include "data/serialisation/SaveSuspension.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/LogicalControlManager.h"
#include "kestro/src/core/input/InputDevice.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/input/InputLog.h"

#include <algorithm>

namespace
{
// The definition set of the device the device layer has in a slot, or null.
const DeviceBindingSet* ContextDeviceSetAt(const LogicalControlManager* definitions, uint32_t slot)
{
    // Null covers four cases: no device manager, an empty slot, no definitions, or a device whose
    // name has no set. Callers just skip the slot.
    InputDeviceManager* devices = InputDeviceManager::Get();
    InputDevice* device = devices ? devices->GetDevice(slot) : nullptr;
    return device && definitions ? definitions->DeviceSet(device->GetName()) : nullptr;
}

// The set must not be null. The result points into the set's own map and is not a copy. A name
// without text is looked up as an empty string, so the map is not handed a null pointer.
const DeviceControl* ContextControlNamed(const DeviceBindingSet* set, const fStringA& name)
{
    auto it = set->controls.find(name.CStr() ? name.CStr() : "");
    return it == set->controls.end() ? nullptr : &it->second;
}

// A state built in a new node of its map, or null (logged) when the node cannot be had.
template <class Map, class... Args>
auto* ContextEmplaceState(Map& states, const char* kind, int32_t id, Args&&... args)
{
    // The id is passed twice: as the map key and as the state's first constructor argument. The
    // Release methods rely on the two being equal, as they erase by the state's GetId.
    auto added = states.Emplace(id, id, static_cast<Args&&>(args)...);
    if (!added.first)
    {
        fLogInputError("no node for the %s state %d of a control context", kind, id);
        // The cast gives this null the same pointer type as the return below, which the deduced
        // return type requires.
        return static_cast<decltype(&added.first->value)>(nullptr);
    }
    return &added.first->value;
}
} // namespace

// No states are built here; they appear when an id is first asked for. The button, value and axis
// maps take their nodes from stateNodes, which must therefore outlive the context.
ControlContext::ControlContext(const fStringA& name, int32_t serial, const LogicalControlManager* definitions,
                               ControlSystem* system, fLockFreePool* stateNodes)
    : m_name(name), m_serial(serial), m_definitions(definitions), m_system(system), m_buttons(fPoolNodeSource(stateNodes)),
      m_values(fPoolNodeSource(stateNodes)), m_axes(fPoolNodeSource(stateNodes))
{
}

ControlContext::~ControlContext()
{
    // The control system lets go of the context while its states still exist.
    Unregister();
    // Axes and positions point at the button and value states: they go first.
    m_positions.Clear();
    m_axes.Clear();
    m_values.Clear();
    m_buttons.Clear();
    if (m_player)
        m_player->Release();
}

void ControlContext::SetDeviceSet(DeviceSetKind kind, SaveUser* user, const fTreeMap<int32_t, uint32_t>* deviceMap)
{
    // The new user is referenced before the old one is released, so setting the same user again
    // cannot drop its last reference in between.
    if (user)
        user->AddRef();
    if (m_player)
        m_player->Release();
    m_kind = kind;
    m_player = user;
    // The map is kept by pointer, so the caller must keep it alive while it is set. States already
    // built keep the bindings they were resolved with; the new device set counts for states built
    // from now on.
    m_deviceMap = user ? deviceMap : nullptr;
}

SaveUser* ControlContext::GetPlayer() const
{
    return m_player;
}

// Returns 1 when the context was registered before or the system answers 1, and 0 after a new
// registration. A context without a system also gives 0, so ask IsRegistered to learn the actual
// state.
int32_t ControlContext::Register()
{
    if (m_registeredWith)
        return 1;
    if (!m_system || m_system->AddContext(this) == 1)
        return m_system ? 1 : 0;
    m_registeredWith = m_system;
    // Hands over the bindings of states built before registration. Axes and positions are made of
    // button and value states and have no bindings of their own to add.
    for (auto& entry : m_buttons)
        m_system->AddButtonBindings(entry.value);
    for (auto& entry : m_values)
        m_system->AddValueBindings(entry.value);
    return 0;
}

void ControlContext::Unregister()
{
    if (!m_registeredWith)
        return;
    ControlSystem* system = m_registeredWith;
    // Cleared before the system is called, so a nested Unregister would return at once.
    m_registeredWith = nullptr;
    system->RemoveContext(this);
}

bool ControlContext::IsRegistered() const
{
    // Asks the system as well, while Register and the Release methods go by the pointer alone.
    return m_registeredWith && m_registeredWith->HasContext(this);
}

// The index lookups give -1 without definitions. The ById methods answer a negative id with null,
// so an index can be passed on unchecked.
int32_t ControlContext::ButtonIndex(const char* name) const
{
    return m_definitions ? m_definitions->ButtonIndex(name) : -1;
}

int32_t ControlContext::ValueIndex(const char* name) const
{
    return m_definitions ? m_definitions->ValueIndex(name) : -1;
}

int32_t ControlContext::AxisIndex(const char* name) const
{
    return m_definitions ? m_definitions->AxisIndex(name) : -1;
}

int32_t ControlContext::PositionIndex(const char* name) const
{
    return m_definitions ? m_definitions->PositionIndex(name) : -1;
}

// Fills slots and returns how many were written; the callers pass room for 8, and the All kind
// writes 6. Any kind other than All and Player, or Player without a device map, gives 0, and
// states are then built with no bindings.
uint32_t ControlContext::DeviceSlots(uint32_t* slots) const
{
    uint32_t n = 0;
    if (m_kind == DeviceSetKind::All)
    {
        for (uint32_t slot : {0x100000u, 0x200000u, 0x300000u, 0x400000u, 0x600000u, 0x700000u})
            slots[n++] = slot;
        return n;
    }
    if (m_kind != DeviceSetKind::Player || !m_deviceMap)
        return 0;
    const fTreeMap<int32_t, uint32_t>& map = *m_deviceMap;
    // Three passes keep the slots in a fixed order by key, whatever order the map yields. Under
    // key 0 a value of 2 gives slot 0x300000; values from 4 up are left out.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->Key() == 0 && it->Value() < 4)
            slots[n++] = 0x100000u * (it->Value() + 1);
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->Key() == 1 && it->Value() == 0)
            slots[n++] = 0x600000u;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->Key() == 2 && it->Value() == 0)
            slots[n++] = 0x700000u;
    return n;
}

// Returns the existing state or resolves the definitions and builds one. A button that resolves to
// nothing still gets a state with no bindings, so null means a negative id or a node that could
// not be had.
LogicalButtonState* ControlContext::ButtonById(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (LogicalButtonState* found = m_buttons.FindValue(id))
        return found;
    ChordBindingSet bindings;
    if (m_definitions)
    {
        uint32_t slots[8];
        const uint32_t slotCount = DeviceSlots(slots);
        for (const ChordDef& chord : m_definitions->ChordsOf(id))
        {
            // Spanning chords are kept in the definitions but never bound; a chord binds once per
            // device on which all of its names resolve, never across devices.
            if (chord.spanning || chord.count == 0)
                continue;
            for (uint32_t d = 0; d < slotCount; ++d)
            {
                const DeviceBindingSet* set = ContextDeviceSetAt(m_definitions, slots[d]);
                if (!set)
                    continue;
                ChordBinding binding;
                binding.transparent = chord.transparent;
                bool all = true;
                // Stops at the first name the device does not know, and the chord is then dropped
                // for this device: with two names of which one resolves, nothing is bound.
                for (uint32_t i = 0; i < chord.count && all; ++i)
                {
                    const DeviceControl* control = ContextControlNamed(set, chord.names[i]);
                    all = control != nullptr;
                    if (control && (control->code | slots[d]) != 0)
                        binding.codes[binding.count++] = control->code | slots[d];
                }
                if (all && binding.count > 0)
                    bindings.Insert(binding);  // an equal chord binds once
            }
        }
    }
    return ContextEmplaceState(m_buttons, "button", id, bindings, this);
}

// Works like ButtonById, except that each definition stands alone: every device and definition
// pair whose name resolves offers one binding.
LogicalValueState* ControlContext::ValueById(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (LogicalValueState* found = m_values.FindValue(id))
        return found;
    ValueBindingSet bindings;
    if (m_definitions)
    {
        uint32_t slots[8];
        const uint32_t slotCount = DeviceSlots(slots);
        for (uint32_t d = 0; d < slotCount; ++d)
        {
            const DeviceBindingSet* set = ContextDeviceSetAt(m_definitions, slots[d]);
            if (!set)
                continue;
            for (const ValueBindingDef& def : m_definitions->BindingsOf(id))
            {
                const DeviceControl* control = ContextControlNamed(set, def.name);
                if (!control)
                    continue;
                ValueBinding binding;
                binding.code = control->code | slots[d];
                // Two inversions cancel out: a definition and a control that both invert give a
                // binding that does not.
                binding.invert = def.invert ^ control->invert;
                binding.transparent = def.transparent;
                // The stricter threshold wins while the scales multiply: thresholds 0.1 and 0.25
                // give 0.25, scales 2 and 0.5 give 1.
                binding.threshold = std::max(def.threshold, control->threshold);
                binding.scale = control->scale * def.scale;
                bindings.Insert(binding);  // the first of equal bindings keeps its threshold and scale
            }
        }
    }
    return ContextEmplaceState(m_values, "value", id, bindings, this);
}

LogicalAxisState* ControlContext::AxisById(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (LogicalAxisState* found = m_axes.FindValue(id))
        return found;
    const AxisDef def = m_definitions ? m_definitions->AxisOf(id) : AxisDef{};
    // The parts come from the same maps as direct lookups, so an axis shares its states with
    // whoever asks for those ids. A part with a negative id, or one that could not be built,
    // reaches the axis as null.
    LogicalValueState* value = ValueById(def.value);
    LogicalButtonState* control = ButtonById(def.control);
    LogicalButtonState* up = ButtonById(def.up);
    LogicalButtonState* down = ButtonById(def.down);
    return ContextEmplaceState(m_axes, "axis", id, value, control, up, down);
}

LogicalPositionState* ControlContext::PositionById(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (LogicalPositionState* found = m_positions.FindValue(id))
        return found;
    const PositionDef def = m_definitions ? m_definitions->PositionOf(id) : PositionDef{};
    // Building a position may build its axes, and through them their values and buttons. Here y is
    // looked up first, but the state takes x before y.
    LogicalAxisState* y = AxisById(def.y);
    LogicalAxisState* x = AxisById(def.x);
    return ContextEmplaceState(m_positions, "position", id, x, y);
}

// Does nothing while the context is registered, because the system has been given the bindings.
// Otherwise the state is destroyed and its pointer is dead; the next ButtonById resolves it anew
// against the current device set. An axis using the button keeps a bare pointer to it, so release
// the axis first.
void ControlContext::ReleaseButton(ILogicalButton* state)
{
    if (state && !m_registeredWith)
        m_buttons.EraseKey(state->GetId());
}

void ControlContext::ReleaseValue(ILogicalValue* state)
{
    if (state && !m_registeredWith)
        m_values.EraseKey(state->GetId());
}

void ControlContext::ReleaseAxis(ILogicalAxis* state)
{
    if (state && !m_registeredWith)
        m_axes.EraseKey(state->GetId());
}

// Positions go before the axes they point at, in the same order as in the destructor.
void ControlContext::ReleasePosition(ILogicalPosition* state)
{
    if (state && !m_registeredWith)
        m_positions.EraseKey(state->GetId());
}

void ControlContext::BeginFrame()
{
    // Axes and positions start their frame first, while the values and buttons they point at have
    // not yet been reset.
    for (auto& entry : m_axes)
        entry.value.BeginFrame();
    for (auto& entry : m_positions)
        entry.value.BeginFrame();
    for (auto& entry : m_values)
        entry.value.Clear();
    for (auto& entry : m_buttons)
        entry.value.BeginFrame();
}

void ControlContext::UpdateRepeats(float dt)
{
    for (auto& entry : m_buttons)
        entry.value.UpdateRepeats(dt);
}

bool ControlContext::OwnsAllInputs()
{
    // An unregistered context competes with nobody and counts as owning its inputs.
    if (!m_registeredWith)
        return true;
    bool all = true;
    for (auto& entry : m_buttons)
        for (const auto& node : entry.value.Bindings())
        {
            const ChordBinding& chord = node.key;
            fStringA text;
            if (!m_registeredWith->ChordReaches(chord, m_name, text))
            {
                // The loops go on after a miss, so one call logs each input that does not reach
                // this context. The codes of a chord are joined with a plus sign.
                all = false;
                fStringA inputs;
                for (int32_t i = 0; i < chord.count; ++i)
                {
                    if (i)
                        inputs.AppendCString("+");
                    inputs.Append(InputCodeNames::Name(chord.codes[i]));
                }
                // A text without characters may be a null pointer, which %s must not be given.
                fLogInputInfo("Context \"%s\" does not own %s (reaches: %s)", m_name.CStr(), inputs.CStr(),
                              text.CStr() ? text.CStr() : "");
            }
        }
    for (auto& entry : m_values)
        for (const auto& node : entry.value.Bindings())
        {
            const ValueBinding& binding = node.key;
            fStringA text;
            if (!m_registeredWith->CodeReaches(binding.code, m_name, text))
            {
                all = false;
                fLogInputInfo("Context \"%s\" does not own %s (reaches: %s)", m_name.CStr(),
                              InputCodeNames::Name(binding.code).CStr(), text.CStr() ? text.CStr() : "");
            }
        }
    return all;
}
