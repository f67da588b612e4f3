// The game script class: application queries and the PLM callback registry and queue.
#include "scripting/engine/GameAPI.h"

#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/vm/LuaAux.h"

#include <atomic>
#include <strings.h>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using LuaScript::CallFrame;
using GameAPI = Kestro::LuaScript::API::Game;

namespace
{
// Gives scripts their view of the application and delivers its life-cycle events to script
// functions. The Lua entry points ask the ScriptApplicationView that SetOwner cached, or give a
// fixed answer when there is none. Events take a longer path: the listener hands them to
// PostEvent, which queues them and may raise a suspend deferral, and Advance later runs the
// matching callbacks and lowers the count. The callback map, event queue and held deferrals share
// one lock, which is let go before a script function runs.
const char kGameLabel[] = "Game";

#define GAME_METHOD(method) KESTRO_SCRIPT_METHOD(GameAPI, kGameLabel, method)

int Quit(lua_State* L)
{
    GAME_METHOD("Quit");
    const int flag = LuaScript::ArgumentIndex(ctx, 1);
    // The type is tested first because Lua counts 0 and the empty string as true; only a real
    // boolean true asks for a restart.
    const bool restart = flag && lua_type(L, flag) == LUA_TBOOLEAN && lua_toboolean(L, flag);
    const char* message = LuaScript::OptString(ctx, 2, nullptr);
    if (message && !message[0])
        message = nullptr;
    if (ScriptApplicationView* app = self->Application())
        app->RequestQuit(restart, message);
    return 0;
}

int Reboot(lua_State* L)
{
    GAME_METHOD("Reboot");
    if (ScriptApplicationView* app = self->Application())
        app->RequestQuit(true, nullptr);
    return 0;
}

// The index of the first argument equal to the name (ASCII case ignored) below `limit`, or -1.
int64_t FindArgument(ScriptApplicationView* app, const char* name, uint32_t limit)
{
    if (!app || !name)
        return -1;
    for (uint32_t i = 0; i < limit; ++i)
    {
        const char* argument = app->CommandLineArgument(i);
        if (argument && strcasecmp(argument, name) == 0)
            return i;
    }
    return -1;
}

int HasCommandLineArgument(lua_State* L)
{
    GAME_METHOD("HasCommandLineArgument");
    ScriptApplicationView* app = self->Application();
    const uint32_t count = app ? app->CommandLineArgumentCount() : 0;
    lua_pushboolean(L, FindArgument(app, LuaScript::OptString(ctx, 1, nullptr), count) >= 0);
    return 1;
}

int GetCommandLineArgument(lua_State* L)
{
    GAME_METHOD("GetCommandLineArgument");
    ScriptApplicationView* app = self->Application();
    const uint32_t count = app ? app->CommandLineArgumentCount() : 0;
    // Ends with no results for 0 or 1 arguments, since a value needs a name before it; this also
    // keeps count - 1 below from wrapping at 0.
    if (count < 2)
        return 0;
    // The last argument is left out of the search, so found + 1 is a valid index. With the three
    // arguments app, -level, 5 the limit is 2, -level is found at 1 and the script gets 5; a name
    // in last place returns nothing.
    const int64_t found = FindArgument(app, LuaScript::OptString(ctx, 1, nullptr), count - 1);
    if (found < 0)
        return 0;
    lua_pushstring(L, app->CommandLineArgument(uint32_t(found + 1)));
    return 1;
}

int IsBuildServer(lua_State* L)
{
    GAME_METHOD("IsBuildServer");
    lua_pushboolean(L, self->Application() && self->Application()->IsBuildMachine());
    return 1;
}

// Deprecated: it refers to an old editor.
int IsEditorActive(lua_State* L)
{
    GAME_METHOD("IsEditorActive");
    (void)self;
    lua_pushboolean(L, 0);
    return 1;
}

int CheckForLowMemory(lua_State* L)
{
    GAME_METHOD("CheckForLowMemory");
    (void)self;
    LuaScript::OptNumber(ctx, 1, 2.0f);
    lua_pushboolean(L, 0);
    return 1;
}

// Nothing to do on this platform; the entry still checks the object.
int GoHome(lua_State* L)
{
    GAME_METHOD("GoHome");
    (void)self;
    return 0;
}

int SetKeepScreenOn(lua_State* L)
{
    GAME_METHOD("SetKeepScreenOn");
    (void)self;
    return 0;
}

int GetVersionString(lua_State* L)
{
    GAME_METHOD("GetVersionString");
    const char* text = self->Application() ? self->Application()->VersionString() : nullptr;
    lua_pushstring(L, text ? text : "");
    return 1;
}

int GetSmoothedFrameTime(lua_State* L)
{
    GAME_METHOD("GetSmoothedFrameTime");
    lua_pushnumber(L, self->Application() ? self->Application()->SmoothedFrameTime() : 0.0f);
    return 1;
}

int GetGameName(lua_State* L)
{
    GAME_METHOD("GetGameName");
    const char* text = self->Application() ? self->Application()->GameName() : nullptr;
    lua_pushstring(L, text ? text : "");
    return 1;
}

int IsMultiplayerSupported(lua_State* L)
{
    GAME_METHOD("IsMultiplayerSupported");
    lua_pushboolean(L, self->Application() && self->Application()->IsMultiplayerSupported());
    return 1;
}

int RegisterPLMCallback(lua_State* L)
{
    GAME_METHOD("RegisterPLMCallback");
    const uint32_t event = LuaScript::OptUInt32(ctx, 1, 0);
    const LuaRef callback = LuaScript::OptFunction(ctx, 2);
    // Keeps values of 8 and up out of the map, where no event the listener posts could match them.
    if (event >= GameAPI::kEventCount)
        LuaScript::ArgumentValueError(ctx, "PLM Event type", 1,
                                      "Invalid PLM event type specified, please use the pre-existing api values, "
                                      "e.g. api.game.PLMEvent_Suspend");
    lua_pushinteger(L, self->RegisterCallback(event, callback));
    return 1;
}

int UnregisterPLMCallback(lua_State* L)
{
    GAME_METHOD("UnregisterPLMCallback");
    if (!self->UnregisterCallback(LuaScript::OptUInt32(ctx, 1, 0)))
        LuaScript::ArgumentValueError(ctx, "PLMEventCallback Token", 1,
                                      "Failed to find specified token - did you actually get this back from Register "
                                      "or have you already unregistered it?");
    lua_pushboolean(L, 1);
    return 1;
}

const LuaScript::MethodEntry kGameMethods[] = {
    {"Quit", &Quit},
    {"Reboot", &Reboot},
    {"HasCommandLineArgument", &HasCommandLineArgument},
    {"GetCommandLineArgument", &GetCommandLineArgument},
    {"IsBuildServer", &IsBuildServer},
    {"IsEditorActive", &IsEditorActive},
    {"CheckForLowMemory", &CheckForLowMemory},
    {"GoHome", &GoHome},
    {"GetVersionString", &GetVersionString},
    {"GetSmoothedFrameTime", &GetSmoothedFrameTime},
    {"GetGameName", &GetGameName},
    {"IsMultiplayerSupported", &IsMultiplayerSupported},
    {"RegisterPLMCallback", &RegisterPLMCallback},
    {"UnregisterPLMCallback", &UnregisterPLMCallback},
    {"SetKeepScreenOn", &SetKeepScreenOn},
};

// The PLMEvent values must equal the Game::PLMEvent enumerators, because a script's number is
// stored as it is and compared with the posted event. A new event needs its enumerator, a higher
// kEventCount and an entry here.
const LuaScript::IntegerConstant kGameConstants[] = {
    {"PLMEvent_Suspend", 0},   {"PLMEvent_Resume", 1},      {"PLMEvent_Constrained", 2},
    {"PLMEvent_Unconstrained", 3}, {"PLMEvent_Activated", 4}, {"PLMEvent_Deactivated", 5},
    {"PLMEvent_Visible", 6},   {"PLMEvent_Invisible", 7},   {"Target_Win32", 0},
    {"Target_Win32_OGLES", 1}, {"Target_XB360", 2},         {"Target_iOS", 3},
    {"Target_iOS_LowEnd", 4},  {"Target_WiiU", 5},          {"Target_Android", 6},
    {"Target_OSX", 7},         {"Target_Win32_OGL", 8},     {"Target_Durango", 9},
    {"CurrentTarget", 0},
};
} // namespace

