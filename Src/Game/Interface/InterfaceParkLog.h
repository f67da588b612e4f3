// The interface's park log line: interface values in use and the bytes of their pool, the kit
// allocator's pool blocks and heap bytes, the movie resources waiting for the movie side, the
// movie system's contexts, definitions, loader threads and movies, and the "Options" shared
// object as movies would read it. Main thread, between frames.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Kestro::UserInterface
{
class UserInterface;
}

namespace Game
{
class InterfaceParkLog final : public ParkAreaLog
{
public:
    // "interface: values V (pool P bytes), kit pools B32/B48/B64 blocks in N pages, kit heap H
    // bytes, movie resources pending M, movie system up|down contexts C definitions D loader
    // threads T movies N, ...; options style S accent A scale F; shared objects O listeners L
    // functions F commits C, windows W, tweens running R done D, emitters E live particles P;
    // scripts' manager advances A controllers C, wrapped movies W open O loaded L advancing A,
    // hud texts "cash" "guests" "rating" "time", events pulled P of Q, live tokens T, cursor
    // claim none|<priority>; ...; textures by format none|F:N[, F:N...], showing the fallback F,
    // made on the render thread R over image sources S; loaders live L started S" (the last
    // fields close the line): the interface scripts' manager (its frames and controllers), their
    // movie wrappers, the top bar's last texts, the events the controllers pulled of those their
    // listeners queued, the string-token records alive, the winning cursor claim, the back end's
    // live textures by kit format with the creations the render thread made itself, and the
    // movies' content loaders by state.
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

    // The interface system object whose movies, shared objects and windows the line counts,
    // while it exists (null: none).
    static void SetUserInterface(const Kestro::UserInterface::UserInterface* ui);
};
}  // namespace Game
