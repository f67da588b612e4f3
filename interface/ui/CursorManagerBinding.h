// The movies' road to the cursor manager: the movie-side object "CursorManager"
// (kestro.managers.CursorManagerFactory) with "Capture", "Request", "ReleaseCapture" and
// "ReleaseRequest", all at priority 0, which beats every script claim. A binding owns the
// handlers it holds; they leave the claim map before they are freed, so that a binding dying
// with its movie never leaves a freed handler for the next Update.
// Calls arrive inside the movie's kit calls on the manager's thread.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIScriptBridge.h"

namespace movies
{
class InterfaceMovieManager;
}

namespace Kestro::UserInterface
{
class CursorCaptureHandler;
class CursorManager;
class CursorRequestHandler;

class CursorManagerMovieBinding final : public movies::UIScriptBridge
{
public:
    enum Method : uint32_t
    {
        kCapture,
        kRequest,
        kReleaseCapture,
        kReleaseRequest,
        kSetUp,  // the factory method
    };
    static constexpr uint32_t kMovieClaimPriority = 0;

    CursorManagerMovieBinding(movies::UIScriptBridgeRegistry& registry, CursorManager* manager);
    ~CursorManagerMovieBinding() override;

    void Shutdown() override;
    void Call(const uikit::FunctionCall& call) override;

    bool HoldsCapture() const { return m_capture != nullptr; }
    bool HoldsRequest() const { return m_request != nullptr; }

private:
    void ReleaseCapture();
    void ReleaseRequest();

    CursorManager* m_manager;
    CursorCaptureHandler* m_capture = nullptr;
    CursorRequestHandler* m_request = nullptr;
};

// Registered with the movie manager's services under "CursorManager" for as long as it lives:
// every movie whose definition names the service gets a binding of its own.
class CursorManagerBindingFactory final : public movies::UIService
{
public:
    static constexpr const char* kServiceName = "CursorManager";

    CursorManagerBindingFactory(CursorManager* manager, movies::InterfaceMovieManager* movies);
    ~CursorManagerBindingFactory() override;
    CursorManagerBindingFactory(const CursorManagerBindingFactory&) = delete;
    CursorManagerBindingFactory& operator=(const CursorManagerBindingFactory&) = delete;

    movies::UIScriptBridge* CreateBridge(movies::UIScriptBridgeRegistry& registry) override;

private:
    SymbolHandle m_name;
    CursorManager* m_manager;
    movies::InterfaceMovieManager* m_movies;
};
}  // namespace Kestro::UserInterface
