// The window-manager bridge: its factory, the handles' methods and the unload's unregistering.
#include "interface/movies/UIWindowManagerBridge.h"

#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIScriptBridgeRegistry.h"
#include "interface/movies/UIWindowManager.h"

namespace movies
{
// Turns a movie's script calls into UIWindowManager operations. The factory call registers a
// window, puts the native methods on its handle and stores the handle in m_handles; a later call
// on the handle arrives in Call, which reads the id from it and picks the operation by method
// index. The names must stay in the order of the Method enum, because a name's position is the
// index bound to its function. Shutdown unregisters whatever m_handles still lists.
const char* const UIWindowManagerBridge::kMethodNames[kMethodCount] = {
    "getWindowManagerObject", "dispose", "reposition", "resize", "reframe", "notifyDragBegin", "notifyDragMove",
    "notifyDragEnd", "notifyResizeBegin", "notifyResizeMove", "notifyResizeEnd", "notifyShade", "notifyBringToFront"};

UIWindowManagerBridge::UIWindowManagerBridge(UIScriptBridgeRegistry& registry) : UIScriptBridge(registry)
{
    m_package = fStringA("core.managers");
    m_className = fStringA("WindowManager");
    m_factoryIndex = kFactory;
}

UIWindowManagerBridge::~UIWindowManagerBridge()
{
    m_handles.Clear();
}

UIWindowManager* UIWindowManagerBridge::Windows() const
{
    InterfaceMovieManager* manager = Registry().Manager();
    return manager ? manager->Windows() : nullptr;
}

void UIWindowManagerBridge::Shutdown()
{
    if (UIWindowManager* windows = Windows())
        for (const uikit::Value& handle : m_handles)
            windows->Unregister(Movie(), UIWindowManager::HandleId(handle));
    // Emptied so that a second shutdown finds nothing left to unregister.
    m_handles.Clear();
}

void UIWindowManagerBridge::Call(const uikit::FunctionCall& call)
{
    UIWindowManager* windows = Windows();
    UIMovie* movie = Movie();
    if (!windows || !movie)
        return;
    const uint32_t method = MethodIndex(call);
    if (method == kFactory)
    {
        // getWindowManagerObject(window, options), called on the factory's instance with "." or
        // ":".
        const uint32_t first = call.argCount > 2 ? call.argCount - 2 : 0;
        // The last two arguments are the window and the options. A call with ":" passes three, so
        // reading starts at index 1; a call with "." passes two and starts at 0.
        const MethodCall args{nullptr, call.args + first, call.argCount - first};
        if (!windows->Register(Arg(args, 0), Arg(args, 1), movie, call.result))
            return;
        // Starts after the factory's index, so a handle carries only the methods that act on its
        // own window.
        for (uint32_t i = kDispose; i < kMethodCount; ++i)
            AddNativeMethod(*call.result, kMethodNames[i], i);
        m_handles.PushBack(*call.result);
        return;
    }
    const MethodCall m = AsMethod(call);
    if (!m.self)
        return;
    // The id is read from a script object, so the movie goes along with it and the manager ignores
    // an id whose window belongs to another movie.
    const uint64_t id = UIWindowManager::HandleId(*m.self);
    const auto at = [&](uint32_t i) { return IntOf(Arg(m, i)); };
    switch (method)
    {
    case kDispose:
        // Runs from the end because an erase shifts only entries that were already visited.
        // Testing before the decrement also lets the unsigned index stop at 0.
        for (uint64_t i = m_handles.Count(); i-- > 0;)
            if (CommunicationManager::KitValuesEqual(m_handles[i], *m.self))
                m_handles.Erase(i);
        // The handle has already left m_handles, so Shutdown will not unregister it again.
        windows->Unregister(movie, id);
        break;
    case kReposition:
        windows->Reposition(movie, id, at(0), at(1));
        break;
    case kResize:
        windows->SetSize(movie, id, at(0), at(1));
        break;
    case kReframe:
        windows->Reframe(movie, id, at(0), at(1), at(2), at(3));
        break;
    case kNotifyDragBegin:
        windows->DragBegin(movie, id);
        break;
    case kNotifyDragMove:
        windows->DragMove(movie, id, at(0), at(1));
        break;
    case kNotifyDragEnd:
        windows->DragEnd(movie, id);
        break;
    case kNotifyResizeBegin:
        windows->ResizeBegin(movie, id);
        break;
    case kNotifyResizeMove:
        windows->ResizeMove(movie, id, at(0), at(1));
        break;
    case kNotifyResizeEnd:
        windows->ResizeEnd(movie, id);
        break;
    case kNotifyShade:
        windows->ToggleShade(movie, id);
        break;
    case kNotifyBringToFront:
        windows->BringToFront(movie, id);
        break;
    default:
        break;
    }
}
}  // namespace movies
