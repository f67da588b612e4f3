// Chord and code watchers over the device layer, priority-ordered listener lists, and the
// delivery rule that lets smaller priority numbers take inputs from the contexts behind them.
#include "interface/input/ControlSystem.h"

#include "interface/input/ControlContext.h"
#include "kestro/src/core/input/InputControls.h"

#include <algorithm>
#include <strings.h>

struct ControlSystem::ButtonListenerNode
{
    LogicalButtonState* state;
    ChordBinding binding;
};

struct ControlSystem::ValueListenerNode
{
    LogicalValueState* state;
    ValueBinding binding;
};

struct ControlSystem::ChordWatcher
{
    ChordBinding chord;
    LogicalControl control;
    std::vector<ButtonListenerNode*> listeners;  // ascending priority number
    bool lastActive = false;
};

struct ControlSystem::CodeWatcher
{
    InputCode code = 0;
    InputAxisControl listener;
    std::vector<ValueListenerNode*> listeners;  // ascending priority number
};

namespace
{
int32_t ControlPriorityOf(const LogicalButtonState* state)
{
    return state->Context()->Priority();
}

int32_t ControlPriorityOf(const LogicalValueState* state)
{
    return state->Context()->Priority();
}

// Before the first node of a greater priority number, so equal priorities keep their order.
template <class Node>
void ControlInsertByPriority(std::vector<Node*>& listeners, Node* node)
{
    const int32_t priority = ControlPriorityOf(node->state);
    auto at = std::find_if(listeners.begin(), listeners.end(),
                           [priority](const Node* n) { return ControlPriorityOf(n->state) > priority; });
    listeners.insert(at, node);
}

// Applies `deliver` group by group (equal priorities), going on past a group only while every
// node of it was transparent; the listeners after the last reached group are forced neutral.
template <class Node, class Deliver, class Neutral>
void ControlDeliver(const std::vector<Node*>& listeners, Deliver deliver, Neutral neutral)
{
    uint64_t i = 0;
    const uint64_t n = listeners.size();
    while (i < n)
    {
        const int32_t priority = ControlPriorityOf(listeners[i]->state);
        bool allTransparent = true;
        for (; i < n && ControlPriorityOf(listeners[i]->state) == priority; ++i)
        {
            deliver(listeners[i]);
            allTransparent = allTransparent && listeners[i]->binding.transparent;
        }
        if (!allTransparent)
            break;
    }
    for (; i < n; ++i)
        neutral(listeners[i]);
}

// The contexts the delivery rule reaches, named into text; true when one of them is `name`.
template <class Node>
bool ControlReaches(const std::vector<Node*>& listeners, const fStringA& name, fStringA& text)
{
    bool found = false;
    uint64_t i = 0;
    const uint64_t n = listeners.size();
    while (i < n)
    {
        const int32_t priority = ControlPriorityOf(listeners[i]->state);
        bool allTransparent = true;
        for (; i < n && ControlPriorityOf(listeners[i]->state) == priority; ++i)
        {
            const fStringA& reached = listeners[i]->state->Context()->Name();
            text.Append(reached);
            text.AppendCString(" ");
            if (strcasecmp(reached.CStr() ? reached.CStr() : "", name.CStr() ? name.CStr() : "") == 0)
                found = true;
            allTransparent = allTransparent && listeners[i]->binding.transparent;
        }
        if (found || !allTransparent)
            break;
    }
    return found;
}
} // namespace

ControlSystem::ControlSystem() = default;

ControlSystem::~ControlSystem()
{
    while (!m_contextOrder.empty())
    {
        ControlContext* context = m_contextOrder.front();
        RemoveContext(context);
        context->DetachFromSystem();
    }
    for (auto& entry : m_chordWatchers)
        entry.second->control.ClearBindings();
    m_chordWatchers.clear();
    m_codeWatchers.clear();
}

ControlSystem::ChordKey ControlSystem::KeyOf(const ChordBinding& chord)
{
    ChordKey key{};
    key[0] = static_cast<uint32_t>(chord.count);
    for (int32_t i = 0; i < chord.count && i < 4; ++i)
        key[1 + i] = chord.codes[i];
    return key;
}

int32_t ControlSystem::AddContext(ControlContext* context)
{
    if (!context || m_registrations.count(context))
        return 1;
    m_registrations.emplace(context, Registration{});
    m_contextOrder.push_back(context);
    return 0;
}

bool ControlSystem::HasContext(const ControlContext* context) const
{
    return m_registrations.count(const_cast<ControlContext*>(context)) != 0;
}

