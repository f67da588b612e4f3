// The interface's shared objects: named records of properties (interface values) that movies,
// scripts and game code share. Writers set pending values at any time; the movie manager commits
// them once a frame, before the movies advance, and each movie's shared-data bridge then has the
// script functions it registered called for the properties that commit changed.
// Threads: the movies' advance tasks add, read, write and release objects in parallel with each
// other; game and script code writes from the frame's main work. One store lock guards the object
// map and every object's maps and sets, so a release cannot destroy an object between another
// caller's look-up and its use. No call into a movie is made under it: the functions to call are
// copied out first and called after the lock is let go.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace movies
{
// A listener that registers script functions (a movie's shared-data bridge): it runs them in its
// movie, which it locks itself.
class UISharedObjectClient
{
public:
    // The function is a kit value of the client's movie; the value is its one argument.
    virtual void CallSharedFunction(const uikit::Value& function, const UIDataValueRef& value) = 0;

protected:
    ~UISharedObjectClient() = default;
};

class UISharedObjectStore
{
public:
    // Opaque to the store (compared as an address): a movie's client, a script holder, the game's
    // options object.
    using Listener = const void*;

    UISharedObjectStore() = default;
    // Objects still alive go with the store.
    ~UISharedObjectStore();
    UISharedObjectStore(const UISharedObjectStore&) = delete;
    UISharedObjectStore& operator=(const UISharedObjectStore&) = delete;

    // Makes the object on the name's first listener. With initialise, every member of values (an
    // object value) becomes a pending property and the listener the owner; until the next commit
    // the object is not ready and its properties read as empty.
    void AddListener(const SymbolHandle& object, Listener listener, bool initialise, UIDataValueRef values);
    // The last listener's removal destroys the object with its values and property listeners.
    void RemoveListener(const SymbolHandle& object, Listener listener);
    // False for an object that does not exist or has never committed values.
    bool IsReady(const SymbolHandle& object);
    // A deep copy of the value becomes pending, replacing an earlier pending one; the setter is
    // the writer's identity (kept for no purpose but the writer's own bookkeeping).
    void SetProperty(const SymbolHandle& object, const SymbolHandle& property, Listener setter, UIDataValueRef value);
    // The committed value (one reference for the caller), empty when there is none.
    UIDataValueRef GetProperty(const SymbolHandle& object, const SymbolHandle& property);
    // The function is called for every commit that changes the property (and at once with the
    // current value when the object is ready and has one). Added twice, it is called twice.
    void AddPropertyListener(const SymbolHandle& object, const SymbolHandle& property, UISharedObjectClient* client,
                             const uikit::Value& function);
    // Removes every registration of that function (kit value equality).
    void RemovePropertyListener(const SymbolHandle& object, const SymbolHandle& property, UISharedObjectClient* client,
                                const uikit::Value& function);
    // Once a frame, before the movies' bridges deliver: pending values become committed, each
    // counted as changed whether or not it equals the old one.
    void CommitChanges();
    // The client's functions for the properties the last commit changed, in name order.
    void DeliverChanges(UISharedObjectClient* client);
    // The client leaves every object: its property listeners go and, as a listener, it is removed
    // (the objects it alone held are destroyed). For a movie that unloads without releasing what
    // it joined: its functions must not outlive its script state.
    void RemoveClient(UISharedObjectClient* client);

    struct Counts
    {
        uint32_t objects = 0;
        uint32_t listeners = 0;          // listener entries over all objects
        uint32_t propertyListeners = 0;  // registered functions over all objects
        uint64_t commits = 0;            // commits that changed at least one property
        uint64_t calls = 0;              // property functions called (deliveries and at-once calls)
    };
    Counts GetCounts();

private:
    struct Object;
    struct PendingCall
    {
        UISharedObjectClient* client;
        uikit::Value function;
        UIDataValueRef value;
    };
    Object* FindLocked(const SymbolHandle& name) const;
    void RemoveListenerLocked(const SymbolHandle& name, Listener listener);
    void Run(fArray<PendingCall>& calls);

    fTreeMap<SymbolHandle, Object*> m_objects;
    fCriticalSection m_lock;
    uint64_t m_commits = 0;
    uint64_t m_calls = 0;
};
}  // namespace movies
