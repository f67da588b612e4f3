// The movies' hot keys: listener maps per movie, the shared hot-key context and the callbacks.
#include "interface/ui/UIKeyListeners.h"

#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/ui/UIValueConversion.h"
#include "kestro/src/core/containers/fArray.h"

#include <new>

namespace Kestro::UserInterface
{
namespace
{
// OnMovieEvent compares events by position: m_names[i] is made from entry i, so 0 must stay add, 1
// remove, 2 enable and 3 disable.
constexpr const char* kEventNames[4] = {"AddKeyListener", "RemoveKeyListener", "EnableHotKeys", "DisableHotKeys"};

// Unregistered for the scope, so button states may be made and released.
class Unregistered
{
public:
    // The destructor registers the context whatever its state was on entry, so a scope belongs
    // around a context that is registered, as the constructor of UIKeyListeners leaves it. Scopes
    // must not be nested: the inner one would register the context while the outer one still needs
    // it unregistered.
    explicit Unregistered(ControlContext* context) : m_context(context)
    {
        if (m_context)
            m_context->Unregister();
    }
    ~Unregistered()
    {
        if (m_context)
            m_context->Register();
    }
    // A copy would register the context a second time when it goes out of scope.
    Unregistered(const Unregistered&) = delete;
    Unregistered& operator=(const Unregistered&) = delete;

private:
    ControlContext* m_context;
};
}  // namespace

// Without a factory or a context the events still work and listeners are still kept, but Bind
// gives null for each name, so Update finds nothing to call.
UIKeyListeners::UIKeyListeners(movies::InterfaceMovieManager* router, ControlContextFactory* factory) : m_router(router)
{
    // The symbols must exist before the registration loop below hands them to the router.
    for (uint32_t i = 0; i < 4; ++i)
        m_names[i] = SymbolHandle(kEventNames[i]);
    if (factory)
        m_context = factory->CreateGlobalContext(fStringA(kContextName), kContextPriority);
    if (m_context)
    {
        // This object's own reference, given back by the Release in the destructor.
        m_context->AddRef();
        m_context->Register();
    }
    if (m_router)
        for (const SymbolHandle& name : m_names)
            m_router->RegisterEventHandler(name, this);
}

UIKeyListeners::~UIKeyListeners()
{
    // Clears just the names that still lead here; a handler registered later under one of them
    // stays in place.
    if (m_router)
        for (const SymbolHandle& name : m_names)
            if (m_router->FindEventHandler(name) == this)
                m_router->RegisterEventHandler(name, nullptr);
    // A movie's map is in one of the two maps at a time, so walking both frees each listener once.
    for (auto& entry : m_enabled)
        DestroyMap(entry.Value());
    for (auto& entry : m_disabled)
        DestroyMap(entry.Value());
    m_enabled.Clear();
    m_disabled.Clear();
    // The context's states go with it once the control system no longer holds them.
    if (m_context)
    {
        m_context->Unregister();
        m_context->Release();
        m_context = nullptr;
    }
}

// Frees the listeners and the map itself. It neither releases buttons nor erases the entry that
// pointed to the map; both are left to the caller.
void UIKeyListeners::DestroyMap(ListenerMap* map)
{
    if (!map)
        return;
    for (auto& entry : *map)
        delete entry.Value();
    delete map;
}

// Holds the lock for the whole event. Add, Remove, Enable and Disable take no lock themselves and
// rely on their caller for it.
void UIKeyListeners::OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data)
{
    fScopedLock lock(m_lock);
    UIDataValue* first = EventArgument(data, 0);
    if (name == m_names[0] || name == m_names[1])
    {
        // Adding and removing need a button name; an event without one is ignored.
        if (!first)
            return;
        const SymbolHandle button(first->GetString().CStr());
        if (name == m_names[0])
        {
            // The argument is borrowed from the event's data. AddRef makes the reference that
            // Adopt then takes over, so the callback stays alive after the event. With no second
            // argument the listener is stored with an empty callback, which Call skips.
            UIDataValue* callback = EventArgument(data, 1);
            if (callback)
                callback->AddRef();
            Add(movie, button, UIDataValueRef::Adopt(callback));
        }
        else
            Remove(movie, button);
    }
    else if (name == m_names[2])
        Enable(movie);
    else if (name == m_names[3])
        Disable(movie);
}

