// The render system's router of named views: every named main view binds itself here under its
// name, and the router binds itself to the interface's router under "renderview", so that the
// interface can ask for a view's output texture by name.
#pragma once

#include "render/views/EventRouter.h"

class f3dTexture;

// A view that can be reached by name.
class NamedRenderView
{
public:
    virtual f3dTexture* GetOutputTexture() = 0;

protected:
    ~NamedRenderView() = default;
};

class RenderViewRouter final : public EventRouter, public EventRouterBinding
{
public:
    static constexpr const char* kName = "renderview";

    // Binds itself to `interfaceRouter` (null: to nothing) for its life.
    explicit RenderViewRouter(EventRouter* interfaceRouter);
    ~RenderViewRouter() override;

    // Whether a view is bound under the name; the name is interned only for the look-up.
    bool HasTarget(const char* name) override;
    // The output texture of the view bound under the name (null when none: ask HasTarget first).
    void* GetTarget(const char* name) override;

    void BindView(SymbolHandle&& name, NamedRenderView* view) { AddHandler(std::move(name), view); }
    void UnbindView(SymbolHandle&& name, NamedRenderView* view) { RemoveHandler(std::move(name), view); }

private:
    SymbolHandle m_name;
};
