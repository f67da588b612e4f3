// The interface's handler list: handlers by a signed key (not owned). A dispatch goes to the
// handler with the smallest key alone; a broadcast reaches every handler in increasing key order.
// The movie manager broadcasts a movie when it closes and when it gives up the touch input it
// needed (the list is its close hook). Game thread.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

namespace Kestro::UserInterface
{
class UIHandler
{
public:
    virtual ~UIHandler() = default;
    virtual void Dispatch(void* a, void* b, void* c) = 0;
    virtual void Broadcast(void* a) = 0;
};

class UIHandlerList : public movies::UICloseHook
{
public:
    // A key given twice keeps the newer handler; null removes the key's handler.
    void Set(int32_t key, UIHandler* handler);
    // Nothing happens without a handler.
    virtual void Dispatch(void* a, void* b, void* c);
    virtual void Broadcast(void* a);
    // A movie closed or no longer needs touch input.
    void Notify(movies::UIMovie* movie) override { Broadcast(movie); }
    uint32_t Count() const { return uint32_t(m_handlers.Size()); }

private:
    fTreeMap<int32_t, UIHandler*> m_handlers;
};
}  // namespace Kestro::UserInterface
