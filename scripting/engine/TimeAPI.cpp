// The time script class: clocks from Advance, timer passes, sleeps, pause requests and scaler
// tokens, dates, timestamps and the performance counter.
#include "scripting/engine/TimeAPI.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/time/fCalendarTime.h"
#include "kestro/src/core/time/fRandomFloatBetween.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/core/utilities/fLanguageRegion.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/platform/PlatformClock.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "script/host/binding/YieldingMethod.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/TimeStamp.h"

#include <cmath>
#include <cstdio>
#include <new>

using namespace Kestro::Lua;
using TimeAPI = Kestro::LuaScript::API::Time;

KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);

namespace
{
const char kTimeLabel[] = "Time";

#define TIME_METHOD(method) KESTRO_SCRIPT_METHOD(TimeAPI, kTimeLabel, method)

float NanosecondsToSeconds(int64_t ns)
{
    return float(double(ns) / 1e9);
}

void PushSeconds(lua_State* L, int64_t ns)
{
    lua_pushnumber(L, lua_Number(NanosecondsToSeconds(ns)));
}

int GetDeltaTime(lua_State* L)
{
    TIME_METHOD("GetDeltaTime");
    PushSeconds(L, self->ScaledStep());
    return 1;
}

int GetTotalTime(lua_State* L)
{
    TIME_METHOD("GetTotalTime");
    PushSeconds(L, self->ScaledTotal());
    return 1;
}

int GetDeltaTimeUnscaled(lua_State* L)
{
    TIME_METHOD("GetDeltaTimeUnscaled");
    PushSeconds(L, self->UnscaledStep());
    return 1;
}

int GetTotalTimeUnscaled(lua_State* L)
{
    TIME_METHOD("GetTotalTimeUnscaled");
    PushSeconds(L, self->UnscaledTotal());
    return 1;
}

// One check of a sleep: the first call stores the time, later ones subtract the frame's step;
// true once the remaining time is below zero.
int SleepCheck(lua_State* L, bool unscaled, const char* method)
{
    KESTRO_SCRIPT_METHOD(TimeAPI, kTimeLabel, method);
    if (lua_pushthread(L))
        LuaScript::RaiseAt(L, "Sleep must be called from a coroutine.");
    const int thread = lua_gettop(L);
    const LuaRef& table = self->SleepTable(unscaled);
    // No table (the module was registered before the script manager started): nothing to wait on.
    if (!table.Impl())
    {
        lua_settop(L, thread - 1);
        lua_pushboolean(L, 1);
        return 1;
    }
    table.Push(L);
    const int sleeps = lua_gettop(L);
    lua_pushvalue(L, thread);
    lua_rawget(L, sleeps);
    int isNumber = 0;
    const float stored = float(lua_tonumberx(L, -1, &isNumber));
    lua_pop(L, 1);
    bool done = false;
    float next;
    bool remove;
    if (!isNumber || stored == TimeAPI::kSleepForever)
    {
        next = LuaScript::OptNumber(ctx, 1, 0.0f);
        remove = next == TimeAPI::kSleepForever;
    }
    else if (stored < 0.0f)
    {
        next = 0.0f;
        remove = true;
        done = true;
    }
    else
    {
        next = stored - NanosecondsToSeconds(unscaled ? self->UnscaledStep() : self->ScaledStep());
        remove = next == TimeAPI::kSleepForever;
    }
    lua_pushvalue(L, thread);
    if (remove)
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(next));
    lua_rawset(L, sleeps);
    lua_settop(L, thread - 1);
    lua_pushboolean(L, done);
    return 1;
}

int Sleep(lua_State* L)
{
    return SleepCheck(L, false, "Sleep");
}

int SleepUnscaled(lua_State* L)
{
    return SleepCheck(L, true, "SleepUnscaled");
}

// The pause level of the name argument; 0 (nothing to do) for no name, no level or no manager.
uint32_t LevelArgument(const LuaScript::ArgumentContext& ctx, const TimeAPI* self)
{
    const char* name = LuaScript::OptString(ctx, 1, nullptr);
    if (!name || !self->GetPauseManager())
        return 0;
    return self->GetPauseManager()->FindLevel(name);
}

