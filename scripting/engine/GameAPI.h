// api.game: the application's quit and restart, command line, build-machine flag, version, name,
// smoothed frame time, fixed platform answers and target constants, and script callbacks for
// process life-cycle (PLM) events. Events arrive on any thread and are queued under the object's
// lock; Advance, on the game thread, runs the matching callbacks protected (an error is logged)
// in token order, over a copy of the tokens so registrations a callback changes do not disturb
// the walk.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/ScriptContext.h"

namespace Kestro::LuaScript::API
{
class Game : public LuaAPI
{
public:
    enum PLMEvent : uint32_t
    {
        kSuspend = 0,
        kResume = 1,
        kConstrained = 2,
        kUnconstrained = 3,
        kActivated = 4,
        kDeactivated = 5,
        kVisible = 6,
        kInvisible = 7,
        kEventCount = 8,
    };

    Game() : m_listener(this) {}
    // Frees the queue and the callbacks and leaves the application's listener registry.
    ~Game() override;

    // Joins the application's PLM listener registry (once) and keeps the application's view.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Runs the queued events' callbacks, then releases the suspend deferrals they carried.
    void Advance(int64_t rawStep, int64_t scaledStep) override;

    ScriptApplicationView* Application() const { return m_application; }
    PLMEventListener* PLMListener() { return &m_listener; }

    // Script methods' side (game thread).
    uint32_t RegisterCallback(uint32_t event, const LuaRef& callback);
    bool UnregisterCallback(uint32_t token);
    // Any thread: queues the event; a Suspend that some callback waits for raises the deferral.
    void PostEvent(uint32_t event, int32_t* deferral);

private:
    class EventListener final : public PLMEventListener
    {
    public:
        explicit EventListener(Game* game) : m_game(game) {}
        void OnSuspend(int32_t* deferral) override { m_game->PostEvent(kSuspend, deferral); }
        void OnResume() override { m_game->PostEvent(kResume, nullptr); }
        void OnConstrained() override { m_game->PostEvent(kConstrained, nullptr); }
        void OnUnconstrained() override { m_game->PostEvent(kUnconstrained, nullptr); }
        void OnActivated() override { m_game->PostEvent(kActivated, nullptr); }
        void OnDeactivated() override { m_game->PostEvent(kDeactivated, nullptr); }
        void OnVisible() override { m_game->PostEvent(kVisible, nullptr); }
        void OnInvisible() override { m_game->PostEvent(kInvisible, nullptr); }

    private:
        Game* m_game;
    };
    struct Callback
    {
        uint32_t event = 0;
        LuaRef function;
    };

    EventListener m_listener;
    ScriptApplicationView* m_application = nullptr;
    PLMListenerRegistry* m_registry = nullptr;
    // Guards the callback map, the pending events and the held deferrals.
    fCriticalSection m_lock;
    fTreeMap<uint32_t, Callback> m_callbacks;
    uint32_t m_nextToken = 0;
    fArray<uint32_t> m_pending;
    // One entry per increment: each is released by the Advance that ran its Suspend callbacks.
    fArray<int32_t*> m_deferrals;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Game, "Kestro::LuaScript::API::Game", nullptr);
