// Turns physical inputs into the states of registered control contexts once a frame. One watcher
// per distinct chord and per input code that any registered context uses, so the device layer
// evaluates each once; a watcher's listeners are kept in priority order and a change reaches the
// smallest priority numbers first, going further only past groups whose bindings are all
// transparent. Frame thread only.
#pragma once

#include "interface/input/LogicalControlStates.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ControlContext;
class fStringA;

class ControlSystem
{
public:
    ControlSystem();
    // Contexts still registered are asked to unregister; every watcher leaves the device layer.
    ~ControlSystem();
    ControlSystem(const ControlSystem&) = delete;
    ControlSystem& operator=(const ControlSystem&) = delete;

    void Update(float dt);
    // 1 when already registered; else an empty registration and 0.
    int32_t AddContext(ControlContext* context);
    // Detaches the context's listeners (their states go neutral) and drops the registration;
    // watchers left without listeners go at the next Update.
    void RemoveContext(ControlContext* context);
    bool HasContext(const ControlContext* context) const;
    void AddButtonBindings(LogicalButtonState& state);
    void AddValueBindings(LogicalValueState& state);

    // Whether the delivery rule reaches the named context (case ignored) for that chord or code;
    // the names of the contexts it reaches are appended to text.
    bool ChordReaches(const ChordBinding& chord, const fStringA& name, fStringA& text) const;
    bool CodeReaches(InputCode code, const fStringA& name, fStringA& text) const;

    uint64_t ChordWatcherCount() const { return m_chordWatchers.size(); }
    uint64_t CodeWatcherCount() const { return m_codeWatchers.size(); }
    uint64_t ContextCount() const { return m_registrations.size(); }
    // The registered contexts in registration order.
    const std::vector<ControlContext*>& Contexts() const { return m_contextOrder; }

    struct ChordWatcher;
    struct CodeWatcher;

private:
    using ChordKey = std::array<uint32_t, 5>;  // count, then the codes
    struct ButtonListenerNode;
    struct ValueListenerNode;
    struct Registration
    {
        std::vector<std::pair<ChordWatcher*, ButtonListenerNode*>> buttons;
        std::vector<std::pair<CodeWatcher*, ValueListenerNode*>> values;
    };

    static ChordKey KeyOf(const ChordBinding& chord);

    std::map<ControlContext*, Registration> m_registrations;
    std::vector<ControlContext*> m_contextOrder;
    std::map<ChordKey, std::unique_ptr<ChordWatcher>> m_chordWatchers;
    std::map<InputCode, std::unique_ptr<CodeWatcher>> m_codeWatchers;
};