int Pause(lua_State* L)
{
    TIME_METHOD("Pause");
    if (const uint32_t level = LevelArgument(ctx, self))
        self->GetPauseManager()->AddRequest(level, 0.0f, PauseChannel::Default);
    return 0;
}

int Unpause(lua_State* L)
{
    TIME_METHOD("Unpause");
    if (const uint32_t level = LevelArgument(ctx, self))
        self->GetPauseManager()->RemoveRequest(level, 0.0f, PauseChannel::Default);
    return 0;
}

int AcquireTimeScaler(lua_State* L)
{
    TIME_METHOD("AcquireTimeScaler");
    TimeScaleRequest* token = self->GetPauseRequests()
                                  ? new (std::nothrow) TimeScaleRequest(self->GetPauseRequests())
                                  : nullptr;
    if (!token)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaScript::PushBoxOf<TimeScaleRequest>(L, token);
    return 1;
}

int ReleaseTimeScaler(lua_State* L)
{
    TIME_METHOD("ReleaseTimeScaler");
    (void)self;
    TimeScaleRequest* token = LuaScript::OptObject<TimeScaleRequest>(ctx, 1);
    if (!token)
        return 0;
    token->SetScale(1.0f);
    delete token;
    // The box now holds no object: a later call with it reads as no token.
    if (void** slot = LuaScript::ObjectSlot(L, LuaScript::ArgumentIndex(ctx, 1)))
        *slot = nullptr;
    return 0;
}

int SetTimeScaler(lua_State* L)
{
    TIME_METHOD("SetTimeScaler");
    (void)self;
    TimeScaleRequest* token = LuaScript::OptObject<TimeScaleRequest>(ctx, 1);
    const float scale = LuaScript::OptNumber(ctx, 2, 0.0f);
    // A NaN scale would add a request that no later scale equals, so it could never be removed.
    if (token && !std::isnan(scale))
        token->SetScale(scale);
    return 0;
}

int GetTimeScaleRate(lua_State* L)
{
    TIME_METHOD("GetTimeScaleRate");
    const uint32_t level = LevelArgument(ctx, self);
    if (!level)
        return 0;
    lua_pushnumber(L, lua_Number(self->GetPauseManager()->GetTimeScale(level, -1)));
    return 1;
}

fCalendarTime NowCalendar(fTimeZone zone)
{
    // The wall clock counts seconds since 1601; the calendar reads 100-nanosecond file time.
    const fTimeValue now = fGetTime(false);
    fCalendarTime utc = fCalendarFromFileTime(uint64_t(now.seconds) * kFileTimeTicksPerSecond +
                                              uint64_t(now.nanoseconds) / 100);
    return zone == fTimeZone_UTC ? fTimeToCalendar(utc) : fTimeToCalendar(fTimeFromCalendar(utc, fTimeZone_UTC, zone));
}

fStringA DateInOrder(const TimeAPI* self, const fCalendarTime& c)
{
    return fFormatDate(self->DateRegion(), self->DateLanguage(),
                       fDisplayDate{uint16_t(c.year), uint8_t(c.month + 1), c.dayOfMonth});
}

void PushDateAndClock(lua_State* L, const TimeAPI* self, const fCalendarTime& c)
{
    const fStringA date = DateInOrder(self, c);
    char clock[16];
    std::snprintf(clock, sizeof clock, " %02u:%02u", unsigned(c.hour), unsigned(c.minute));
    lua_pushstring(L, date.CStr());
    lua_pushstring(L, clock);
    lua_concat(L, 2);
}

void PushIsoForm(lua_State* L, const fCalendarTime& c)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lli-%02u-%02u %02u:%02u:%02u", static_cast<long long>(c.year),
                  unsigned(c.month + 1), unsigned(c.dayOfMonth), unsigned(c.hour), unsigned(c.minute),
                  unsigned(c.second));
    lua_pushstring(L, text);
}

void SetIntegerField(lua_State* L, const char* name, int64_t value)
{
    lua_pushinteger(L, lua_Integer(value));
    lua_setfield(L, -2, name);
}

