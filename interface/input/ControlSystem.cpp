// Chord and code watchers over the device layer, priority-ordered listener lists, and the
// delivery rule that lets smaller priority numbers take inputs from the contexts behind them.
#include "interface/input/ControlSystem.h"

#include "interface/input/ControlContext.h"
#include "kestro/src/core/input/InputControls.h"

#include "interface/input/InputCodeNames.h"
#include "kestro/src/core/input/InputLog.h"

#include <algorithm>
#include <new>
#include <strings.h>

// Turns device input into changes of logical control states. Each distinct chord or input code has
// one watcher, and the bindings of registered contexts become pooled listener nodes in the
// watchers' priority lists. AddContext must come before the calls that add bindings, since the
// registration records the nodes that RemoveContext takes back. Update reads the watchers once a
// frame and delivers by priority, while ChordReaches and CodeReaches walk the same lists to report
// which contexts are served.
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

// The device layer holds the address of its control, and registrations and queued events point at
// the watcher itself, so it must not move once it is in the table.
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
    // Inserting priority 2 into 1, 2, 2, 5 stops at the 5 and puts the new node after its equals;
    // with no greater number it goes to the end.
    auto at = std::find_if(listeners.begin(), listeners.end(),
                           [priority](const Node* n) { return ControlPriorityOf(n->state) > priority; });
    listeners.insert(at, node);
}

// Applies `deliver` group by group (equal priorities), going on past a group only while every
// node of it was transparent; the listeners after the last reached group are forced neutral.
template <class Node, class Deliver, class Neutral>
void ControlDeliver(const std::vector<Node*>& listeners, Deliver deliver, Neutral neutral)
{
    // With priorities 1, 1, 2, 3 and one of the first two opaque, both listeners of priority 1 are
    // still served, then the walk stops at index 2 and the last two listeners are made neutral.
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
    // Follows the same group walk as ControlDeliver; the two must stay in step, or the report
    // would differ from what is delivered.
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
            // Names match without regard to case, and a null text counts as empty. A match does
            // not end the walk at once: the rest of its group is still named in text.
            if (strcasecmp(reached.CStr() ? reached.CStr() : "", name.CStr() ? name.CStr() : "") == 0)
                found = true;
            allTransparent = allTransparent && listeners[i]->binding.transparent;
        }
        if (found || !allTransparent)
            break;
    }
    return found;
}
// Node blocks: a multiple of 16 bytes so every node is aligned as the pool's chunks are; each
// chunk holds 64 nodes.
constexpr size_t ControlNodeBlock(size_t bytes) { return (bytes + 15) & ~size_t(15); }
constexpr size_t kControlNodesPerChunk = 64;
} // namespace

// Each chunk is sized as 64 rounded blocks plus the pool's header. A 40-byte node, for instance,
// would take a 48-byte block and make chunks of 3072 bytes plus the header.
ControlSystem::ControlSystem()
    : m_buttonNodes(&fDefaultParentAllocator(), ControlNodeBlock(sizeof(ButtonListenerNode)),
                    kControlNodesPerChunk * ControlNodeBlock(sizeof(ButtonListenerNode)) + fLockFreePool::kChunkHeaderBytes),
      m_valueNodes(&fDefaultParentAllocator(), ControlNodeBlock(sizeof(ValueListenerNode)),
                   kControlNodesPerChunk * ControlNodeBlock(sizeof(ValueListenerNode)) + fLockFreePool::kChunkHeaderBytes)
{
}

ControlSystem::~ControlSystem()
{
    m_debugScreen.reset();
    while (!m_contextOrder.empty())
    {
        ControlContext* context = m_contextOrder.front();
        RemoveContext(context);
        context->DetachFromSystem();
    }
    // The device layer refers to these controls by address, so their bindings go before Clear
    // destroys the nodes that hold them.
    for (auto& entry : m_chordWatchers)
        entry.value.control.ClearBindings();
    m_chordWatchers.Clear();
    m_codeWatchers.Clear();
}

ChordKey ControlSystem::KeyOf(const ChordBinding& chord)
{
    // Unused code slots stay zero, so they cannot make equal chords differ. Transparency is left
    // out of the key: opaque and transparent bindings of one chord share a watcher, and each
    // listener node keeps its own flag.
    ChordKey key{};
    key.count = chord.count;
    for (int32_t i = 0; i < chord.count && i < 4; ++i)
        key.codes[i] = chord.codes[i];
    return key;
}

// Gives 1 and changes nothing for null or a context already present. Otherwise it only opens an
// empty registration; the listeners come from later AddButtonBindings and AddValueBindings calls.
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

ControlSystem::ChordWatcher* ControlSystem::FindOrAddChordWatcher(const ChordBinding& chord)
{
    // The watcher is built in its table node, which never moves: its control joins the device
    // layer's lists by address.
    const fHashMap<ChordKey, ChordWatcher, ChordKeyHashTraits>::InsertResult added =
        m_chordWatchers.Emplace(KeyOf(chord));
    if (!added.node)
        return nullptr;
    ChordWatcher& w = added.node->value;
    if (added.inserted)
    {
        w.chord = chord;
        w.control.enabled = true;
        w.control.AddBinding(chord.codes, static_cast<uint32_t>(chord.count));
    }
    return &w;
}

