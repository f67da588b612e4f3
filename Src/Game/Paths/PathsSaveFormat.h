// The stream form of the world-save client "Paths" (version 17, readable from 13): the gathered
// parts of the primary path system with their roles and kinds, its connection map as part
// indices, and the join part manager's 64-bit value. Reading checks every count and index
// against the parts read and keeps nothing from a stream that fails a check.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Paths/PathPartSet.h"

namespace Serialisation
{
class Reader;
class Writer;
} // namespace Serialisation

namespace Game::PathsLib
{
class PathSystem;

inline constexpr uint32_t kPathsSaveVersion = 17;
inline constexpr uint32_t kPathsSaveOldestVersion = 13;

enum PathSavedPartRole : int32_t
{
    PathSavedPart_Committed = 1,
    PathSavedPart_Needed = 2,
};

// Reads one part of a kind; `partsSoFar` resolves parent and element indices. Null when the data
// does not make a part.
using PathPartKindReader = PathPartRef (*)(Serialisation::Reader& reader, const std::vector<PathPartRef>& partsSoFar,
                                           uint32_t version, const PathPartBuilder& builder);
// One reader per part kind (spline segment, plaza, join part), filled by the part kinds.
struct PathPartReaderTable
{
    PathPartKindReader readers[3] = {};
};

// Writes one part in the form of an older save version; null entries (and the current version)
// use the part's own Serialise.
using PathPartKindWriter = void (*)(Serialisation::Writer& writer, const IPathPart& part,
                                    const PathPartSaveIndex& indices, uint32_t version);
struct PathPartWriterTable
{
    PathPartKindWriter writers[3] = {};
};

struct PathsLoadedNetwork
{
    std::vector<PathPartRef> loaded;     // every part read, in index order
    std::vector<PathPartRef> committed;  // the parts of role 1, in index order
    PathConnectionMap connections;       // over the loaded parts
    uint64_t joinValue = 0;
};

// Writes the system's network (nothing for a null system). Versions 13 and 14 have no connection
// section; older forms of the parts come from `kinds` (tests and tools write old saves this way).
void WritePathsSave(Serialisation::Writer& writer, const PathSystem* system, uint64_t joinValue,
                    uint32_t version = kPathsSaveVersion, const PathPartWriterTable* kinds = nullptr);
// False, with `out` empty, when the stream fails a check.
bool ReadPathsSave(Serialisation::Reader& reader, uint32_t version, const PathPartReaderTable& kinds,
                   const PathPartBuilder& builder, PathsLoadedNetwork& out);
} // namespace Game::PathsLib