ILogicalButton* UIKeyListeners::Bind(const SymbolHandle& name)
{
    return m_context && !name.IsNull() ? m_context->GetButton(name.GetText()) : nullptr;
}

// Looks through enabled movies alone, because listeners in m_disabled hold no button. Example:
// movies A and B both listen for "Jump". When B is disabled, A's listener is found and the state
// is kept; when A is disabled later, none is found and Unbind releases it.
bool UIKeyListeners::HeldElsewhere(movies::UIMovie* movie, const ILogicalButton* button) const
{
    for (auto& entry : m_enabled)
    {
        if (entry.Key() == movie)
            continue;
        for (auto& listener : *entry.Value())
            if (listener.Value()->button == button)
                return true;
    }
    return false;
}

void UIKeyListeners::Unbind(movies::UIMovie* movie, Listener& listener)
{
    if (!listener.button)
        return;
    if (m_context && !HeldElsewhere(movie, listener.button))
        m_context->ReleaseButton(listener.button);
    // Cleared even when the state is kept for another movie: Update takes a null button as not
    // listening, and a second Unbind then does nothing.
    listener.button = nullptr;
}

// Listeners may be added before the movie enables its hot keys: a movie in neither map gets a new
// one in m_disabled. A name added twice keeps the newer callback.
void UIKeyListeners::Add(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef callback)
{
    ListenerMap** found = m_enabled.FindValue(movie);
    const bool enabled = found != nullptr;
    if (!found)
        found = m_disabled.FindValue(movie);
    if (!found)
    {
        auto* map = new (std::nothrow) ListenerMap();
        if (!map)
            return;
        found = &m_disabled.Insert(movie, map).first->Value();
    }
    // Made before the old listener is touched, so a failed allocation leaves the old one working.
    auto* listener = new (std::nothrow) Listener{name, nullptr, static_cast<UIDataValueRef&&>(callback)};
    if (!listener)
        return;
    ListenerMap& map = **found;
    Listener** slot = map.FindValue(name);
    // Only an enabled movie needs its button now; otherwise the button stays null until Enable
    // binds it.
    if (enabled)
    {
        Unregistered scope(m_context);
        // A listener of the same name already holds the name's state: the new one takes it over.
        listener->button = slot ? (*slot)->button : Bind(name);
        if (slot)
            (*slot)->button = nullptr;
    }
    if (slot)
    {
        // Deleted without Unbind, since its button has already passed to the new listener.
        delete *slot;
        *slot = listener;
    }
    else
        map.Insert(name, listener);
}

void UIKeyListeners::Remove(movies::UIMovie* movie, const SymbolHandle& name)
{
    ListenerMap** found = m_enabled.FindValue(movie);
    const bool enabled = found != nullptr;
    if (!found)
        found = m_disabled.FindValue(movie);
    if (!found)
        return;
    Listener** slot = (*found)->FindValue(name);
    if (!slot)
        return;
    // Taken out first, because slot points into the entry that is about to be erased.
    Listener* listener = *slot;
    (*found)->EraseKey(name);
    // A listener that holds no button needs no release, and so no unregistering of the context
    // either.
    if (enabled && listener->button)
    {
        Unregistered scope(m_context);
        Unbind(movie, *listener);
    }
    delete listener;
}

// Moves the movie's map over from m_disabled and binds each listener. A movie without listeners
// gets an empty map, so that it counts as enabled and a later Add binds at once. Enabling twice
// changes nothing.
void UIKeyListeners::Enable(movies::UIMovie* movie)
{
    if (m_enabled.Contains(movie))
        return;
    ListenerMap* map = nullptr;
    if (ListenerMap** disabled = m_disabled.FindValue(movie))
    {
        map = *disabled;
        m_disabled.EraseKey(movie);
    }
    else if (!(map = new (std::nothrow) ListenerMap()))
        return;
    m_enabled.Insert(movie, map);
    Unregistered scope(m_context);
    for (auto& entry : *map)
        entry.Value()->button = Bind(entry.Key());
}

