// Extrusion widths by name for the part builders, as the "pathextrusion" resources would give.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <map>
#include <string>

namespace PathsTest
{
class PathResourceFake final : public Game::PathsLib::PathResourceSource
{
public:
    std::map<std::string, float> widths{{"Kerb_01", 0.2f}, {"Railing_01", 0.1f}};

    bool FindExtrusionWidth(const SymbolHandle& name, float& width) const override
    {
        auto it = widths.find(name.GetText() ? name.GetText() : "");
        if (it == widths.end())
            return false;
        width = it->second;
        return true;
    }
};
} // namespace PathsTest
