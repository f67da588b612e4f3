// The per-context states of logical controls as scripts and movies read them, and the resolved
// bindings they are fed through. Button and value states are written by the control system each
// frame; axis and position states compose other states of the same context and cache their
// results until the next frame starts. Frame thread only.
#pragma once

#include "interface/input/InputBindingHash.h"
#include "interface/input/InputCodeNames.h"
#include "kestro/src/core/containers/fHashMap.h"

#include <cstdint>

class ControlContext;
class LogicalButtonState;

class ILogicalButton
{
public:
    virtual ~ILogicalButton() = default;
    virtual int32_t GetId() const = 0;
    virtual bool IsDown() const = 0;
    virtual bool IsPressed() const = 0;
    virtual void SetRepeatListener(class ButtonRepeatListener* listener) = 0;
    virtual void SetRepeatPeriod(float seconds) = 0;
};

class ILogicalValue
{
public:
    virtual ~ILogicalValue() = default;
    virtual int32_t GetId() const = 0;
    virtual float GetValue() = 0;
    virtual float GetRawValue() = 0;
};

class ILogicalAxis
{
public:
    virtual ~ILogicalAxis() = default;
    virtual int32_t GetId() const = 0;
    virtual float GetValue() = 0;
    virtual float GetRawValue() = 0;
};

class ILogicalPosition
{
public:
    virtual ~ILogicalPosition() = default;
    virtual int32_t GetId() const = 0;
    virtual void GetValueAsCartesian(float& x, float& y) = 0;
    virtual void GetPolar(float& angle, float& magnitude) = 0;
};

// Supplied by whoever wants a button's edges and repeats; not owned by the state.
class ButtonRepeatListener
{
public:
    virtual void OnRelease(LogicalButtonState& state) = 0;
    virtual void OnPress(LogicalButtonState& state) = 0;
    virtual void OnRepeat(LogicalButtonState& state) = 0;

protected:
    ~ButtonRepeatListener() = default;
};

// A chord resolved on one device: its codes carry the device's slot bits.
struct ChordBinding
{
    uint8_t transparent = 0;
    InputCode codes[4] = {};
    int32_t count = 0;

    bool operator==(const ChordBinding& o) const
    {
        if (transparent != o.transparent || count != o.count)
            return false;
        for (int32_t i = 0; i < count; ++i)
            if (codes[i] != o.codes[i])
                return false;
        return true;
    }
};

// A chord hashes as the chord watchers' keys do (its codes' XOR).
struct ChordBindingHashTraits
{
    static uint32_t Hash(const ChordBinding& b) { return ChordCodesHash(b.codes, b.count); }
    static bool Equal(const ChordBinding& a, const ChordBinding& b) { return a == b; }
};

// Equal by code, invert and transparency; threshold and scale ride along.
struct ValueBinding
{
    uint8_t invert = 0;
    uint8_t transparent = 0;
    float threshold = 0.0f;
    float scale = 1.0f;
    InputCode code = 0;

    bool operator==(const ValueBinding& o) const
    {
        return code == o.code && invert == o.invert && transparent == o.transparent;
    }
};

struct ValueBindingHashTraits
{
    static uint32_t Hash(const ValueBinding& b) { return InputCodeHash(b.code); }
    static bool Equal(const ValueBinding& a, const ValueBinding& b) { return a == b; }
};

using ChordBindingSet = fHashSet<ChordBinding, ChordBindingHashTraits>;
using ValueBindingSet = fHashSet<ValueBinding, ValueBindingHashTraits>;

class LogicalButtonState final : public ILogicalButton
{
public:
    LogicalButtonState(int32_t id, const ChordBindingSet& bindings, ControlContext* context)
        : m_id(id), m_bindings(bindings), m_context(context)
    {
    }

    int32_t GetId() const override { return m_id; }
    bool IsDown() const override { return m_down; }
    bool IsPressed() const override { return m_pressed; }
    void SetRepeatListener(ButtonRepeatListener* listener) override { m_repeatListener = listener; }
    // A period that is not positive and finite means no repeat.
    void SetRepeatPeriod(float seconds) override { m_repeatPeriod = seconds; }

