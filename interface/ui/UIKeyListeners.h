// Movie hot keys: a movie registers a callback of its own for a logical button name
// ("AddKeyListener"); while its hot keys are enabled ("EnableHotKeys") the callback is called in
// every frame in which the button is pressed, read through the shared context "UI Hot Keys".
// Every movie's listeners of one name share that context's one button state: a state is released
// only when no listener of another enabled movie still holds it. A name the controls lack gives
// no button; such a listener is never called and releases nothing.
// Game thread; one lock around both maps. Callbacks are called with the lock let go.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ControlContext;
class ControlContextFactory;
class ILogicalButton;

namespace movies
{
class InterfaceMovieManager;
class UIMovie;
}  // namespace movies

namespace Kestro::UserInterface
{
class UIKeyListeners : public movies::UIGameEventHandler, public movies::UICloseHook
{
public:
    static constexpr const char* kContextName = "UI Hot Keys";
    static constexpr int32_t kContextPriority = 2;

    // Binds the four events with the router (null: none) and makes and registers the hot-key
    // context through the factory (null: no buttons, nothing is ever called).
    UIKeyListeners(movies::InterfaceMovieManager* router, ControlContextFactory* factory);
    ~UIKeyListeners() override;
    UIKeyListeners(const UIKeyListeners&) = delete;
    UIKeyListeners& operator=(const UIKeyListeners&) = delete;

    // "AddKeyListener" (name, callback), "RemoveKeyListener" (name), "EnableHotKeys",
    // "DisableHotKeys".
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;
    // The movie's removal: its hot keys are disabled and its listeners destroyed.
    void Notify(movies::UIMovie* movie) override { OnMovieRemoved(movie); }
    void OnMovieRemoved(movies::UIMovie* movie);
    // Calls the callback of every pressed listener of the enabled movies, in movie and name order.
    void Update();

    ControlContext* Context() const { return m_context; }
    bool IsEnabled(movies::UIMovie* movie);
    // The listeners of the movie (enabled or not), and how many of them hold a button.
    uint32_t ListenerCount(movies::UIMovie* movie);
    uint32_t BoundCount(movies::UIMovie* movie);
    // Callbacks called since construction.
    uint64_t Calls() const { return m_calls; }

protected:
    // The movie's callback with no arguments; a movie without a kit view is not called.
    virtual void Call(movies::UIMovie* movie, const UIDataValueRef& callback);

private:
    struct Listener
    {
        SymbolHandle name;
        ILogicalButton* button = nullptr;
        UIDataValueRef callback;
    };
    using ListenerMap = fTreeMap<SymbolHandle, Listener*>;

    void Add(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef callback);
    void Remove(movies::UIMovie* movie, const SymbolHandle& name);
    void Enable(movies::UIMovie* movie);
    void Disable(movies::UIMovie* movie);
    // The button of the name in the hot-key context, or null; only while unregistered.
    ILogicalButton* Bind(const SymbolHandle& name);
    // Gives the listener's button back, releasing the state unless a listener of another enabled
    // movie holds it; only while unregistered.
    void Unbind(movies::UIMovie* movie, Listener& listener);
    bool HeldElsewhere(movies::UIMovie* movie, const ILogicalButton* button) const;
    static void DestroyMap(ListenerMap* map);

    fTreeMap<movies::UIMovie*, ListenerMap*> m_enabled;
    fTreeMap<movies::UIMovie*, ListenerMap*> m_disabled;
    fCriticalSection m_lock;
    ControlContext* m_context = nullptr;
    movies::InterfaceMovieManager* m_router;
    SymbolHandle m_names[4];
    uint64_t m_calls = 0;
};
}  // namespace Kestro::UserInterface