namespace Kestro::LuaScript::API
{
Game::~Game()
{
    {
        fScopedLock hold(m_lock);
        m_pending.Clear();
        m_callbacks.Clear();
        // Deferrals still held are given back: nobody will run their callbacks now.
        for (int32_t* deferral : m_deferrals)
            std::atomic_ref<int32_t>(*deferral).fetch_sub(1);
        m_deferrals.Clear();
    }
    if (m_registry)
        m_registry->RemoveListener(&m_listener);
}

void Game::SetOwner(ScriptAPIs* owner)
{
    LuaAPI::SetOwner(owner);
    ScriptAPIOwner* application = owner ? owner->GetOwner() : nullptr;
    m_application = application ? application->GetApplicationView() : nullptr;
    PLMListenerRegistry* registry = m_application ? m_application->GetPLMListenerRegistry() : nullptr;
    // An unchanged registry ends here, so the listener is not added to it a second time; the
    // application view above has been refreshed all the same.
    if (registry == m_registry)
        return;
    // The old registry is left while m_registry still points to it. A null owner ends up with no
    // registry after this step.
    if (m_registry)
        m_registry->RemoveListener(&m_listener);
    m_registry = registry;
    if (m_registry)
        m_registry->AddListener(&m_listener);
}

void Game::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<Game>(stateHandle->State());
}

