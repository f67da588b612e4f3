// The park's top bar as the interface runs it: the shipped "HUD" movie, wrapped by the script
// controller "UI.Controllers.HUDGUI", which sends it the park's status as string tokens and pulls
// its "HUDButton" events. Here: the park's log lines of the bar and of the interface scripts,
// read from the interface system object. Main thread.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

namespace Kestro::UserInterface
{
class UserInterface;
}

namespace Game
{
class ParkHUD
{
public:
    static constexpr const char* kMovieName = "HUD";

    // "hud: opened|closed|none, loaded yes|no, connected yes|no, kit frames F, screen draws D
    // (the render manager's screen walks that drew it), status sent S,
    // buttons pause P speed S openPark O; shows "cash" "guests" "rating" "time"; icons "cash"
    // "guests" "rating"", the texts and the images' URLs as the movie's display objects show them.
    static void WriteLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line);
    // "ui: manager advances A controllers C, wrappers W (open O, loaded L, advancing V), events
    // queued Q pulled P, tokens shown T (string tokens a movie shows), cursor claims N winner W, sounds posted S dropped D".
    static void WriteInterfaceLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line);
};
}  // namespace Game