int GetCurrentTimeTable(lua_State* L)
{
    TIME_METHOD("GetCurrentTimeTable");
    (void)self;
    const fCalendarTime c = NowCalendar(fTimeZone_Local);
    lua_createtable(L, 0, 6);
    SetIntegerField(L, "sec", c.second);
    SetIntegerField(L, "min", c.minute);
    SetIntegerField(L, "hour", c.hour);
    SetIntegerField(L, "day", c.dayOfMonth);
    SetIntegerField(L, "month", c.month + 1);
    SetIntegerField(L, "year", c.year);
    return 1;
}

int GetCurrentTimeString(lua_State* L)
{
    TIME_METHOD("GetCurrentTimeString");
    PushDateAndClock(L, self, NowCalendar(fTimeZone_Local));
    return 1;
}

int FormatDateString(lua_State* L)
{
    TIME_METHOD("FormatDateString");
    const uint32_t day = LuaScript::OptUInt32(ctx, 1, 0);
    const uint32_t month = LuaScript::OptUInt32(ctx, 2, 0);
    const uint32_t year = LuaScript::OptUInt32(ctx, 3, 0);
    const fStringA text = fFormatDate(self->DateRegion(), self->DateLanguage(),
                                      fDisplayDate{uint16_t(year), uint8_t(month), uint8_t(day)});
    lua_pushstring(L, text.CStr());
    return 1;
}

void PushTimestamp(lua_State* L, uint64_t units)
{
    const Kestro::Timestamp::Parts parts = Kestro::Timestamp::Split(units);
    lua_createtable(L, 2, 0);
    lua_pushinteger(L, lua_Integer(parts.low));
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, lua_Integer(parts.high));
    lua_rawseti(L, -2, 2);
}

int GetCurrentTimestamp(lua_State* L)
{
    TIME_METHOD("GetCurrentTimestamp");
    (void)self;
    const fTimeValue now = fGetTime(false);
    PushTimestamp(L, Kestro::Timestamp::FromFileTime(uint64_t(now.seconds) * 10000000u + uint64_t(now.nanoseconds) / 100u));
    return 1;
}

// Part [i] of a timestamp argument through `read`; 0 when the argument is no table.
template <class Read>
auto TimestampPart(const LuaScript::ArgumentContext& ctx, int argument, int i, Read read) -> decltype(read(0))
{
    const int index = LuaScript::ArgumentIndex(ctx, argument);
    if (!index || lua_type(ctx.state, index) != LUA_TTABLE)
        return 0;
    lua_rawgeti(ctx.state, index, i);
    const auto value = read(-1);
    lua_pop(ctx.state, 1);
    return value;
}

int GetTimestampDifference(lua_State* L)
{
    TIME_METHOD("GetTimestampDifference");
    (void)self;
    auto number = [L](int index) {
        int isNumber = 0;
        const lua_Number n = lua_tonumberx(L, index, &isNumber);
        return isNumber ? float(n) : 0.0f;
    };
    const float a1 = TimestampPart(ctx, 1, 1, number), a2 = TimestampPart(ctx, 1, 2, number);
    const float b1 = TimestampPart(ctx, 2, 1, number), b2 = TimestampPart(ctx, 2, 2, number);
    lua_pushnumber(L, lua_Number(Kestro::Timestamp::Difference(a1, a2, b1, b2)));
    return 1;
}

int OffsetTimestamp(lua_State* L)
{
    TIME_METHOD("OffsetTimestamp");
    (void)self;
    auto integer = [L](int index) -> int64_t {
        int isInteger = 0;
        const lua_Integer n = lua_tointegerx(L, index, &isInteger);
        return isInteger ? int64_t(n) : 0;
    };
    const int64_t low = TimestampPart(ctx, 1, 1, integer);
    const int64_t high = TimestampPart(ctx, 1, 2, integer);
    const float seconds = LuaScript::OptNumber(ctx, 2, 0.0f);
    PushTimestamp(L, Kestro::Timestamp::Offset(Kestro::Timestamp::Join(low, high), seconds));
    return 1;
}

int GetPerformanceTimer(lua_State* L)
{
    TIME_METHOD("GetPerformanceTimer");
    (void)self;
    lua_pushinteger(L, lua_Integer(fPlatformSystemCounter()));
    return 1;
}

