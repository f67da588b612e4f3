// A rail as the track code sees it: its curve, behaviour flags, two ends joined only where end
// positions are bit-for-bit equal, and its ordered list of track locations between two sentinels.
#pragma once

#include "Src/Game/Track/TrackLocation.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Game::TrackLib
{
class RailCurve;
struct RailRecord;

enum TrackBehaviourFlags : uint32_t
{
    TBF_Station = 1,
    TBF_ChainLift = 2,
    TBF_Brakes = 4,
    TBF_Booster = 8,
    TBF_BlockSection = 16,
    TBF_InvisibleStation = 32,
};

struct RailEnd
{
    RailEnd* joined = nullptr;  // the other rail's end linked to this one
    float position[3] = {0.0f, 0.0f, 0.0f};
    RailRecord* owner = nullptr;
    uint8_t endFlag = 0;  // 1: the end at t = 1
};

struct RailRecord
{
    explicit RailRecord(EntityID e = kNoEntity);
    RailRecord(const RailRecord&) = delete;
    RailRecord& operator=(const RailRecord&) = delete;

    EntityID entity;
    TrackLocation head;  // sentinels: every location on the rail lies between them, ascending t
    TrackLocation tail;
    const RailCurve* curve = nullptr;
    uint32_t flags = 0;
    RailEnd farEnd;   // t = 1
    RailEnd nearEnd;  // t = 0

    bool HasLocations() const { return head.next != &tail; }
    TrackLocation* First() const { return head.next != &tail ? head.next : nullptr; }

    // Moves within this rail and across at most one end; returns the signed distance travelled
    // in the location's facing.
    static float MoveLocation(RailRecord& rail, TrackLocation& location, float distance);
    static float MoveLocationToEnd(RailRecord& rail, TrackLocation& location, bool backwards);
    // Frames at the two axle ends of a car of the given width; A is on the left of the facing.
    static void GetAxleTransforms(const TrackLocation& location, float width, fTransform& a, fTransform& b);
};
} // namespace Game::TrackLib
