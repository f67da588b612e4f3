// The movie wrapper scripts hold (script type "UIWrapper"): it owns one interface movie, opens,
// closes and calls into it, tells the interface manager when it opens and closes, and hands out
// the event listener (script type "UIEventListener") that queues the named events the movie
// sends. A listener is the movie's sink only while both live: whichever goes first undoes the
// link, and a late "Release" clears the movie's sink only while it is still this listener.
// Main script state, game thread.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaBinding.h"

#include <cstdint>

namespace movies
{
class UIMovie;
}

namespace Kestro::UserInterface
{
class LuaUIWrapper;
class UserInterface;

class UIEventListener final : public movies::UIGameEventHandler
{
public:
    UIEventListener(LuaUIWrapper* wrapper, fTreeSet<SymbolHandle>&& names);
    ~UIEventListener() override;

    // Queues an event of an accepted name; the data's reference moves into the queue.
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;
    // The oldest pending event; false when none waits.
    bool PullNext(SymbolHandle& name, UIDataValueRef& data);
    // Empties the queue and undoes the link with the wrapper and its movie.
    void Release();
    // The wrapper went: no back pointer any more.
    void ForgetWrapper() { m_wrapper = nullptr; }

    void AddRef() { ++m_refCount; }
    void ReleaseRef();
    uint32_t PendingCount() const { return uint32_t(m_pending.Count() - m_head); }
    uint64_t EventsQueued() const { return m_queued; }
    uint64_t EventsPulled() const { return m_pulled; }
    // Events of the name queued so far.
    uint64_t QueuedOf(const SymbolHandle& name) const;
    // Events queued so far whose first argument is this string (of any accepted name).
    uint64_t QueuedWithFirstArgument(const SymbolHandle& argument) const;
    bool Accepts(const SymbolHandle& name) const { return m_names.Contains(name); }

private:
    struct Pending
    {
        SymbolHandle name;
        UIDataValueRef data;
    };
    fTreeSet<SymbolHandle> m_names;
    fArray<Pending> m_pending;
    uint64_t m_head = 0;
    LuaUIWrapper* m_wrapper;
    int32_t m_refCount = 0;
    uint64_t m_queued = 0;
    uint64_t m_pulled = 0;
    fTreeMap<SymbolHandle, uint64_t> m_queuedByName;
    fTreeMap<SymbolHandle, uint64_t> m_queuedByArgument;
};

class LuaUIWrapper
{
public:
    // Made by the interface system object around a movie it created (null: none).
    LuaUIWrapper(UserInterface* owner, movies::UIMovie* movie);
    virtual ~LuaUIWrapper();
    LuaUIWrapper(const LuaUIWrapper&) = delete;
    LuaUIWrapper& operator=(const LuaUIWrapper&) = delete;

    void AddRef() { ++m_refCount; }
    void ReleaseRef();

    // Stores the script object and the environment's "uiManager"; advancing is whether the
    // script object's "Advance" is a function.
    void BindScriptObject(Kestro::Lua::lua_State* L, int self, int uiManager);
    // Names the movie function's listeners in the movie; the arguments' reference is consumed.
    bool Invoke(const SymbolHandle& name, UIDataValueRef args);
    bool InvokeWithoutArguments(const SymbolHandle& name);
    // "Load" and "Close": the interface manager hears first, then the movie acts.
    void Load();
    void Close(UIDataValueRef args);
    // Hands the movie back for release; the wrapper holds none afterwards.
    void Destroy();
    // The interface system is going: the movie is no longer this wrapper's to touch.
    void DetachMovie();
    UIEventListener* MakeEventListener(fTreeSet<SymbolHandle>&& names);
    // The listener is going (its "Release" or its destruction).
    void ForgetListener(UIEventListener* listener);

    // The wrapper a script object holds (its table's box, or the box itself), or null.
    static LuaUIWrapper* FromScriptObject(Kestro::Lua::lua_State* L, int index);

    movies::UIMovie* Movie() const { return m_movie; }
    UIEventListener* Listener() const { return m_listener; }
    bool Advancing() const { return m_advancing; }
    const LuaRef& Self() const { return m_self; }
    bool IsOpen() const;
    bool IsLoaded() const;
    bool IsMovieAdvancing() const;
    const SymbolHandle& MovieName() const { return m_name; }
    // Calls of movie functions accepted so far, all names, and of one name.
    uint64_t Invokes() const { return m_invokes; }
    uint64_t InvokesOf(const SymbolHandle& name) const;
    UserInterface* Owner() const { return m_owner; }

private:
    UserInterface* m_owner;
    movies::UIMovie* m_movie;
    SymbolHandle m_name;
    UIEventListener* m_listener = nullptr;
    LuaRef m_self;
    LuaRef m_uiManager;
    bool m_advancing = false;
    int32_t m_refCount = 0;
    uint64_t m_invokes = 0;
    fTreeMap<SymbolHandle, uint64_t> m_invokesByName;
};

int CollectUIWrapper(Kestro::Lua::lua_State* L);
int CollectUIEventListener(Kestro::Lua::lua_State* L);
}  // namespace Kestro::UserInterface

KESTRO_LUA_CLASS(Kestro::UserInterface::LuaUIWrapper, "UIWrapper", &Kestro::UserInterface::CollectUIWrapper);
KESTRO_LUA_CLASS(Kestro::UserInterface::UIEventListener, "UIEventListener", &Kestro::UserInterface::CollectUIEventListener);