int DiffPerformanceTimers(lua_State* L)
{
    TIME_METHOD("DiffPerformanceTimers");
    (void)self;
    const uint64_t a = uint64_t(LuaScript::OptInt64(ctx, 1, 0));
    const uint64_t b = uint64_t(LuaScript::OptInt64(ctx, 2, 0));
    lua_pushinteger(L, lua_Integer(a - b));
    return 1;
}

int PerformanceTimeToMilliseconds(lua_State* L)
{
    TIME_METHOD("PerformanceTimeToMilliseconds");
    (void)self;
    const uint64_t count = uint64_t(LuaScript::OptInt64(ctx, 1, 0)) * 1000u;
    lua_pushnumber(L, lua_Number(float(double(count) / double(kSystemCounterFrequency))));
    return 1;
}

bool IsTrue(const LuaScript::ArgumentContext& ctx, int i)
{
    const int index = LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) == LUA_TBOOLEAN && lua_toboolean(ctx.state, index);
}

int SetTimer(lua_State* L)
{
    TIME_METHOD("SetTimer");
    const LuaRef callback = LuaScript::OptFunction(ctx, 1);
    const float delay = LuaScript::OptNumber(ctx, 2, 0.0f);
    uint32_t id = 0;
    if (!self->SetTimer(callback, delay, IsTrue(ctx, 3), IsTrue(ctx, 4), id))
        LuaScript::RaiseAt(L, "SetTimer failed. Is there an active world?");
    lua_pushinteger(L, lua_Integer(id));
    return 1;
}

int ClearTimer(lua_State* L)
{
    TIME_METHOD("ClearTimer");
    self->ClearTimer(LuaScript::OptUInt32(ctx, 1, 0));
    return 0;
}

int ClearAllTimers(lua_State* L)
{
    TIME_METHOD("ClearAllTimers");
    self->ClearAllTimers();
    return 0;
}

int CurrentUTCDateAndTimeString(lua_State* L)
{
    TIME_METHOD("CurrentUTCDateAndTimeString");
    (void)self;
    PushIsoForm(L, NowCalendar(fTimeZone_UTC));
    return 1;
}

int CurrentLocalDateAndTimeString(lua_State* L)
{
    TIME_METHOD("CurrentLocalDateAndTimeString");
    (void)self;
    PushIsoForm(L, NowCalendar(fTimeZone_Local));
    return 1;
}

int CurrentLocalDateAndTimeStringFormatted(lua_State* L)
{
    TIME_METHOD("CurrentLocalDateAndTimeStringFormatted");
    PushDateAndClock(L, self, NowCalendar(fTimeZone_Local));
    return 1;
}

int UTCToLocalDateAndTimeString(lua_State* L)
{
    TIME_METHOD("UTCToLocalDateAndTimeString");
    const fCalendarTime utc = fTimeFromString(LuaScript::OptString(ctx, 1, ""));
    PushDateAndClock(L, self, fTimeToCalendar(fTimeFromCalendar(utc, fTimeZone_UTC, fTimeZone_Local)));
    return 1;
}

int LocalToUTCDateAndTimeString(lua_State* L)
{
    TIME_METHOD("LocalToUTCDateAndTimeString");
    (void)self;
    const fCalendarTime local = fTimeFromString(LuaScript::OptString(ctx, 1, ""));
    PushIsoForm(L, fTimeToCalendar(fTimeFromCalendar(local, fTimeZone_Local, fTimeZone_UTC)));
    return 1;
}

