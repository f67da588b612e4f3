// The geometry payload's setters, out of line: the map insertions they instantiate stay in this
// source instead of every source that sees the payload.
#include "Src/Game/Paths/PathRenderServices.h"

namespace Game::PathsLib
{
void PathGeometryUpdatePayload::SetState(const PathPartRef& p, int32_t state)
{
    states[p.Get()] = {p, state};
}

void PathGeometryUpdatePayload::SetVisible(const PathPartRef& p, bool shown)
{
    visibility[p.Get()] = {p, uint8_t(shown ? 1 : 0)};
}

void PathGeometryUpdatePayload::Drop(const PathPartRef& p)
{
    dropped[p.Get()] = p;
}
} // namespace Game::PathsLib
