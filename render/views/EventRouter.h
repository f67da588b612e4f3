// Routers that map interned names to bound objects, and the binding an object embeds to be
// reached by name. A router tells its owner when its first name is bound and when its last one
// goes, so that work needed only while somebody listens can start and stop. No lock: bindings
// are made, removed and looked up on the thread that owns the router's owner.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

class EventRouter
{
public:
    EventRouter() = default;
    virtual ~EventRouter() = default;
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    // Called after an addition of a new name left exactly one entry, and after a removal left
    // none.
    virtual void OnFirstHandler(void* object) {}
    virtual void OnLastHandlerRemoved(void* object) {}

    // Binds `object` under `name`, replacing an object bound under it. The map keeps its own
    // reference on the name; the caller's handle is consumed.
    void AddHandler(SymbolHandle&& name, void* object);
    // Unbinds whatever is bound under `name` (the object is not compared); the caller's handle is
    // consumed. OnLastHandlerRemoved runs whenever the map is then empty, also when nothing was
    // bound.
    void RemoveHandler(SymbolHandle&& name, void* object);

    // The object bound under the name, or null.
    void* Find(const SymbolHandle& name) const;
    uint64_t HandlerCount() const { return m_handlers.Size(); }
    void ClearHandlers() { m_handlers.Clear(); }

private:
    fTreeMap<SymbolHandle, void*> m_handlers;
};

// Embedded in an object that wants to be reached by name through one router. The operations the
// router's owner calls on bound objects are the owner's: the render view router's, for example,
// answers whether a view of a name exists and gives its output texture.
class EventRouterBinding
{
public:
    explicit EventRouterBinding(EventRouter* router = nullptr) : m_router(router) {}
    virtual ~EventRouterBinding() = default;
    EventRouterBinding(const EventRouterBinding&) = delete;
    EventRouterBinding& operator=(const EventRouterBinding&) = delete;

    // Whether the owner has something under the name, and that thing.
    virtual bool HasTarget(const char* name) = 0;
    virtual void* GetTarget(const char* name) = 0;

    // Binds (unbinds) this binding under the name on its router; the caller's handle is consumed.
    void Register(SymbolHandle&& name);
    void Unregister(SymbolHandle&& name);

    EventRouter* Router() const { return m_router; }
    void SetRouter(EventRouter* router) { m_router = router; }

private:
    EventRouter* m_router;
};
