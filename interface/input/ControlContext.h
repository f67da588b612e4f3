// A named, prioritised view of the logical controls for one player's devices or for all devices.
// States are built on first request by resolving their definitions against the devices present
// then, and live until released or the context dies; button, value and axis states live in tree
// nodes from the input system's state-node pool. Counted by script references; registered, the
// control system feeds its states each frame (smaller priority numbers first). Frame thread.
#pragma once

#include "interface/input/LogicalControlStates.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class ControlSystem;
class fLockFreePool;
class LogicalControlManager;
class SaveUser;

class ControlContext final : public fRefCountedPlain
{
public:
    enum class DeviceSetKind : int32_t
    {
        None = 0,
        Player = 1,
        All = 2,
    };

    // Blocks of the state-node pool: a tree node of the largest of the pooled states.
    static constexpr size_t kStateNodeBytes = std::max({fPooledTreeNodeBytes<int32_t, LogicalButtonState>(),
                                                        fPooledTreeNodeBytes<int32_t, LogicalValueState>(),
                                                        fPooledTreeNodeBytes<int32_t, LogicalAxisState>()});

    // The pool (blocks of kStateNodeBytes) must outlive the context; a state whose node the
    // pool cannot give is not made (its by-id and by-name lookups give null).
    ControlContext(const fStringA& name, int32_t serial, const LogicalControlManager* definitions, ControlSystem* system,
                   fLockFreePool* stateNodes);
    ~ControlContext() override;

    // 1 when already registered; otherwise joins the control system with every existing button
    // state, then every value state, and 0.
    int32_t Register();
    void Unregister();
    bool IsRegistered() const;

    ILogicalButton* GetButton(const char* name) { return ButtonById(ButtonIndex(name)); }
    ILogicalValue* GetValue(const char* name) { return ValueById(ValueIndex(name)); }
    ILogicalAxis* GetAxis(const char* name) { return AxisById(AxisIndex(name)); }
    ILogicalPosition* GetPosition(const char* name) { return PositionById(PositionIndex(name)); }

    int32_t ButtonIndex(const char* name) const;
    int32_t ValueIndex(const char* name) const;
    int32_t AxisIndex(const char* name) const;
    int32_t PositionIndex(const char* name) const;

    // The existing state or one resolved now; null for -1 and when the state's node cannot be had.
    LogicalButtonState* ButtonById(int32_t id);
    LogicalValueState* ValueById(int32_t id);
    LogicalAxisState* AxisById(int32_t id);
    LogicalPositionState* PositionById(int32_t id);

    // Only while unregistered (the control system holds the states' addresses otherwise).
    void ReleaseButton(ILogicalButton* state);
    void ReleaseValue(ILogicalValue* state);
    void ReleaseAxis(ILogicalAxis* state);
    void ReleasePosition(ILogicalPosition* state);

    // Whether every binding of this context reaches it through the contexts in front; the
    // bindings that do not are logged.
    bool OwnsAllInputs();

    // Called by the control system at the start of a frame.
    void BeginFrame();
    void UpdateRepeats(float dt);

    // Which devices the context resolves against; for kind 1 the player's device map (kind 0 its
    // pad 0-3, kind 1 the keyboard, kind 2 the mouse) picks them. The player is counted; its map
    // lives as long as it does.
    void SetDeviceSet(DeviceSetKind kind, SaveUser* player, const fTreeMap<int32_t, uint32_t>* deviceMap);
    void SetPriority(int32_t priority) { m_priority = priority; }
    int32_t Priority() const { return m_priority; }
    int32_t Serial() const { return m_serial; }
    const fStringA& Name() const { return m_name; }
    DeviceSetKind Kind() const { return m_kind; }
    SaveUser* GetPlayer() const;
    // Called by the control system when it drops the context (its destructor).
    void DetachFromSystem() { m_registeredWith = nullptr; }

    uint64_t ButtonStateCount() const { return m_buttons.Size(); }
    const fPooledTreeMap<int32_t, LogicalButtonState>& ButtonStates() const { return m_buttons; }
    uint64_t ValueStateCount() const { return m_values.Size(); }

private:
    // The slot codes of the set's devices, in resolution order; returns how many.
    uint32_t DeviceSlots(uint32_t* slots) const;

    fStringA m_name;
    int32_t m_serial;
    int32_t m_priority = 0;
    DeviceSetKind m_kind = DeviceSetKind::None;
    // Counted through its save-user face: the player's own class lives in the application.
    SaveUser* m_player = nullptr;
    const fTreeMap<int32_t, uint32_t>* m_deviceMap = nullptr;
    const LogicalControlManager* m_definitions;
    ControlSystem* m_system;
    ControlSystem* m_registeredWith = nullptr;
    // States are built in their nodes and never move: the control system, axes and positions
    // hold their addresses.
    fPooledTreeMap<int32_t, LogicalButtonState> m_buttons;
    fPooledTreeMap<int32_t, LogicalValueState> m_values;
    fPooledTreeMap<int32_t, LogicalAxisState> m_axes;
    fTreeMap<int32_t, LogicalPositionState> m_positions;
};