ControlSystem::CodeWatcher* ControlSystem::FindOrAddCodeWatcher(InputCode code)
{
    const fHashMap<InputCode, CodeWatcher, InputCodeHashTraits>::InsertResult added = m_codeWatchers.Emplace(code);
    if (!added.node)
        return nullptr;
    CodeWatcher& w = added.node->value;
    if (added.inserted)
    {
        w.code = code;
        w.listener.AddInput(code);
        w.listener.SetEnabled(true);
    }
    return &w;
}

void ControlSystem::AddButtonBindings(LogicalButtonState& state)
{
    // A state whose context has not been added is ignored.
    auto reg = m_registrations.find(state.Context());
    if (reg == m_registrations.end())
        return;
    for (const auto& entry : state.Bindings())
    {
        const ChordBinding& chord = entry.key;
        // A chord of no codes would never change; it is skipped.
        if (chord.count <= 0 || chord.count > 4)
            continue;
        ChordWatcher* slot = FindOrAddChordWatcher(chord);
        if (!slot)
        {
            fLogInputError("the control system has no memory for a chord watcher");
            continue;
        }
        void* block = m_buttonNodes.Pop();
        // A watcher just made for this binding may now have no listeners; the next Update drops
        // it. The state's other bindings are still tried.
        if (!block)
        {
            fLogInputError("the control system has no memory for a listener of a chord");
            continue;
        }
        // The node keeps the state's address and a copy of the chord, so the state must stay in
        // place until RemoveContext takes the node back.
        auto* node = new (block) ButtonListenerNode{&state, chord};
        ControlInsertByPriority(slot->listeners, node);
        // The stored pair lets RemoveContext reach the node without a search of the tables. The
        // watcher pointer stays good because Update erases only watchers without listeners.
        reg->second.buttons.emplace_back(slot, node);
    }
}

void ControlSystem::AddValueBindings(LogicalValueState& state)
{
    auto reg = m_registrations.find(state.Context());
    if (reg == m_registrations.end())
        return;
    for (const auto& entry : state.Bindings())
    {
        const ValueBinding& binding = entry.key;
        // A state bound to two codes gets a node under each, and both nodes feed the same state in
        // Update.
        CodeWatcher* slot = FindOrAddCodeWatcher(binding.code);
        if (!slot)
        {
            fLogInputError("the control system has no memory for a code watcher");
            continue;
        }
        void* block = m_valueNodes.Pop();
        if (!block)
        {
            fLogInputError("the control system has no memory for a listener of a value");
            continue;
        }
        auto* node = new (block) ValueListenerNode{&state, binding};
        ControlInsertByPriority(slot->listeners, node);
        reg->second.values.emplace_back(slot, node);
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
        // A held button would otherwise stay down, since this node no longer brings it the
        // release.
        node->state->ForceUp();
        node->~ButtonListenerNode();
        m_buttonNodes.Push(node);
    }
    for (auto& [watcher, node] : reg->second.values)
    {
        watcher->listeners.erase(std::find(watcher->listeners.begin(), watcher->listeners.end(), node));
        node->state->Clear();
        node->~ValueListenerNode();
        m_valueNodes.Push(node);
    }
    // The registration goes only after both loops, which read its lists. Emptied watchers are left
    // for Update to remove, so no table entry is erased here.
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
    // Button changes wait here until the code watchers have been delivered, so whatever SetDown
    // sets off finds this frame's values already applied. The watcher pointers last that long
    // because the loop in between erases only code watchers.
    std::vector<ButtonEvent> events;
    // The next node is taken before a watcher goes: erasing unlinks only that node.
    for (auto* it = m_chordWatchers.Begin(); it;)
    {
        auto* next = m_chordWatchers.Next(it);
        ChordWatcher& w = it->value;
        if (w.listeners.empty())
        {
            w.control.ClearBindings();
            m_chordWatchers.Erase(it->key);
            it = next;
            continue;
        }
        // A press released within the frame still counts as one frame down.
        const bool active = w.control.down || w.control.pressesThisFrame > 0;
        // A tap pressed and released inside one frame is sent as down in that frame and as up in
        // the next, once down is false and pressesThisFrame is 0. A context that joins an already
        // active watcher hears nothing until the next change.
        if (active != w.lastActive)
        {
            w.lastActive = active;
            events.push_back(ButtonEvent{&w, active, w.control.heldTime});
        }
        it = next;
    }

    for (auto* it = m_codeWatchers.Begin(); it;)
    {
        auto* next = m_codeWatchers.Next(it);
        CodeWatcher& w = it->value;
        if (w.listeners.empty())
        {
            m_codeWatchers.Erase(it->key);  // its listener leaves the device layer as it dies
            it = next;
            continue;
        }
        const float value = w.listener.value;
        // Unlike chords, codes are delivered every frame even when the value is unchanged; each
        // listener reached shapes the raw value with its own binding.
        ControlDeliver(
            w.listeners,
            [value](ValueListenerNode* n) {
                n->state->Apply(value, n->binding.invert, n->binding.threshold, n->binding.scale);
            },
            [](ValueListenerNode* n) { n->state->Clear(); });
        it = next;
    }

    for (const ButtonEvent& e : events)
        ControlDeliver(
            e.watcher->listeners, [&e](ButtonListenerNode* n) { n->state->SetDown(e.active, e.heldTime); },
            [](ButtonListenerNode* n) { n->state->ForceUp(); });
}

