// The part builders' path resources over a world's resource context: extrusion widths are read
// from the "pathextrusion" data of that name (the float at byte 28), resolved on every call so a
// resource that arrives later is seen.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"

class ResourceContext;

namespace Game::PathsLib
{
class PathResourceAdapter final : public PathResourceSource
{
public:
    explicit PathResourceAdapter(ResourceContext* context) : m_context(context) {}
    bool FindExtrusionWidth(const SymbolHandle& name, float& width) const override;

private:
    ResourceContext* m_context;
};
} // namespace Game::PathsLib