const LuaScript::MethodEntry kTimeMethods[] = {
    {"GetDeltaTime", &GetDeltaTime},
    {"GetTotalTime", &GetTotalTime},
    {"GetDeltaTimeUnscaled", &GetDeltaTimeUnscaled},
    {"GetTotalTimeUnscaled", &GetTotalTimeUnscaled},
    {"Sleep", &Sleep},
    {"SleepUnscaled", &SleepUnscaled},
    {"Pause", &Pause},
    {"Unpause", &Unpause},
    {"AcquireTimeScaler", &AcquireTimeScaler},
    {"ReleaseTimeScaler", &ReleaseTimeScaler},
    {"SetTimeScaler", &SetTimeScaler},
    {"GetTimeScaleRate", &GetTimeScaleRate},
    {"GetCurrentTimeTable", &GetCurrentTimeTable},
    {"GetCurrentTimeString", &GetCurrentTimeString},
    {"FormatDateString", &FormatDateString},
    {"GetCurrentTimestamp", &GetCurrentTimestamp},
    {"GetTimestampDifference", &GetTimestampDifference},
    {"OffsetTimestamp", &OffsetTimestamp},
    {"GetPerformanceTimer", &GetPerformanceTimer},
    {"DiffPerformanceTimers", &DiffPerformanceTimers},
    {"PerformanceTimeToMilliseconds", &PerformanceTimeToMilliseconds},
    {"SetTimer", &SetTimer},
    {"ClearTimer", &ClearTimer},
    {"ClearAllTimers", &ClearAllTimers},
    {"CurrentUTCDateAndTimeString", &CurrentUTCDateAndTimeString},
    {"CurrentLocalDateAndTimeString", &CurrentLocalDateAndTimeString},
    {"CurrentLocalDateAndTimeStringFormatted", &CurrentLocalDateAndTimeStringFormatted},
    {"UTCToLocalDateAndTimeString", &UTCToLocalDateAndTimeString},
    {"LocalToUTCDateAndTimeString", &LocalToUTCDateAndTimeString},
};

// Orders only grow, so a timer due no sooner than every other one goes last.
uint64_t g_timerInsertOrder = 0;
// How many timers ahead of the one called a pass fetches: a callback's run covers the fetch.
constexpr uint64_t kTimerPrefetchAhead = 8;
// The timer's fields are ordered to keep its list node at a cache line and a half.
static_assert(sizeof(TimeAPI::TimerList::Node) == 96, "a timer node is 96 bytes");

float TimerResultNumber(lua_State* L, int index)
{
    int isNumber = 0;
    const lua_Number v = lua_tonumberx(L, index, &isNumber);
    return isNumber ? float(v) : 0.0f;
}
} // namespace

namespace Kestro::LuaScript::API
{
Time::~Time()
{
    for (auto& entry : m_contextTimers)
        delete entry.Value();
    m_contextTimers.Clear();
    m_current = nullptr;
    m_sleeps.Release();
    m_unscaledSleeps.Release();
}

void Time::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    ScriptApplicationView* view = application ? application->GetApplicationView() : nullptr;
    m_pauseManager = view ? view->GetPauseManager() : nullptr;
    m_pauseRequests = m_pauseManager;
    if (view)
    {
        m_language = view->DateLanguage();
        m_region = view->DateRegion();
    }
}

void Time::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Time>(stateHandle->State());
    EnsureSleepTables();
}

void Time::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Time>(L, table, name);
}

// Both tables share one metatable with weak keys: a collected coroutine's entry goes with it.
void Time::EnsureSleepTables()
{
    if (m_sleeps.Impl() || !Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    const int meta = lua_gettop(L);
    for (LuaRef* table : {&m_sleeps, &m_unscaledSleeps})
    {
        lua_newtable(L);
        lua_pushvalue(L, meta);
        lua_setmetatable(L, -2);
        LuaRef::Pop(*table, L);
    }
    lua_pop(L, 1);
}

void Time::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_currentContext = context;
    if (!context)
    {
        m_current = nullptr;
        return;
    }
    // Records are the worlds': one context object that serves several worlds in turn gives each
    // its own timers. A context that answers for no world keys its record by itself.
    const void* world = context->FindService(World::kServiceTypeId);
    ContextTimers*& record = m_contextTimers.FindOrAdd(world ? world : static_cast<const void*>(context));
    if (!record)
    {
        record = new ContextTimers();
        record->world = world;
    }
    m_current = record;
}

// One firing pass. Its callbacks run inside one protected call, set up once: an error unwinds
// to FireDueTimers, which logs it, ends the timer that raised it and resumes with the next.
// Re-armed timers wait in the batch until the pass ends; when every due timer was taken and
// they re-armed in order, they go back as one balanced tree rather than one rebalancing link
// each. Their insertion orders are taken as they re-arm, so the list's order is the same.
struct Time::Pass
{
    Time* self;
    ContextTimers* record;
    TimerList* list;
    // The due nodes, earliest first; an entry whose timer ended holds null.
    fArray<TimerList::Node*> batch;
    float now;
    uint64_t next = 0;                  // the first entry not yet taken
    TimerList::Node* calling = nullptr; // the node whose callback runs, until it is settled
    uint32_t fired = 0;
    uint32_t rearmed = 0;
    bool rearmedInOrder = true; // no re-armed fire time below an earlier one's, none NaN
    bool heldCleared = false;   // a timer the pass holds was cleared
    float lastRearm = 0.0f;
    Pass* outer = nullptr;      // the pass whose callback started this one
};