    // A change of the chord's activity; notifies the listener of edges.
    void SetDown(bool down, float heldTime);
    // The neutral state, without notifications.
    void ForceUp()
    {
        m_down = false;
        m_pressed = false;
    }
    void BeginFrame() { m_pressed = false; }
    void UpdateRepeats(float dt);

    const ChordBindingSet& Bindings() const { return m_bindings; }
    ControlContext* Context() const { return m_context; }
    float HeldTime() const { return m_heldTime; }
    // Presses delivered since the state was made.
    uint32_t PressCount() const { return m_pressCount; }

private:
    int32_t m_id;
    uint32_t m_pressCount = 0;
    bool m_down = false;
    bool m_pressed = false;
    float m_heldTime = 0.0f;
    float m_repeatTimer = 0.0f;
    float m_repeatPeriod = 3.40282347e+38f;
    ChordBindingSet m_bindings;
    ButtonRepeatListener* m_repeatListener = nullptr;
    ControlContext* m_context;
};

class LogicalValueState final : public ILogicalValue
{
public:
    LogicalValueState(int32_t id, const ValueBindingSet& bindings, ControlContext* context)
        : m_id(id), m_bindings(bindings), m_context(context)
    {
    }

    int32_t GetId() const override { return m_id; }
    float GetValue() override { return m_value; }
    float GetRawValue() override { return m_rawValue; }

    // One input's contribution: rescaled past the threshold, scaled and inverted; the largest
    // magnitude of the frame wins. A threshold of 1 or more leaves nothing to rescale: 0.
    void Apply(float input, bool invert, float threshold, float scale);
    void Clear()
    {
        m_value = m_rawValue = 0.0f;
        m_hasValue = m_hasRawValue = false;
    }

    const ValueBindingSet& Bindings() const { return m_bindings; }
    ControlContext* Context() const { return m_context; }

private:
    int32_t m_id;
    float m_value = 0.0f;
    float m_rawValue = 0.0f;
    bool m_hasValue = false;
    bool m_hasRawValue = false;
    ValueBindingSet m_bindings;
    ControlContext* m_context;
};

class LogicalAxisState final : public ILogicalAxis
{
public:
    LogicalAxisState(int32_t id, LogicalValueState* value, LogicalButtonState* control, LogicalButtonState* up,
                     LogicalButtonState* down)
        : m_id(id), m_value(value), m_control(control), m_up(up), m_down(down)
    {
    }

    int32_t GetId() const override { return m_id; }
    // Up and down buttons (both defined) win over the value, which a control button gates.
    float GetValue() override;
    float GetRawValue() override;
    void BeginFrame() { m_hasValue = m_hasRawValue = false; }

private:
    float Evaluate(bool raw);

    int32_t m_id;
    LogicalValueState* m_value;
    LogicalButtonState* m_control;
    LogicalButtonState* m_up;
    LogicalButtonState* m_down;
    float m_cachedValue = 0.0f;
    float m_cachedRawValue = 0.0f;
    bool m_hasValue = false;
    bool m_hasRawValue = false;
};

class LogicalPositionState final : public ILogicalPosition
{
public:
    LogicalPositionState(int32_t id, LogicalAxisState* x, LogicalAxisState* y) : m_id(id), m_xAxis(x), m_yAxis(y) {}

    int32_t GetId() const override { return m_id; }
    // Raw axis values; both 0 inside the dead zone.
    void GetValueAsCartesian(float& x, float& y) override;
    // Counter-clockwise angle from +x in 0..2 pi, and the length; both 0 inside the dead zone.
    void GetPolar(float& angle, float& magnitude) override;
    void BeginFrame() { m_hasCartesian = m_hasPolar = false; m_x = m_y = m_angle = m_magnitude = 0.0f; }

    float deadZone = 0.2f;

private:
    int32_t m_id;
    LogicalAxisState* m_xAxis;
    LogicalAxisState* m_yAxis;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_angle = 0.0f;
    float m_magnitude = 0.0f;
    bool m_hasCartesian = false;
    bool m_hasPolar = false;
};
