// The park's top bar and information window as the interface runs them: the shipped "HUD" movie,
// wrapped by the script controller "UI.Controllers.HUDGUI", which sends it the park's status as
// string tokens and pulls its "HUDButton" events, and the "ParkInfo" window the park's script
// opens through the interface manager, which registers with the window manager and asks for the
// screen's height ("ScreenHeight") to sit at the bottom left. Here: their park log line, read from
// the interface system object's wrappers. Main thread, between frames.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

namespace Kestro::UserInterface
{
class LuaUIWrapper;
class UserInterface;
}  // namespace Kestro::UserInterface

namespace movies
{
class MovieInstance;
}

namespace Game
{
class ParkHUD
{
public:
    static constexpr const char* kMovieName = "HUD";
    static constexpr const char* kWindowName = "ParkInfo";

    // "hud: opened|closed|none, loaded yes|no, connected yes|no, kit frames F, screen draws D
    // (the render manager's screen walks that drew it), status sent S (the controller's
    // "ParkStatus" calls), buttons pause P speed S openPark O (the "HUDButton" events the movie
    // sent); shows "cash" "guests" "rating" "time"; icons "cash" "guests" "rating"", the texts and
    // the images' URLs as the movie's display objects show them; "; cash figure target T, coin
    // bursts B, scale F; window ParkInfo draws N, registered yes|no depth D at X,Y size WxH on
    // screen SWxSH": what the bar's cash figure tweens to, the bursts of coins it made, the
    // interface scale it applied from the shared "Options", the screen walks that drew the window,
    // and its rectangle as the window manager holds it.
    static void WriteLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line);

    // The wrapper of the movie of the name, or null.
    static const Kestro::UserInterface::LuaUIWrapper* FindWrapper(const Kestro::UserInterface::UserInterface* ui,
                                                                  const char* movieName);
    // What a display object shows (a text's "text", an image's "url"), copied under the movie's
    // lock (the strings live in its script state, which its advance may change).
    static fStringA Shown(movies::MovieInstance* instance, const char* object, const char* member);
};
}  // namespace Game
