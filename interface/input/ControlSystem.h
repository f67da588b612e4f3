// The input control system as scripts and the interface reach it: logical controls named in one
// table (buttons, values, axes, positions), counted control contexts that hand them out by name,
// and the stack of registered contexts. The system owns the controls for its whole life, so a
// control's address stays valid while the system exists; contexts never own controls. Game thread
// only.
#pragma once

#include "data/serialisation/SaveSuspension.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ILogicalButton
{
public:
    virtual bool IsDown() const = 0;
    virtual bool IsPressed() const = 0;

protected:
    ~ILogicalButton() = default;
};

class ILogicalValue
{
public:
    virtual float GetValue() const = 0;

protected:
    ~ILogicalValue() = default;
};

class ILogicalAxis
{
public:
    virtual float GetValue() const = 0;

protected:
    ~ILogicalAxis() = default;
};

class ILogicalPosition
{
public:
    virtual void GetValueAsCartesian(float& x, float& y) const = 0;

protected:
    ~ILogicalPosition() = default;
};

enum class LogicalControlKind : uint8_t
{
    Button,
    Value,
    Axis,
    Position,
};

// One named control of the table and its state for this frame, written by whatever feeds the
// system (the input layer, a test). Only the interface of its own kind is handed out.
class LogicalControlState final : public ILogicalButton, public ILogicalValue, public ILogicalAxis, public ILogicalPosition
{
public:
    LogicalControlState(const fStringA& name, LogicalControlKind kind) : m_name(name), m_kind(kind) {}

    bool IsDown() const override { return m_down; }
    bool IsPressed() const override { return m_pressed; }
    float GetValue() const override { return m_value; }
    void GetValueAsCartesian(float& x, float& y) const override
    {
        x = m_x;
        y = m_y;
    }

    void SetButton(bool down, bool pressed)
    {
        m_down = down;
        m_pressed = pressed;
    }
    void SetValue(float value) { m_value = value; }
    void SetPosition(float x, float y)
    {
        m_x = x;
        m_y = y;
    }
    const fStringA& Name() const { return m_name; }
    LogicalControlKind Kind() const { return m_kind; }

private:
    fStringA m_name;
    LogicalControlKind m_kind;
    bool m_down = false;
    bool m_pressed = false;
    float m_value = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

class ControlSystem;

// A named set of the system's controls for one player or for all of them. Counted; while it is
// registered the system's stack holds one of its references, so a registered context stays
// registered whoever else lets it go. Outliving its system is allowed: it then finds nothing.
class ControlContext final : public fRefCountedPlain
{
public:
    enum class PlayerFilter : uint8_t
    {
        OnePlayer,
        AnyPlayer,
    };

    // 1 when already registered; otherwise pushes the context onto the system's stack and 0.
    uint32_t Register();
    // Takes the context off the stack when it is on it, dropping the stack's reference (which may
    // be the last).
    void Unregister();
    bool IsRegistered() const { return m_registered; }

    // The control of that name and kind, or null.
    ILogicalButton* GetButton(const fStringA& name) const;
    ILogicalValue* GetValue(const fStringA& name) const;
    ILogicalAxis* GetAxis(const fStringA& name) const;
    ILogicalPosition* GetPosition(const fStringA& name) const;

    uint32_t Id() const { return m_id; }
    const fStringA& Name() const { return m_name; }
    uint32_t Value() const { return m_value; }
    // The bound player through its counted interface (the one the saves use too).
    SaveUser* GetPlayer() const { return m_player.Get(); }
    PlayerFilter Filter() const { return m_filter; }

private:
    friend class ControlContextManager;
    friend class ControlSystem;
    ControlContext(ControlSystem* system, uint32_t id, const fStringA& name, fRefHandle<SaveUser> player,
                   PlayerFilter filter, uint32_t value);
    ~ControlContext() override;
    LogicalControlState* Find(const fStringA& name, LogicalControlKind kind) const;

    ControlSystem* m_system;
    uint32_t m_id;
    fStringA m_name;
    fRefHandle<SaveUser> m_player;
    PlayerFilter m_filter;
    uint32_t m_value;
    bool m_registered = false;
};

// Makes contexts with ids from its own counter (from 1).
class ControlContextManager
{
public:
    explicit ControlContextManager(ControlSystem& system) : m_system(system) {}
    // Null only when the context cannot be allocated.
    fRefHandle<ControlContext> CreatePlayerControlContext(const fStringA& name, fRefHandle<SaveUser> player,
                                                          uint32_t value);
    // A context that answers to every player; `invalidPlayer` is what its filter holds.
    fRefHandle<ControlContext> CreateGlobalControlContext(const fStringA& name, uint32_t value,
                                                          fRefHandle<SaveUser> invalidPlayer = {});

private:
    ControlSystem& m_system;
    uint32_t m_nextId = 1;
};

class ControlSystem
{
public:
    ControlSystem() = default;
    // Contexts still alive are detached: they stay valid and find nothing; the stack's references
    // are dropped.
    ~ControlSystem();
    ControlSystem(const ControlSystem&) = delete;
    ControlSystem& operator=(const ControlSystem&) = delete;

    // Adds a control to the table. The existing control when the name is taken by one of the same
    // kind; null when it is taken by another kind.
    LogicalControlState* AddControl(const char* name, LogicalControlKind kind);
    LogicalControlState* Find(const fStringA& name) const;
    uint64_t ControlCount() const { return m_controls.Size(); }

    // The registered contexts, oldest first (the last is the top of the stack).
    const fArray<ControlContext*>& Stack() const { return m_stack; }
    ControlContextManager& Contexts() { return m_contexts; }

private:
    friend class ControlContext;
    fTreeMap<fStringA, LogicalControlState*> m_controls;
    fArray<ControlContext*> m_stack;
    fArray<ControlContext*> m_live;
    ControlContextManager m_contexts{*this};
};