void Game::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<Game>(L, table, name);
}

uint32_t Game::RegisterCallback(uint32_t event, const LuaRef& callback)
{
    // Tokens count up from 0. The counter is outside the lock because registration stays on the
    // game thread and PostEvent does not read it.
    const uint32_t token = m_nextToken++;
    fScopedLock hold(m_lock);
    Callback& entry = m_callbacks.FindOrAdd(token);
    entry.event = event;
    entry.function = callback;
    return token;
}

bool Game::UnregisterCallback(uint32_t token)
{
    fScopedLock hold(m_lock);
    return m_callbacks.EraseKey(token) != 0;
}

void Game::PostEvent(uint32_t event, int32_t* deferral)
{
    fScopedLock hold(m_lock);
    // A Suspend is dropped when no callback is registered for it, which leaves the deferral
    // counter as it was. Other events are queued regardless and simply match no tokens in Advance.
    if (event == kSuspend)
    {
        bool waited = false;
        for (auto& entry : m_callbacks)
            waited = waited || entry.Value().event == kSuspend;
        if (!waited)
            return;
        if (deferral)
        {
            // Raised before returning to the listener, so the count is already up when OnSuspend
            // ends. The counter is a plain int32_t shared between threads, hence the atomic_ref.
            // Two Suspends on one counter add 2 and store the pointer twice, and Advance takes off
            // 2.
            std::atomic_ref<int32_t>(*deferral).fetch_add(1);
            m_deferrals.PushBack(deferral);
        }
    }
    m_pending.PushBack(event);
}

void Game::Advance(int64_t, int64_t)
{
    fArray<uint32_t> events;
    fArray<int32_t*> deferrals;
    {
        fScopedLock hold(m_lock);
        if (m_pending.IsEmpty() && m_deferrals.IsEmpty())
            return;
        // Both queues are taken in one hold, so a Suspend and its deferral cannot be split between
        // two calls. Events posted while callbacks run wait for the next Advance.
        events = static_cast<fArray<uint32_t>&&>(m_pending);
        deferrals = static_cast<fArray<int32_t*>&&>(m_deferrals);
    }
    // Without a started manager L is null: the callbacks are skipped, yet the deferrals below are
    // still released.
    lua_State* L = Kestro::LuaManager::IsStarted() ? Kestro::LuaManager::MainStateHolder()->State() : nullptr;
    fArray<uint32_t> tokens;
    for (uint32_t event : events)
    {
        tokens.Clear();
        {
            fScopedLock hold(m_lock);
            // Tokens are collected anew for each event, so a callback registered during one event
            // misses that event but can run for a later one in the same batch.
            for (auto& entry : m_callbacks)
                if (entry.Value().event == event)
                    tokens.PushBack(entry.Key());
        }
        for (uint32_t token : tokens)
        {
            // A callback unregistered by an earlier one of this event does not run.
            LuaRef function;
            {
                fScopedLock hold(m_lock);
                Callback* entry = m_callbacks.FindValue(token);
                if (!entry)
                    continue;
                // The copied reference keeps the function reachable if the callback unregisters
                // itself, and lets the call run without the lock.
                function = entry->function;
            }
            if (!L || !function.Impl())
                continue;
            function.Push(L);
            ::LuaScript::CallProtected(L, 0, "PLM callback");
        }
    }
    // Lowered only after the callbacks have run, so that whoever waits on the counter does not go
    // on before them. A script error does not skip this step, as the calls are protected.
    for (int32_t* deferral : deferrals)
        std::atomic_ref<int32_t>(*deferral).fetch_sub(1);
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<GameAPI>::Register(lua_State* L)
{
    CreateClassTable<GameAPI>(L);
    SetMethods(L, kGameMethods);
    SetIntegerConstants(L, kGameConstants);
}
