// The loaded forms of the track's resources, read in place from their archives: track meshes
// ("trackmesh"), track elements ("trackelement") and their spline sets ("xtrkspl"). The resource
// types' layout checks have walked every pointer, count and name before anything reads them.
#pragma once

#include "scripting/game/JoinPointData.h"

#include <cstddef>
#include <cstdint>

namespace Game::TrackLib
{
struct TrackMeshBoneRecord
{
    const char* name;   // unique key
    const char* model;  // optional: a model with a skeleton
    const char* bone;   // the bone's name in that skeleton
    float offset[2];    // x to the side, y up
    uint32_t kept[2];   // kept for the users
    uint32_t flags;     // 4 mirrors right and forward, 8 up and forward
    uint32_t unused;
};

struct TrackMeshPartRecord
{
    const char* name;       // unique key
    const char* model;      // the mesh or model resource
    uint32_t kind;          // 12 no mesh, 13 support profile, 4 to 11 repeat patterns
    uint32_t kept;
    const char* startBone;
    const char* endBone;    // optional: the start bone when null
};

struct TrackMeshNameList
{
    const char* const* names;
    uint64_t count;
};

struct TrackMeshElementRecord
{
    const char* name;
    TrackMeshNameList common;
    TrackMeshNameList variants[4];
};

struct TrackMeshRecord
{
    const TrackMeshBoneRecord* bones;
    const TrackMeshPartRecord* parts;
    const TrackMeshElementRecord* elements;
    uint32_t boneCount;
    uint32_t partCount;
    uint32_t elementCount;
    uint32_t unused;
    const char* name;
    // Optional: the prefab a station section stands its platform on (our own field, after the
    // rest of the record).
    const char* platformPrefab;
};

struct TrackElementRecord
{
    enum : uint32_t
    {
        kMirrored = 1,
        kReversed = 2,
    };
    const char* splineSetName;
    uint32_t flags;
    uint32_t unused;
};

struct TrackSplineSetRecord
{
    const JoinPointData* points;
    uint32_t count;
    uint32_t unused;
};

static_assert(sizeof(TrackMeshBoneRecord) == 48 && sizeof(TrackMeshPartRecord) == 40 &&
                  sizeof(TrackMeshElementRecord) == 88 && sizeof(TrackMeshRecord) == 56 &&
                  offsetof(TrackMeshRecord, platformPrefab) == 48,
              "track mesh layouts");
static_assert(offsetof(TrackMeshBoneRecord, flags) == 40 && offsetof(TrackMeshPartRecord, startBone) == 24,
              "track mesh field offsets");
static_assert(sizeof(TrackElementRecord) == 16 && sizeof(TrackSplineSetRecord) == 16, "track element layouts");

// Bones index parts by 8 bits: a mesh with more bones is refused.
constexpr uint32_t kTrackMeshMaxBones = 256;
} // namespace Game::TrackLib
