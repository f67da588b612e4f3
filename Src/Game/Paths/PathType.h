// PathType: what a path is (queue or not, may take a neighbour's material) and the five names of
// its look. A value record: each non-zero name handle holds one reference of its own.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Serialisation
{
class Reader;
class Writer;
} // namespace Serialisation

namespace Game::PathsLib
{
class PathType
{
public:
    PathType() = default;
    // The handles are taken by value: the record keeps its own references and the caller's
    // copies go out of scope here, so the caller's handles are consumed.
    PathType(bool queue, bool canInheritMaterial, SymbolHandle typeName, SymbolHandle materialName,
             SymbolHandle groundExtrusionName, SymbolHandle elevatedExtrusionName, SymbolHandle pathSupportName);
    PathType(const PathType& other) = default;
    PathType& operator=(const PathType& other);
    // Names are released support first, type last.
    ~PathType();

    // The program's own fallbacks when a path resource cannot be resolved.
    static PathType StandardDefaults();
    static PathType QueueDefaults();

    // The current stream form: the queue bit, the five names as string references, then the
    // inherit bit. A zero handle writes the empty text. An older save version writes that
    // version's form (below 14 the type name alone, below 17 no inherit bit), as Load reads it.
    static constexpr uint32_t kCurrentVersion = 17;
    void Save(Serialisation::Writer& writer, uint32_t version = kCurrentVersion) const;
    // Reads the form of the given path-system save version (13 and later): below 14 one name
    // chooses the queue or standard set, below 17 there is no inherit bit (it reads as true).
    static PathType Load(Serialisation::Reader& reader, uint32_t version);

    bool operator==(const PathType& o) const;
    bool operator!=(const PathType& o) const { return !(*this == o); }

    bool bQueue = false;
    bool bCanInheritMaterial = false;
    SymbolHandle sTypeName;
    SymbolHandle sMaterialName;
    SymbolHandle sGroundExtrusionName;
    SymbolHandle sElevatedExtrusionName;
    SymbolHandle sPathSupportName;
};
} // namespace Game::PathsLib