void ControlSystem::AddButtonBindings(LogicalButtonState& state)
{
    auto reg = m_registrations.find(state.Context());
    if (reg == m_registrations.end())
        return;
    for (const ChordBinding& chord : state.Bindings())
    {
        // A chord of no codes would never change; it is skipped.
        if (chord.count <= 0 || chord.count > 4)
            continue;
        std::unique_ptr<ChordWatcher>& slot = m_chordWatchers[KeyOf(chord)];
        if (!slot)
        {
            slot = std::make_unique<ChordWatcher>();
            slot->chord = chord;
            slot->control.enabled = true;
            slot->control.AddBinding(chord.codes, static_cast<uint32_t>(chord.count));
        }
        auto* node = new ButtonListenerNode{&state, chord};
        ControlInsertByPriority(slot->listeners, node);
        reg->second.buttons.emplace_back(slot.get(), node);
    }
}

void ControlSystem::AddValueBindings(LogicalValueState& state)
{
    auto reg = m_registrations.find(state.Context());
    if (reg == m_registrations.end())
        return;
    for (const ValueBinding& binding : state.Bindings())
    {
        std::unique_ptr<CodeWatcher>& slot = m_codeWatchers[binding.code];
        if (!slot)
        {
            slot = std::make_unique<CodeWatcher>();
            slot->code = binding.code;
            slot->listener.AddInput(binding.code);
            slot->listener.SetEnabled(true);
        }
        auto* node = new ValueListenerNode{&state, binding};
        ControlInsertByPriority(slot->listeners, node);
        reg->second.values.emplace_back(slot.get(), node);
    }
}

void ControlSystem::RemoveContext(ControlContext* context)
{
    auto reg = m_registrations.find(context);
    if (reg == m_registrations.end())
        return;
    for (auto& [watcher, node] : reg->second.buttons)
    {
        watcher->listeners.erase(std::find(watcher->listeners.begin(), watcher->listeners.end(), node));
        node->state->ForceUp();
        delete node;
    }
    for (auto& [watcher, node] : reg->second.values)
    {
        watcher->listeners.erase(std::find(watcher->listeners.begin(), watcher->listeners.end(), node));
        node->state->Clear();
        delete node;
    }
    m_registrations.erase(reg);
    m_contextOrder.erase(std::find(m_contextOrder.begin(), m_contextOrder.end(), context));
    // The context may be asking from its own Unregister; if not, it must forget us too.
    context->DetachFromSystem();
}

void ControlSystem::Update(float dt)
{
    for (ControlContext* context : m_contextOrder)
    {
        context->BeginFrame();
        context->UpdateRepeats(dt);
    }

    struct ButtonEvent
    {
        ChordWatcher* watcher;
        bool active;
        float heldTime;
    };
    std::vector<ButtonEvent> events;
    for (auto it = m_chordWatchers.begin(); it != m_chordWatchers.end();)
    {
        ChordWatcher& w = *it->second;
        if (w.listeners.empty())
        {
            w.control.ClearBindings();
            it = m_chordWatchers.erase(it);
            continue;
        }
        // A press released within the frame still counts as one frame down.
        const bool active = w.control.down || w.control.pressesThisFrame > 0;
        if (active != w.lastActive)
        {
            w.lastActive = active;
            events.push_back(ButtonEvent{&w, active, w.control.heldTime});
        }
        ++it;
    }

    for (auto it = m_codeWatchers.begin(); it != m_codeWatchers.end();)
    {
        CodeWatcher& w = *it->second;
        if (w.listeners.empty())
        {
            it = m_codeWatchers.erase(it);  // its listener leaves the device layer as it dies
            continue;
        }
        const float value = w.listener.value;
        ControlDeliver(
            w.listeners,
            [value](ValueListenerNode* n) {
                n->state->Apply(value, n->binding.invert, n->binding.threshold, n->binding.scale);
            },
            [](ValueListenerNode* n) { n->state->Clear(); });
        ++it;
    }

    for (const ButtonEvent& e : events)
        ControlDeliver(
            e.watcher->listeners, [&e](ButtonListenerNode* n) { n->state->SetDown(e.active, e.heldTime); },
            [](ButtonListenerNode* n) { n->state->ForceUp(); });
}

bool ControlSystem::ChordReaches(const ChordBinding& chord, const fStringA& name, fStringA& text) const
{
    auto it = m_chordWatchers.find(KeyOf(chord));
    return it != m_chordWatchers.end() && ControlReaches(it->second->listeners, name, text);
}

bool ControlSystem::CodeReaches(InputCode code, const fStringA& name, fStringA& text) const
{
    auto it = m_codeWatchers.find(code);
    return it != m_codeWatchers.end() && ControlReaches(it->second->listeners, name, text);
}
