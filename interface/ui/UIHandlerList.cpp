// The interface's handler list.
#include "interface/ui/UIHandlerList.h"

namespace Kestro::UserInterface
{
void UIHandlerList::Set(int32_t key, UIHandler* handler)
{
    if (handler)
        m_handlers.FindOrAdd(key) = handler;
    else
        m_handlers.EraseKey(key);
}

void UIHandlerList::Dispatch(void* a, void* b, void* c)
{
    if (m_handlers.Size() != 0)
        m_handlers.Begin()->Value()->Dispatch(a, b, c);
}

void UIHandlerList::Broadcast(void* a)
{
    // A handler may not change the list while it is told.
    for (auto& entry : m_handlers)
        entry.Value()->Broadcast(a);
}
}  // namespace Kestro::UserInterface
