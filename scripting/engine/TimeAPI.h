// api.time: the frame clocks, per-world timers, coroutine sleeps, pause requests and scaler
// tokens, wall-clock dates, 40-bit timestamps and the performance counter. Game thread only.
// Timer records are kept per context and live until the world behind the context is destroyed;
// a firing pass takes its due timers out of the list first, so callbacks may set and clear timers
// freely: a timer is never fired twice or lost by a pass, and timers set during it wait a pass.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "script/host/binding/LuaAPI.h"

#include "kestro/src/core/entity/PauseManager.h"

namespace Kestro::LuaScript::API
{
class Time : public LuaAPI
{
public:
    struct Timer
    {
        float fireTime = 0.0f; // seconds on the scaled total clock
        float interval = 0.0f;
        uint32_t id = 0;
        bool unthrottled = false;
        // While a pass holds the timer's node out of its list: a cleared timer (ClearTimer,
        // ClearAllTimers, its world's end) neither fires nor re-arms; a re-armed one goes back
        // when the pass ends. `rearmed` is only read for timers the running pass has taken.
        bool cleared = false;
        bool rearmed = false;
        // Set only when the callback is a function.
        bool callable = false;
        LuaRef callback; // nil when SetTimer was given no function
        // The callback as the machine holds it, kept alive by `callback`: a pass pushes it
        // without reading the handle's record.
        Kestro::Lua::lua_RawValue function{};
    };
    // Timers of equal fire time keep their insertion order (a re-armed one goes last).
    struct TimerKey
    {
        float fireTime;
        uint64_t order;
        bool operator<(const TimerKey& other) const
        {
            return fireTime < other.fireTime || (fireTime == other.fireTime && order < other.order);
        }
    };
    using TimerList = fTreeMap<TimerKey, Timer>;
    struct ContextTimers
    {
        TimerList throttled;
        TimerList unthrottled;
        uint32_t firedCounts[4] = {0, 0, 0, 0};
        uint32_t ringIndex = 0;
        // What the context answered for the world's own service type: the key of destroyed-world
        // notices.
        const void* world = nullptr;
    };

    static constexpr float kSleepForever = 3.4028235e38f;
    static constexpr uint32_t kMinimumThrottle = 64;

    Time() = default;
    ~Time() override;

    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;
    void Advance(int64_t rawStep, int64_t scaledStep) override;
    void OnWorldDestroyed(const void* world) override;

    int64_t ScaledTotal() const { return m_scaledTotal; }
    int64_t ScaledStep() const { return m_scaledStep; }
    int64_t UnscaledTotal() const { return m_unscaledTotal; }
    int64_t UnscaledStep() const { return m_unscaledStep; }
    PauseManager* GetPauseManager() const { return m_pauseManager; }
    PauseRequestInterface* GetPauseRequests() const { return m_pauseRequests; }
    uint32_t DateLanguage() const { return m_language; }
    uint32_t DateRegion() const { return m_region; }
    const LuaRef& SleepTable(bool unscaled) const { return unscaled ? m_unscaledSleeps : m_sleeps; }
    const ContextTimers* CurrentTimers() const { return m_current; }

    // Null when no context is current; the id otherwise (the process-wide counter steps).
    bool SetTimer(const LuaRef& callback, float delay, bool randomise, bool unthrottled, uint32_t& id);
    void ClearTimer(uint32_t id);
    void ClearAllTimers();

private:
    struct Pass;
    // Due timers of one list, earliest first, at most `limit`; the count fired.
    uint32_t FireDueTimers(ContextTimers* record, bool unthrottled, uint32_t limit);
    // Calls the batch's timers from the pass's next one on, inside the pass's protected call.
    static int RunBatch(Kestro::Lua::lua_State* L);
    // Ends or re-arms the timer of a batch node once its callback returned n results.
    void Settle(Kestro::Lua::lua_State* L, Pass& pass, TimerList::Node* node, int base, int n);
    // Puts the pass's re-armed timers back in its list (ending those cleared since they re-armed);
    // at the pass's end all at once, in the middle of it one by one.
    static void LinkRearmed(Pass& pass, bool passEnded);
    void EnsureSleepTables();
    static void Insert(TimerList& list, Timer&& timer);

    int64_t m_scaledTotal = 0;
    int64_t m_scaledStep = 0;
    int64_t m_unscaledTotal = 0;
    int64_t m_unscaledStep = 0;
    LuaRef m_sleeps;
    LuaRef m_unscaledSleeps;
    PauseRequestInterface* m_pauseRequests = nullptr;
    PauseManager* m_pauseManager = nullptr;
    uint32_t m_language = 19;
    uint32_t m_region = 43;
    // By the world the context served (the context itself when it served none).
    fTreeMap<const void*, ContextTimers*> m_contextTimers;
    ContextTimers* m_current = nullptr;
    const ScriptContext* m_currentContext = nullptr;

    // The pass running now: ClearTimer and ClearAllTimers of its record mark the timers it
    // holds, so a cleared timer neither fires later in the pass nor re-arms. The nodes are out of
    // the list and the pass's own: re-armed ones go back when it ends, the others are freed.
    Pass* m_pass = nullptr;
    // A record whose world was destroyed while its pass ran is freed when the pass ends.
    bool m_batchRecordDropped = false;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Time, "Kestro::LuaScript::API::Time", nullptr);
// The scaler token: a plain box; a collected token keeps its request in force.
KESTRO_LUA_CLASS(TimeScaleRequest, "Pause_VariableRequest_Token", nullptr);
