// Turns physical inputs into the states of registered control contexts once a frame. One watcher
// per distinct chord and per input code that any registered context uses, so the device layer
// evaluates each once; a watcher's listeners are kept in priority order and a change reaches the
// smallest priority numbers first, going further only past groups whose bindings are all
// transparent. Watchers live in chained hash tables (their nodes never move, so the device layer
// may hold their controls' addresses); listener nodes come from two fixed-size block pools. Frame
// thread only, the debug tabs included.
#pragma once

#include "interface/input/InputBindingHash.h"
#include "interface/input/LogicalControlStates.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/memory/fLockFreePool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ControlContext;
class fStringA;

class ControlSystem final : public DebugTabValue
{
public:
    // Watchers listed on one debug tab.
    static constexpr uint32_t kWatchersPerTab = 23;

    ControlSystem();
    // Contexts still registered are asked to unregister; every watcher leaves the device layer.
    ~ControlSystem() override;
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

    uint64_t ChordWatcherCount() const { return m_chordWatchers.Size(); }
    uint64_t CodeWatcherCount() const { return m_codeWatchers.Size(); }
    uint64_t ContextCount() const { return m_registrations.size(); }
    // The registered contexts in registration order.
    const std::vector<ControlContext*>& Contexts() const { return m_contextOrder; }

    // The debug value: tab 0 lists the registered contexts, each later tab 23 watchers (chord
    // watchers first, then code watchers) with their listeners and state.
    fStringA GetName() const override { return fStringA("Control System"); }
    uint32_t GetTabCount() const override;
    fStringA GetTabName(uint32_t index) const override;
    void DrawTab(uint32_t index, DebugValuePage& page) override;
    // The registered debug screen showing this value; owned, made once (false when it cannot be had).
    bool CreateDebugScreen();
    DebugScreen* GetDebugScreen() const { return m_debugScreen.get(); }

    struct ChordWatcher;
    struct CodeWatcher;

private:
    struct ButtonListenerNode;
    struct ValueListenerNode;
    struct Registration
    {
        std::vector<std::pair<ChordWatcher*, ButtonListenerNode*>> buttons;
        std::vector<std::pair<CodeWatcher*, ValueListenerNode*>> values;
    };

    static ChordKey KeyOf(const ChordBinding& chord);
    // The watcher of a chord or code, made when absent; null when no node could be had.
    ChordWatcher* FindOrAddChordWatcher(const ChordBinding& chord);
    CodeWatcher* FindOrAddCodeWatcher(InputCode code);

    // Declared first: nodes still in the watchers and registrations are the pools' memory.
    fLockFreePool m_buttonNodes;
    fLockFreePool m_valueNodes;
    std::map<ControlContext*, Registration> m_registrations;
    std::vector<ControlContext*> m_contextOrder;
    fHashMap<ChordKey, ChordWatcher, ChordKeyHashTraits> m_chordWatchers;
    fHashMap<InputCode, CodeWatcher, InputCodeHashTraits> m_codeWatchers;
    DebugPageContainer m_debugPages{"Control System", "Input"};
    std::unique_ptr<DebugContainerScreen> m_debugScreen;
};
