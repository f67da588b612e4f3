// The interface's park log line: interface values in use and the bytes of their pool, the kit
// allocator's pool blocks and heap bytes, the movie resources waiting for the movie side, the
// movie system's contexts, definitions, loader threads and movies, and the "Options" shared
// object as movies would read it. Main thread, between frames.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace movies
{
class InterfaceMovieManager;
}

namespace Game
{
class InterfaceParkLog final : public ParkAreaLog
{
public:
    // "interface: values V (pool P bytes), kit pools B32/B48/B64 blocks in N pages, kit heap H
    // bytes, movie resources pending M, movie system up|down contexts C definitions D loader
    // threads T movies N, ...; options style S accent A scale F; shared objects O listeners L
    // functions F commits C, windows W, tweens running R done D, emitters E live particles P".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

    // The movie manager whose shared objects and windows the line counts, while it exists (null:
    // none).
    static void SetMovieManager(movies::InterfaceMovieManager* manager);
};
}  // namespace Game