bool ControlSystem::ChordReaches(const ChordBinding& chord, const fStringA& name, fStringA& text) const
{
    const ChordWatcher* w = m_chordWatchers.Find(KeyOf(chord));
    return w && ControlReaches(w->listeners, name, text);
}

bool ControlSystem::CodeReaches(InputCode code, const fStringA& name, fStringA& text) const
{
    const CodeWatcher* w = m_codeWatchers.Find(code);
    return w && ControlReaches(w->listeners, name, text);
}

uint32_t ControlSystem::GetTabCount() const
{
    const uint64_t watchers = m_chordWatchers.Size() + m_codeWatchers.Size();
    // Rounds the watcher pages up and adds the contexts tab: no watchers give 1 tab, one watcher
    // gives 2, and kWatchersPerTab + 1 watchers give 3.
    return static_cast<uint32_t>((watchers + kWatchersPerTab - 1) / kWatchersPerTab) + 1;
}

fStringA ControlSystem::GetTabName(uint32_t index) const
{
    if (index >= GetTabCount())
        return fStringA("");
    if (index == 0)
        return fStringA("Contexts");
    return String::Format("Watchers %u", index);
}

void ControlSystem::DrawTab(uint32_t index, DebugValuePage& page)
{
    if (index >= GetTabCount())
        return;
    if (index == 0)
    {
        page.SetColour(0xFFFFFFFFu);
        page.Printf("%llu contexts, %llu chord watchers, %llu code watchers",
                    static_cast<unsigned long long>(m_contextOrder.size()),
                    static_cast<unsigned long long>(m_chordWatchers.Size()),
                    static_cast<unsigned long long>(m_codeWatchers.Size()));
        for (ControlContext* c : m_contextOrder)
        {
            const Registration& r = m_registrations.at(c);
            page.Printf("%s: priority %d, %llu chord listeners, %llu value listeners",
                        c->Name().CStr() ? c->Name().CStr() : "", c->Priority(),
                        static_cast<unsigned long long>(r.buttons.size()),
                        static_cast<unsigned long long>(r.values.size()));
        }
        return;
    }
    // Tab 0 is the contexts page, so tab 1 starts at watcher 0 and tab 2 at watcher
    // kWatchersPerTab; end is exclusive.
    const uint64_t first = uint64_t(index - 1) * kWatchersPerTab;
    const uint64_t end = first + kWatchersPerTab;
    // One running index covers both tables, chords first: with 3 chord watchers the first code
    // watcher is number 3. It advances for entries off the page too, or later tabs would start at
    // the wrong place.
    uint64_t at = 0;
    for (auto& entry : m_chordWatchers)
    {
        const ChordWatcher* w = &entry.value;
        if (at >= first && at < end)
        {
            fStringA codes;
            for (int32_t i = 0; i < w->chord.count; ++i)
            {
                if (i)
                    codes.AppendCString(" + ");
                codes.Append(InputCodeNames::Name(w->chord.codes[i]));
            }
            page.SetColour(w->lastActive ? 0xFF40FF40u : 0xFFFFFFFFu);
            page.Printf("chord %s: %llu listeners, %s", codes.CStr() ? codes.CStr() : "",
                        static_cast<unsigned long long>(w->listeners.size()), w->lastActive ? "down" : "up");
        }
        ++at;
    }
    for (auto& entry : m_codeWatchers)
    {
        const CodeWatcher* w = &entry.value;
        const InputCode code = entry.key;
        if (at >= first && at < end)
        {
            const fStringA name = InputCodeNames::Name(code);
            page.SetColour(w->listener.value != 0.0f ? 0xFF40FF40u : 0xFFFFFFFFu);
            page.Printf("code %s: %llu listeners, value %.3f", name.CStr() ? name.CStr() : "",
                        static_cast<unsigned long long>(w->listeners.size()), double(w->listener.value));
        }
        ++at;
    }
}

bool ControlSystem::CreateDebugScreen()
{
    if (m_debugScreen)
        return true;
    m_debugScreen.reset(new (std::nothrow) DebugContainerScreen(&m_debugPages));
    if (!m_debugScreen)
        return false;
    // Reached only once the screen exists, so a failed allocation adds no page and the call can be
    // repeated; the early return above keeps this system from being added twice.
    m_debugPages.Add(this);
    return true;
}