void Time::OnWorldDestroyed(const void* world)
{
    // The record goes with its world: a later world whose context reuses the address starts
    // with no timers.
    for (auto* node = m_contextTimers.Begin(); node != m_contextTimers.End();)
    {
        ContextTimers* record = node->Value();
        if (record->world != world)
        {
            node = m_contextTimers.Next(node);
            continue;
        }
        if (record == m_current)
        {
            m_current = nullptr;
            m_currentContext = nullptr;
        }
        node = m_contextTimers.Erase(node);
        if (m_pass && record == m_pass->record)
        {
            // Its pass is running: the timers it holds are the world's, and the world has had its
            // notice.
            for (TimerList::Node* held : m_pass->batch)
                if (held)
                    held->Value().cleared = true;
            m_pass->heldCleared = true;
            m_batchRecordDropped = true;
        }
        else
            delete record;
    }
}

void Time::Insert(TimerList& list, Timer&& timer)
{
    list.FindOrAddFromBack(TimerKey{timer.fireTime, g_timerInsertOrder++}) = static_cast<Timer&&>(timer);
}

bool Time::SetTimer(const LuaRef& callback, float delay, bool randomise, bool unthrottled, uint32_t& id)
{
    static uint32_t s_nextId = 0;
    if (!m_current)
        return false;
    id = s_nextId++;
    const float jitter = randomise ? fRandomFloatBetween(0.0f, 1.0f) : 0.0f;
    Timer timer;
    const float now = NanosecondsToSeconds(m_scaledTotal);
    timer.fireTime = now + delay + jitter;
    if (std::isnan(timer.fireTime))
        timer.fireTime = now; // see Settle: a NaN time would stop every walk of the list at it
    timer.callback = callback;
    timer.interval = delay;
    timer.id = id;
    timer.unthrottled = unthrottled;
    if (callback.Impl() && callback.Type() == LUA_TFUNCTION)
    {
        lua_State* L = callback.State();
        callback.Push(L);
        lua_getrawvalue(L, -1, &timer.function);
        lua_pop(L, 1);
        timer.callable = true;
    }
    Insert(unthrottled ? m_current->unthrottled : m_current->throttled, static_cast<Timer&&>(timer));
    return true;
}

void Time::ClearTimer(uint32_t id)
{
    if (!m_current)
        return;
    TimerList& list = m_current->throttled;
    for (auto* node = list.Begin(); node != list.End(); node = list.Next(node))
        if (node->Value().id == id)
        {
            list.Erase(node);
            return;
        }
    // The running pass's entries that ended hold no node.
    if (m_pass && m_pass->record == m_current)
        for (TimerList::Node* held : m_pass->batch)
            if (held && !held->Value().cleared && !held->Value().unthrottled && held->Value().id == id)
            {
                held->Value().cleared = true;
                m_pass->heldCleared = true;
                return;
            }
}

void Time::ClearAllTimers()
{
    if (!m_current)
        return;
    m_current->throttled.Clear();
    if (m_pass && m_pass->record == m_current)
        for (TimerList::Node* held : m_pass->batch)
            if (held && !held->Value().unthrottled)
            {
                held->Value().cleared = true;
                m_pass->heldCleared = true;
            }
}

