// Router additions and removals with their first and last notifications.
#include "render/views/EventRouter.h"

// Keeps one object per name and reports when the first name arrives and when none is left. A
// binding registers its own address through its router, so what Find returns for it is an untyped
// EventRouterBinding pointer. A binding without a router registers nowhere.
void EventRouter::AddHandler(SymbolHandle&& name, void* object)
{
    const SymbolHandle key(std::move(name));
    const auto [node, inserted] = m_handlers.Insert(key, object);
    // With no node there is no entry to fill, so no notification is sent either.
    if (!node)
        return;
    // A replacement of the one entry is no first handler.
    if (!inserted)
        node->value = object;
    else if (m_handlers.Size() == 1)
        OnFirstHandler(object);
}

void EventRouter::RemoveHandler(SymbolHandle&& name, void* object)
{
    const SymbolHandle key(std::move(name));
    m_handlers.EraseKey(key);
    if (m_handlers.IsEmpty())
        OnLastHandlerRemoved(object);
}

void* EventRouter::Find(const SymbolHandle& name) const
{
    void* const* found = m_handlers.FindValue(name);
    return found ? *found : nullptr;
}

void EventRouterBinding::Register(SymbolHandle&& name)
{
    // The handle is moved out before the router is tested, so the caller's name is consumed even
    // when there is no router.
    SymbolHandle held(std::move(name));
    if (m_router)
        m_router->AddHandler(SymbolHandle(held), this);
}

void EventRouterBinding::Unregister(SymbolHandle&& name)
{
    SymbolHandle held(std::move(name));
    if (m_router)
        m_router->RemoveHandler(SymbolHandle(held), this);
}
