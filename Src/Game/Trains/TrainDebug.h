// The trains' debug switches (shared by every train of a world) and the debug text of a train:
// per subtrain its state, speed and track flags, the flags under each car's track points and the
// gaps between its cars.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class DebugInspectOutput;

namespace TrackedRides
{
class TrackedRideTrain;

struct TrainDebugSwitches
{
    bool showFrontCurrent = false;
    bool showFrontPrevious = false;
    bool showFrontDisplay = false;
    bool showRearCurrent = false;
    bool showRearPrevious = false;
    bool showRearDisplay = false;
    bool showFrontAttachEntity = false;
    bool showRearAttachEntity = false;
    bool showFrontAttachInternal = false;
    bool showRearAttachInternal = false;
    bool showWheelTransforms = false;
    bool showWheelRailTransforms = false;
    bool lerpDisplayTransforms = true;
    bool showTrackPhysicsDebug = false;
    bool extraCarAlignment = true;
    int32_t maxConnectorAxisAlignments = 10;
    // Kept with the world's trains rather than process-wide: worlds never see each other's.
    float forcedMinSpeed = 0.0f;
    bool gapCorrection = true;

    // The fraction of the last fixed step the display locations move on this frame.
    float DisplayFraction(float accumulated, float step) const
    {
        return lerpDisplayTransforms && step > 0.0f ? accumulated / step : 1.0f;
    }
};

// The names of the set behaviour bits in bit order, each followed by a blank; empty when none.
fStringA TrackFlagsText(uint32_t flags);
void WriteDebugText(const TrackedRideTrain& train, DebugInspectOutput& output);
} // namespace TrackedRides