void UIKeyListeners::Disable(movies::UIMovie* movie)
{
    ListenerMap** found = m_enabled.FindValue(movie);
    if (!found)
        return;
    ListenerMap* map = *found;
    {
        Unregistered scope(m_context);
        // Still in the enabled map: its own listeners never count as holding a state elsewhere.
        for (auto& entry : *map)
            Unbind(movie, *entry.Value());
    }
    // The same map moves over with its names and callbacks, so a later Enable can bind them again.
    m_enabled.EraseKey(movie);
    m_disabled.Insert(movie, map);
}

void UIKeyListeners::OnMovieRemoved(movies::UIMovie* movie)
{
    fScopedLock lock(m_lock);
    // Moves an enabled movie's map to m_disabled with its buttons given back, so the code below
    // handles both cases.
    Disable(movie);
    if (ListenerMap** found = m_disabled.FindValue(movie))
    {
        DestroyMap(*found);
        m_disabled.EraseKey(movie);
    }
}

// Works in two passes: the pressed listeners are collected under the lock, then each is looked up
// again and called. Walking the maps while calling would break as soon as a callback changed them.
void UIKeyListeners::Update()
{
    struct PendingCall
    {
        movies::UIMovie* movie;
        SymbolHandle name;
        // A reference of its own, so the callback outlives a listener that is deleted before its
        // turn.
        UIDataValueRef callback;
    };
    fArray<PendingCall> calls;
    {
        fScopedLock lock(m_lock);
        for (auto& entry : m_enabled)
            for (auto& listener : *entry.Value())
                if (listener.Value()->button && listener.Value()->button->IsPressed())
                    calls.PushBack(PendingCall{entry.Key(), listener.Key(), listener.Value()->callback});
    }
    // A callback may send this service events (remove or disable listeners, its own among them):
    // each call is made outside the lock, and only while its listener is still enabled.
    for (PendingCall& call : calls)
    {
        {
            fScopedLock lock(m_lock);
            // Looked up by movie and name, as an earlier callback may have freed the listener.
            // Example: the listeners for X and Y are both pressed and X's callback removes Y; Y is
            // then not found and its call is dropped.
            ListenerMap** map = m_enabled.FindValue(call.movie);
            Listener** listener = map ? (*map)->FindValue(call.name) : nullptr;
            if (!listener || !(*listener)->button)
                continue;
        }
        ++m_calls;
        Call(call.movie, call.callback);
    }
}

void UIKeyListeners::Call(movies::UIMovie* movie, const UIDataValueRef& callback)
{
    movies::MovieInstance* instance = movie ? movie->Instance() : nullptr;
    if (!instance || !callback)
        return;
    // The stored value is turned into a kit function for each call; the movie's instance then
    // invokes it without arguments.
    uikit::Value function;
    UIDataValue::ToKitValue(callback, &function, nullptr);
    instance->InvokeFunction(function, nullptr, 0);
}

bool UIKeyListeners::IsEnabled(movies::UIMovie* movie)
{
    fScopedLock lock(m_lock);
    return m_enabled.Contains(movie);
}

uint32_t UIKeyListeners::ListenerCount(movies::UIMovie* movie)
{
    fScopedLock lock(m_lock);
    ListenerMap** map = m_enabled.FindValue(movie);
    // A movie is in at most one of the maps, so the second look-up is needed only when the first
    // fails.
    if (!map)
        map = m_disabled.FindValue(movie);
    return map ? uint32_t((*map)->Size()) : 0u;
}

uint32_t UIKeyListeners::BoundCount(movies::UIMovie* movie)
{
    fScopedLock lock(m_lock);
    uint32_t count = 0;
    // Both maps are counted, though Disable leaves no button bound in the second.
    for (auto* maps : {&m_enabled, &m_disabled})
        if (ListenerMap** map = maps->FindValue(movie))
            for (auto& entry : **map)
                count += entry.Value()->button ? 1u : 0u;
    return count;
}
}  // namespace Kestro::UserInterface
