// Named view look-ups of the render view router.
#include "render/views/system/RenderViewRouter.h"

RenderViewRouter::RenderViewRouter(EventRouter* interfaceRouter) : EventRouterBinding(interfaceRouter), m_name(kName)
{
    // A temporary copy of the handle is passed, so m_name stays held for the destructor to
    // unregister with.
    Register(SymbolHandle(m_name));
}

RenderViewRouter::~RenderViewRouter()
{
    // Must come before the Release below, because the key is copied from m_name.
    Unregister(SymbolHandle(m_name));
    m_name.Release();
    ClearHandlers();
}

bool RenderViewRouter::HasTarget(const char* name)
{
    const SymbolHandle key(name);
    // A null key skips Find and counts as not bound.
    return !key.IsNull() && Find(key) != nullptr;
}

void* RenderViewRouter::GetTarget(const char* name)
{
    const SymbolHandle key(name);
    auto* view = static_cast<NamedRenderView*>(key.IsNull() ? nullptr : Find(key));
    return view ? view->GetOutputTexture() : nullptr;
}
