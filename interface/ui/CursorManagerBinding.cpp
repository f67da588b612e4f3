// The movie-side cursor manager object and its factory service.
#include "interface/ui/CursorManagerBinding.h"

#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/ui/CursorManager.h"

#include <new>

namespace Kestro::UserInterface
{
namespace
{
// Lets a movie capture the cursor or request a named one through an object carrying four native
// methods. The factory registers itself as a service and makes a binding for each bridge asked of
// it; the binding's set-up call creates the object and attaches these names, whose positions must
// match the first four values of Method, because Call switches on that number. Captures and
// requests become handlers that the binding owns and the cursor manager merely points to, so a
// handler has to leave the manager's map before it is deleted.
const char* const kCursorBindingMethodNames[4] = {"Capture", "Request", "ReleaseCapture", "ReleaseRequest"};
}  // namespace

CursorManagerMovieBinding::CursorManagerMovieBinding(movies::UIScriptBridgeRegistry& registry, CursorManager* manager)
    : UIScriptBridge(registry), m_manager(manager)
{
    m_package = fStringA("kestro.managers");
    m_className = fStringA("CursorManager");
    // The factory method is number 4, just past the four names at 0 to 3, so Call can tell it from
    // the object's own methods.
    m_factoryIndex = kSetUp;
}

CursorManagerMovieBinding::~CursorManagerMovieBinding()
{
    Shutdown();
}

// May run more than once: the pointers are cleared as the handlers go, so the destructor's call
// finds nothing left after an earlier Shutdown.
void CursorManagerMovieBinding::Shutdown()
{
    // Only what this binding still holds leaves the map: a newer claim at priority 0 (a script's
    // capture without a priority) keeps its entry.
    if (m_capture)
    {
        if (m_manager)
            m_manager->RemoveHandlerIfHeld(m_capture);
        delete m_capture;
        m_capture = nullptr;
    }
    if (m_request)
    {
        if (m_manager)
            m_manager->RemoveHandlerIfHeld(m_request);
        delete m_request;
        m_request = nullptr;
    }
}

void CursorManagerMovieBinding::ReleaseCapture()
{
    // A release without a capture held stops here, so it cannot empty priority 0 under another
    // claim.
    if (!m_capture)
        return;
    // Must come before the delete: it reads the handler's priority, and the Update it triggers
    // must not meet a freed handler.
    if (m_manager)
        m_manager->RemoveHandler(m_capture);
    delete m_capture;
    m_capture = nullptr;
}

void CursorManagerMovieBinding::ReleaseRequest()
{
    if (!m_request)
        return;
    if (m_manager)
        m_manager->RemoveHandler(m_request);
    delete m_request;
    m_request = nullptr;
}

void CursorManagerMovieBinding::Call(const uikit::FunctionCall& call)
{
    switch (MethodIndex(call))
    {
    case kSetUp:
    {
        movies::MovieInstance* instance = Instance();
        if (!instance || !call.result || !instance->CreateObjectValue(call.result, nullptr, nullptr, 0))
            return;
        for (uint32_t i = 0; i < 4; ++i)
            AddNativeMethod(*call.result, kCursorBindingMethodNames[i], i);
        break;
    }
    case kCapture:
    {
        // The replaced handler's entry is taken over by the new one before the old one goes.
        CursorCaptureHandler* old = m_capture;
        m_capture = new (std::nothrow) CursorCaptureHandler(int32_t(kMovieClaimPriority));
        if (m_manager && m_capture)
            m_manager->AddHandler(m_capture);
        // Normally the entry already points to the new handler and this does nothing. If the
        // allocation failed, the old handler is still in the map and is taken out here before it
        // is freed.
        if (old && m_manager)
            m_manager->RemoveHandlerIfHeld(old);
        delete old;
        break;
    }
    case kRequest:
    {
        const uikit::Value* name = call.argCount > 0 ? call.args : nullptr;
        // A missing or non-string argument becomes an empty name; the claim is placed all the
        // same.
        const char* text = name && name->Type() == uikit::kValueString && name->GetString() ? name->GetString() : "";
        CursorRequestHandler* old = m_request;
        m_request = new (std::nothrow) CursorRequestHandler(int32_t(kMovieClaimPriority), SymbolHandle(text));
        // Captures and requests share priority 0, so this takes over the map entry of a capture
        // held by the same binding, while m_capture stays allocated until it is released or
        // replaced.
        if (m_manager && m_request)
            m_manager->AddHandler(m_request);
        if (old && m_manager)
            m_manager->RemoveHandlerIfHeld(old);
        delete old;
        break;
    }
    case kReleaseCapture:
        ReleaseCapture();
        break;
    case kReleaseRequest:
        ReleaseRequest();
        break;
    default:
        break;
    }
}

CursorManagerBindingFactory::CursorManagerBindingFactory(CursorManager* manager, movies::InterfaceMovieManager* movies)
    : m_name(kServiceName), m_manager(manager), m_movies(movies)
{
    if (m_movies)
        m_movies->RegisterService(m_name, this);
}

CursorManagerBindingFactory::~CursorManagerBindingFactory()
{
    // Takes the service back so that the movie manager keeps no pointer to a dead factory; the
    // movie manager must therefore outlive this object.
    if (m_movies)
        m_movies->RegisterService(m_name, nullptr);
}

movies::UIScriptBridge* CursorManagerBindingFactory::CreateBridge(movies::UIScriptBridgeRegistry& registry)
{
    return new (std::nothrow) CursorManagerMovieBinding(registry, m_manager);
}
}  // namespace Kestro::UserInterface
