// A track join point: where two pieces of coaster track meet. Its orientation is the turn
// Y(heading) X(slope) Z(bank); the twist (roll rate along the track) takes no part in it.
// Join points are values: nothing here changes one.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

namespace Serialisation
{
class Writer;
class Reader;
}

namespace Game::TrackLib
{
// Seven 32-bit floats in this order (the layout scripts copy).
struct JoinPointData
{
    float pos[3];   // world units
    float heading;  // yaw about +Y, radians; 0 faces +Z, pi/2 faces +X
    float slope;    // pitch about the local right axis; positive points the forward axis down
    float bank;     // roll about the local forward axis
    float twist;    // roll rate along the track, radians per world unit

    // The orientation quaternion (x, y, z, w). The half-angle sines and cosines come from one
    // four-lane call.
    static fQuaternion GetQuaternion(const JoinPointData& point);
    // Rows R, U, F: the images of the unit X, Y and Z axes under the orientation.
    static fRotation GetRotation(const JoinPointData& point);
    // Rows R, U, F and the position (x, y, z, 0).
    static fTransform GetTransform(const JoinPointData& point);
    static fStringA ToString(const JoinPointData& point);

    // The same point seen from the other side of the join: heading + pi, slope and bank negated;
    // position and twist stay.
    static JoinPointData Reversed(const JoinPointData& point);
    // Slopes within 0.01 and banks within 0.01 once their difference is wrapped into a turn.
    static bool IsSlopeBankCompatable(const JoinPointData& a, const JoinPointData& b);
    // Seven floats: x, y, z, heading, slope, bank, twist.
    static void Write(const JoinPointData& point, Serialisation::Writer& writer);
    static JoinPointData Read(Serialisation::Reader& reader);
};
static_assert(sizeof(JoinPointData) == 28, "a join point is seven floats");
} // namespace Game::TrackLib