void Time::Advance(int64_t rawStep, int64_t scaledStep)
{
    m_scaledStep = scaledStep;
    m_scaledTotal += scaledStep;
    m_unscaledStep = rawStep;
    m_unscaledTotal += rawStep;
    ContextTimers* record = m_current;
    if (!record)
        return;
    const uint32_t unthrottled = FireDueTimers(record, true, UINT32_MAX);
    if (m_batchRecordDropped)
    {
        m_batchRecordDropped = false;
        delete record;
        return;
    }
    const uint64_t sum = uint64_t(record->firedCounts[0]) + record->firedCounts[1] + record->firedCounts[2] +
                         record->firedCounts[3];
    uint32_t limit = uint32_t(double(sum) * 0.3);
    if (limit < kMinimumThrottle)
        limit = kMinimumThrottle;
    const uint32_t throttled = FireDueTimers(record, false, limit);
    if (m_batchRecordDropped)
    {
        m_batchRecordDropped = false;
        delete record;
        return;
    }
    record->firedCounts[record->ringIndex] = unthrottled + throttled;
    record->ringIndex = (record->ringIndex + 1) & 3;
}

void Time::LinkRearmed(Pass& pass, bool passEnded)
{
    if (pass.rearmed == 0)
        return;
    TimerList& list = *pass.list;
    TimerList::Node** batch = pass.batch.Data();
    // Every timer the pass took re-armed, in order, and none was cleared since: the batch is the
    // new list as it stands, and no node needs reading first.
    if (passEnded && pass.rearmed == pass.batch.Count() && pass.rearmedInOrder && !pass.heldCleared)
    {
        list.AttachInOrder(batch, pass.rearmed);
        pass.rearmed = 0;
        return;
    }
    uint64_t kept = 0;
    // Only taken entries can have re-armed; the one whose callback runs has not yet.
    for (uint64_t i = 0; i < pass.next; ++i)
    {
        TimerList::Node* node = batch[i];
        if (!node || !node->Value().rearmed)
            continue;
        batch[i] = nullptr;
        Timer& timer = node->Value();
        timer.rearmed = false;
        if (timer.cleared)
            list.DestroyDetached(node);
        else if (!passEnded || !pass.rearmedInOrder)
            list.AttachFromBack(node, node->key);
        else
            batch[kept++] = node; // compacted in place: every entry before i is settled
    }
    pass.rearmed = 0;
    list.AttachInOrder(batch, kept);
}

uint32_t Time::FireDueTimers(ContextTimers* record, bool unthrottled, uint32_t limit)
{
    const float now = NanosecondsToSeconds(m_scaledTotal);
    // A pass started from a callback of another finds the timers that one re-armed in their list.
    if (m_pass)
        LinkRearmed(*m_pass, false);
    TimerList& list = unthrottled ? record->unthrottled : record->throttled;
    TimerList::Node* past = list.Begin();
    if (limit == 0 || past == list.End() || !(past->Value().fireTime < now))
        return 0;
    Pass pass{this, record, &list, {}, now};
    // The due timers leave the list before any callback runs. They are its first nodes; when
    // they are all of it the list lets go of them at once, with no rebalancing per node.
    fArray<TimerList::Node*>& batch = pass.batch;
    batch.Reserve(list.Size() < limit ? list.Size() : limit);
    for (; batch.Count() < limit && past != list.End() && past->Value().fireTime < now; past = list.Next(past))
        batch.PushBack(past);
    if (past == list.End())
        list.DetachAll();
    else
        for (TimerList::Node* node : batch)
            list.Detach(node);
    pass.outer = m_pass;
    m_pass = &pass;
    lua_State* L = Kestro::LuaManager::IsStarted() ? Kestro::LuaManager::MainStateHolder()->State() : nullptr;
    if (!L)
    {
        // No machine to call: every timer ends.
        for (TimerList::Node*& node : batch)
        {
            pass.fired += node->Value().cleared ? 0 : 1;
            list.DestroyDetached(node);
            node = nullptr;
        }
        pass.next = batch.Count();
    }
    while (L && pass.next < batch.Count())
    {
        const int base = lua_gettop(L);
        const uint64_t taken = pass.next;
        lua_pushcfunction(L, &RunBatch);
        lua_pushlightuserdata(L, &pass);
        if (lua_pcall(L, 1, 0, 0) == LUA_OK)
            continue;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        fLogError(g_logLuaManager, "LuaManager", "Timer callback: %s", text);
        lua_settop(L, base);
        // An error ends that timer.
        if (pass.calling)
        {
            batch[pass.next - 1] = nullptr;
            list.DestroyDetached(pass.calling);
            pass.calling = nullptr;
        }
        else if (pass.next == taken)
        {
            // The call failed before taking a timer (no C stack left for it, say): the timer it
            // would have taken ends as if its callback had raised, so the pass always moves on.
            TimerList::Node*& node = batch[pass.next++];
            pass.fired += node->Value().cleared ? 0 : 1;
            list.DestroyDetached(node);
            node = nullptr;
        }
    }
    LinkRearmed(pass, true);
    m_pass = pass.outer;
    return pass.fired;
}

