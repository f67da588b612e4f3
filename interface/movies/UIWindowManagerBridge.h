// The bridge of the script class "core.managers.WindowManager": a window movie registers its
// window objects with the manager's window manager and reports drags, resizes, shades and clicks
// through the handle objects it gets back (object:method(...)). The bridge keeps the handles it
// gave out so that the movie's unload unregisters what "dispose" did not. Native calls run inside
// the movie's kit call, under its wrapper's lock.
#pragma once

#include "interface/kit/KitValue.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/core/containers/fArray.h"

namespace movies
{
class UIWindowManager;

class UIWindowManagerBridge final : public UIScriptBridge
{
public:
    enum Method : uint32_t
    {
        kFactory,
        kDispose,
        kReposition,
        kResize,
        kReframe,
        kNotifyDragBegin,
        kNotifyDragMove,
        kNotifyDragEnd,
        kNotifyResizeBegin,
        kNotifyResizeMove,
        kNotifyResizeEnd,
        kNotifyShade,
        kNotifyBringToFront,
        kMethodCount,
    };
    static const char* const kMethodNames[kMethodCount];

    explicit UIWindowManagerBridge(UIScriptBridgeRegistry& registry);
    // Forgets its handles without unregistering them (the unload's shutdown did).
    ~UIWindowManagerBridge() override;

    // Unregisters every window still registered through this bridge.
    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;
    uint32_t HandleCount() const { return uint32_t(m_handles.Count()); }

private:
    UIWindowManager* Windows() const;

    fArray<uikit::Value> m_handles;
};
}  // namespace movies
