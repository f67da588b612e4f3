// The interface scripts' root (script type "UIManager") and the process-wide interface script
// context that finds it. The manager keeps the interface controllers (script tables run through
// Init, Advance, PrepareToShutdown and Shutdown, and told when a wrapper opens or closes),
// engine-side listeners that follow the same life, and every live movie wrapper; it hands out GUI
// wrappers made by the modules "UI.Controllers.<name>GUI", string tokens and cursor claims.
// Main script state, game thread; no locks.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

namespace movies
{
class UIMovie;
}

namespace Kestro::UserInterface
{
class CursorManager;
class LuaUIManager;
class LuaUIWrapper;
class UIStringTokenService;
class UserInterface;

class UIManagerListener
{
public:
    virtual ~UIManagerListener() = default;
    virtual void Advance() {}
    virtual void PrepareToShutdown() {}
    virtual void OnGUIWrapperOpen(LuaUIWrapper* wrapper) {}
    virtual void OnGUIWrapperClosed(LuaUIWrapper* wrapper) {}
    // A movie closed (its wrapper may live on): what the listener keeps for it goes.
    virtual void OnMovieRemoved(movies::UIMovie* movie) {}
};

// Made by the interface system object at its Init, destroyed with it; the process reaches it
// through Get. Owns the string-token service.
class UIScriptContext
{
public:
    UIScriptContext(UserInterface* ui, CursorManager* cursors, UIStringTokenService* tokens);
    virtual ~UIScriptContext();
    UIScriptContext(const UIScriptContext&) = delete;
    UIScriptContext& operator=(const UIScriptContext&) = delete;

    static UIScriptContext* Get();
    // Preloads the interface's script types in the state.
    static void SetPreloads(Kestro::Lua::lua_State* L);

    UserInterface* Interface() const { return m_interface; }
    CursorManager* Cursors() const { return m_cursors; }
    UIStringTokenService* Tokens() const { return m_tokens; }
    LuaUIManager* CurrentManager() const { return m_current; }
    void SetCurrentManager(LuaUIManager* manager) { m_current = manager; }

private:
    UserInterface* m_interface;
    CursorManager* m_cursors;
    UIStringTokenService* m_tokens;
    LuaUIManager* m_current = nullptr;
};

class LuaUIManager
{
public:
    static constexpr int64_t kPriorityCamera = 1;
    static constexpr int64_t kPriorityEditorInvalid = 2;
    static constexpr int64_t kPriorityEditor = 3;

    LuaUIManager() = default;
    virtual ~LuaUIManager();
    LuaUIManager(const LuaUIManager&) = delete;
    LuaUIManager& operator=(const LuaUIManager&) = delete;

    void AddRef() { ++m_refCount; }
    void ReleaseRef();

    // Owned from now on.
    void AddListener(UIManagerListener* listener);
    void RemoveListener(UIManagerListener* listener) { m_listeners.EraseKey(listener); }
    void AddWrapper(LuaUIWrapper* wrapper) { m_wrappers.Insert(wrapper); }
    void RemoveWrapper(LuaUIWrapper* wrapper) { m_wrappers.EraseKey(wrapper); }

    // The script methods' native sides; they run inside a script call and let script errors of
    // the controllers through to it.
    void Init(Kestro::Lua::lua_State* L, int controllers);
    void Advance(Kestro::Lua::lua_State* L);
    void PrepareToShutdown(Kestro::Lua::lua_State* L);
    void Shutdown(Kestro::Lua::lua_State* L);
    void OnGUIWrapperOpen(LuaUIWrapper* wrapper);
    void OnGUIWrapperClosed(LuaUIWrapper* wrapper);
    void OnMovieRemoved(movies::UIMovie* movie);
    // Pushes the module's new wrapper (one value).
    void GetGUIWrapper(Kestro::Lua::lua_State* L, const char* controllerName);
    // The wrapper object's "Destroy", called with itself.
    void Destroy(Kestro::Lua::lua_State* L, int wrapperObject);

    void SetSelf(LuaRef&& self) { m_self = static_cast<LuaRef&&>(self); }
    void DropSelf() { m_self.Release(); }
    uint32_t ControllerCount() const { return uint32_t(m_controllers.Count()); }
    uint32_t WrapperCount() const { return uint32_t(m_wrappers.Size()); }
    uint32_t ListenerCount() const { return uint32_t(m_listeners.Size()); }
    uint64_t Advances() const { return m_advances; }
    bool HasEnvironment() const { return m_environment.Impl() != nullptr; }
    template <class F>
    void ForEachWrapper(F&& f) const
    {
        for (auto& entry : m_wrappers)
            f(entry.key);
    }

private:
    struct Controller
    {
        LuaRef controller;
        bool hasAdvance = false;
    };
    // Calls controller[name](controller [, the wrapper's object]) when it is a function.
    void Notify(Kestro::Lua::lua_State* L, const char* name, const LuaRef* argument);

    int32_t m_refCount = 0;
    LuaRef m_self;
    LuaRef m_environment;
    fTreeSet<UIManagerListener*> m_listeners;
    fArray<Controller> m_controllers;
    fTreeSet<LuaUIWrapper*> m_wrappers;
    fArray<LuaUIWrapper*> m_advancing;  // Advance's copy of the advancing wrappers, kept for its room
    uint64_t m_advances = 0;
};

int CollectUIManager(Kestro::Lua::lua_State* L);
}  // namespace Kestro::UserInterface

KESTRO_LUA_CLASS(Kestro::UserInterface::LuaUIManager, "UIManager", &Kestro::UserInterface::CollectUIManager);