// Inline: it runs once per fired timer, on the pass's hot path.
__attribute__((always_inline)) inline void Time::Settle(lua_State* L, Pass& pass, TimerList::Node* node, int base, int n)
{
    Timer& timer = node->Value();
    const float now = pass.now;
    float fireTime = 0.0f;
    bool rearm = false;
    if (n == 0)
    {
        rearm = true;
        fireTime = timer.fireTime > now ? timer.fireTime : now;
    }
    else if (n <= 3)
    {
        float delay = timer.interval;
        if (n >= 2)
            delay = TimerResultNumber(L, base + n);
        if (n == 3)
            delay += fRandomFloatBetween(0.0f, TimerResultNumber(L, base + 2));
        rearm = lua_toboolean(L, base + 1) != 0;
        // A NaN delay re-arms at now: a NaN time has no place in the ordered list, and the walk
        // would stop at it for good.
        const float next = timer.fireTime + delay;
        fireTime = now > next || std::isnan(next) ? now : next;
    }
    if (rearm && !timer.cleared && !m_batchRecordDropped)
    {
        // The node keeps its place in the batch until the pass ends, under its new time, after
        // the timers already due then.
        timer.fireTime = fireTime;
        timer.rearmed = true;
        node->key = TimerKey{fireTime, g_timerInsertOrder++};
        // Non-decreasing times (never NaN: see above) stay in order when cleared ones drop out.
        pass.rearmedInOrder = pass.rearmedInOrder && (pass.rearmed == 0 || fireTime >= pass.lastRearm);
        pass.lastRearm = fireTime;
        ++pass.rearmed;
        return;
    }
    pass.batch[pass.next - 1] = nullptr;
    pass.list->DestroyDetached(node);
}

int Time::RunBatch(lua_State* L)
{
    Pass& pass = *static_cast<Pass*>(lua_touserdata(L, 1));
    // Callbacks only mark the batch's timers, never add or remove entries.
    TimerList::Node** batch = pass.batch.Data();
    const uint64_t count = pass.batch.Count();
    const int base = lua_gettop(L);
    while (pass.next < count)
    {
        const uint64_t i = pass.next++;
        // The nodes lie wherever the heap put them, but their addresses are known ahead: fetch
        // the timers a few calls away while this one runs.
        if (i + kTimerPrefetchAhead < count)
        {
            const char* ahead = reinterpret_cast<const char*>(&batch[i + kTimerPrefetchAhead]->Value());
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(Timer) - 1);
        }
        TimerList::Node* node = batch[i];
        Timer& timer = node->Value();
        timer.rearmed = false;
        if (timer.cleared)
        {
            batch[i] = nullptr;
            pass.list->DestroyDetached(node);
            continue;
        }
        ++pass.fired;
        if (!timer.callable)
        {
            // No function: the timer ends.
            batch[i] = nullptr;
            pass.list->DestroyDetached(node);
            continue;
        }
        lua_pushrawvalue(L, &timer.function);
        lua_pushnumber(L, lua_Number(pass.now));
        pass.calling = node;
        lua_call(L, 1, LUA_MULTRET);
        pass.calling = nullptr;
        pass.self->Settle(L, pass, node, base, lua_gettop(L) - base);
        lua_settop(L, base);
    }
    return 0;
}

} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<TimeAPI>::Register(lua_State* L)
{
    CreateClassTable<TimeAPI>(L);
    SetMethods(L, kTimeMethods);
    BindYieldingMethodOnTop(L, "Sleep", nullptr, false, "Sleep");
    BindYieldingMethodOnTop(L, "SleepUnscaled", nullptr, false, "SleepUnscaled");
}

void LuaScript::ClassInfo<TimeScaleRequest>::Register(lua_State* L)
{
    CreateClassTable<TimeScaleRequest>(L);
}
