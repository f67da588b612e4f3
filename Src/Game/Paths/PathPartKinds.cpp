// Save-table entries of the three part kinds.
#include "Src/Game/Paths/PathPartKinds.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathPlaza.h"
#include "Src/Game/Paths/PathSplineSegment.h"

namespace Game::PathsLib
{
namespace
{
void WriteSegmentVersion(Serialisation::Writer& w, const IPathPart& part, const PathPartSaveIndex& indices,
                         uint32_t version)
{
    // The cast is unchecked, so this writer fits parts of type PathPartType_SplineSegment and no
    // others; the writer table must keep it in that slot.
    static_cast<const PathSplineSegment&>(part).SerialiseAs(w, indices, version);
}

void WritePlazaVersion(Serialisation::Writer& w, const IPathPart& part, const PathPartSaveIndex& indices,
                       uint32_t version)
{
    static_cast<const PathPlaza&>(part).SerialiseAs(w, indices, version);
}

void WriteJoinVersion(Serialisation::Writer& w, const IPathPart& part, const PathPartSaveIndex& indices,
                      uint32_t version)
{
    static_cast<const JoinPathPart&>(part).SerialiseAs(w, indices, version);
}
} // namespace

PathPartReaderTable PathPartKindReaders()
{
    // Slots are indexed by part type, and the reader in a slot must understand what the writer in
    // the same slot of PathPartKindWriters produces.
    PathPartReaderTable t;
    t.readers[PathPartType_SplineSegment] = &LoadPathSplineSegment;
    t.readers[PathPartType_Plaza] = &PathPlaza::Load;
    t.readers[PathPartType_JoinPart] = &JoinPathPart::Load;
    return t;
}

PathPartWriterTable PathPartKindWriters()
{
    PathPartWriterTable t;
    // Swapping two of these entries would still compile, because the wrappers share one signature,
    // but the static_cast inside would then treat a part as the wrong class.
    t.writers[PathPartType_SplineSegment] = &WriteSegmentVersion;
    t.writers[PathPartType_Plaza] = &WritePlazaVersion;
    t.writers[PathPartType_JoinPart] = &WriteJoinVersion;
    return t;
}
} // namespace Game::PathsLib
