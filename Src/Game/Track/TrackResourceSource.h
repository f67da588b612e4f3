// What the track code asks of the resource system: the loaded data of a named track resource as
// the asset package of an entity holds it. Answers stay valid while the package keeps them loaded;
// null means not loaded (or not there).
#pragma once

#include "kestro/src/core/entity/EntityID.h"

struct SplineRes;

namespace Game::TrackLib
{
struct TrackMeshRecord;
struct TrackElementRecord;
struct TrackSplineSetRecord;

class TrackResourceSource
{
public:
    virtual const TrackMeshRecord* FindTrackMesh(EntityID entity, const char* name) const = 0;
    virtual const TrackElementRecord* FindElement(EntityID entity, const char* name) const = 0;
    virtual const TrackSplineSetRecord* FindSplineSet(EntityID entity, const char* name) const = 0;
    virtual const SplineRes* FindSpline(EntityID entity, const char* name) const = 0;

protected:
    ~TrackResourceSource() = default;
};
} // namespace Game::TrackLib
