// The park's top bar: the shipped "HUD" movie, opened when the park is first active and shown
// the park's cash, guests, rating and time each frame ("ParkStatus", of which only the latest
// waits) as text templates the movie translates; its buttons' "HUDButton" events are counted by
// name. Beside it the park's information window "ParkInfo", which registers with the window
// manager and asks for the screen's height ("ScreenHeight") to sit at the bottom left. It drives
// its own movie manager until the interface system takes the movies over. Main
// thread (the RunLoop fiber); its movies advance in tasks on the workers, and the render thread
// draws them in the render system's interface layer (the render manager's screen walk).
#pragma once

#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class InputSystem;
class ResourceProvider;

namespace ui
{
class UIMouseInput;
}

namespace Game
{
// The top bar's resources are the start-up content's: a name is loaded when a texture of that
// name is; nothing is loaded or released on request. A base ahead of the movie manager, so that
// it outlives the movies the manager's end destroys.
class ParkHUDResources : public movies::UIResourceProvider
{
public:
    explicit ParkHUDResources(ResourceProvider* context) : m_context(context) {}
    void Load(movies::UIMovie*, const SymbolHandle&, bool) override {}
    void Release(movies::UIMovie*, const SymbolHandle&) override {}
    bool IsLoaded(const SymbolHandle& name) override;
    bool IsMovieReady(movies::UIMovie*) override { return true; }

private:
    ResourceProvider* m_context;
};

class ParkHUD final : private ParkHUDResources,
                      public movies::InterfaceMovieManager,
                      public movies::UIGameEventHandler,
                      private movies::UIDataProvider
{
public:
    static constexpr const char* kMovieName = "HUD";
    static constexpr const char* kWindowName = "ParkInfo";

    struct Status
    {
        int64_t cash = 0;
        uint64_t guests = 0;
        uint64_t rating = 0;
        uint32_t hour = 0, minute = 0;
    };

    // Null when the movie system is not up.
    static ParkHUD* Create(ResourceProvider* context, uint32_t screenWidth, uint32_t screenHeight);
    ~ParkHUD() override;

    // One frame: the status is queued, the mouse's state taken, then the movies' frame work and
    // the render bracket.
    void Step(float seconds, const Status& status);
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;
    void GetScreenSize(uint32_t& width, uint32_t& height) override;
    movies::UIResourceProvider* GetResourceProvider() override { return this; }
    // The mouse for the bar's movies through the input system's pointer (which outlives the
    // bar): the pointer is claimed over them and their buttons take its clicks. Once; null
    // leaves the movies without the mouse.
    void AttachMouse(InputSystem* input);
    movies::UIMovieDispatcher* MouseDispatcher() override;

    // "hud: opened|closed|none, loaded yes|no, connected yes|no, kit frames F, screen draws D
    // (the render manager's screen walks that drew it), status sent S,
    // buttons pause P speed S openPark O; shows "cash" "guests" "rating" "time"; icons "cash"
    // "guests" "rating"", the texts and the images' URLs as the movie's display objects show them;
    // "; cash figure target T, coin bursts B, scale F; window ParkInfo draws N, registered yes|no
    // depth D at X,Y size WxH on screen SWxSH": what the bar's cash figure tweens to, the bursts
    // of coins it made, the interface scale it applied from the shared "Options", the screen
    // walks that drew the window, and its rectangle as the window manager holds it.
    void WriteLine(fStringA& line) const;

private:
    ParkHUD(ResourceProvider* context, uint32_t screenWidth, uint32_t screenHeight);
    // "ScreenHeight": the screen's height in pixels, as a Number.
    void GetData(movies::UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out) override;

    movies::UIMovie* m_movie = nullptr;
    movies::UIMovie* m_window = nullptr;
    uint32_t m_width, m_height;
    uint64_t m_statusSent = 0;
    uint64_t m_presses[3] = {};
    ui::UIMouseInput* m_mouse = nullptr;
};
}  // namespace Game
