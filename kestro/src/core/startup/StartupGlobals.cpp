// Start-up values. Derived constants are computed here in 32-bit floating point, once.
#include "kestro/src/core/startup/StartupGlobals.h"

#include "kestro/src/platform/FloatingPointMode.h"

#include <cmath>

namespace
{
// Constant-initialised, so it is already false before any constructor runs and the true stored
// below cannot be overwritten.
bool g_floatModeSet = false;

// Runs among the first static initialisers of this module: the start-up thread gets the mode
// every engine thread runs with.
struct SetStartupFloatMode
{
    // Initialisers within one source file run in declaration order, so this object must stay above
    // the constants: those computed at run time then use the engine float mode.
    SetStartupFloatMode()
    {
        fPlatformSetEngineFloatMode();
        g_floatModeSet = true;
    }
} g_setStartupFloatMode;

__m128i Lanes(int32_t x, int32_t y, int32_t z, int32_t w)
{
    return _mm_setr_epi32(x, y, z, w);
}
}

// Can still read false when called from another file's static initialiser, as the order between
// files is not fixed.
bool fStartupFloatModeSet()
{
    return g_floatModeSet;
}

namespace StartupConstants
{
const fVector4 kIdentityQuaternion(fLaneValue(0.0f, 0.0f, 0.0f, 1.0f));
const fVector4 kGravity(fLaneValue(0.0f, -9.81f, 0.0f, 0.0f));
const float kGravityAcceleration = 9.81f;
const float kInvGravityAcceleration = 1.0f / kGravityAcceleration;
const fVector4 kRideVectorA(fLaneValue(1.2f, 0.0f, 2.0f, 0.0f));
const fVector4 kRideVectorB(fLaneValue(-1.2f, 0.0f, 0.8f, 0.0f));
const float kMetresPerSecondToMph = 2.2369363f;
const float kMphToMetresPerSecond = 0.44704f;
const float kThirtyDegreesInRadians = 30.0f * (3.1415927f / 180.0f);
const float kPi = 3.1415927f;
const fVector4 kEighth(_mm_set1_ps(0.125f));
const float kInvEighth = 1.0f / 0.125f;
// Equals 3 + 2 * sqrt(2), the square of kCosPiOver8 / kSinPiOver8 (about 2.41421), so the three
// values belong together.
const float kPrincipalAxesGamma = 5.8284273f;
const float kCosPiOver8 = 0.9238795f;
const float kSinPiOver8 = 0.3826834f;
const fVector4 kSqrtPiTerms(fLaneValue(2.0f * std::sqrt(3.1415927f), 4.0f, 4.0f, 4.0f));
// Reciprocal of kSqrtPiTerms in the first lane only (3.54491 and 0.28209); the other lanes pair 4
// with 1.
const fVector4 kInvSqrtPiTerms(fLaneValue(1.0f / (2.0f * std::sqrt(3.1415927f)), 1.0f, 1.0f, 1.0f));
const fVector4 kPiTerms(fLaneValue(0.4f * 3.1415927f, 1.5707964f, 1.5707964f, 1.5707964f));
const float kSqrt3 = 1.7320508f;
const float kHalfSqrt3 = 0.8660254f;
}

namespace VoxelLookup
{
// Multiplying a 0/1 corner by these and summing the lanes gives its index in kCornerOffsets: (1,
// 0, 1) gives 4 + 1 = 5.
const __m128i kLaneWeights = Lanes(4, 2, 1, 0);

// A clear bit gives an all-ones lane, a set bit zero: index 5 gives (0, -1, 0, 0).
#define KESTRO_FREE_AXIS(i) Lanes((i) & 4 ? 0 : -1, (i) & 2 ? 0 : -1, (i) & 1 ? 0 : -1, 0)
const __m128i kFreeAxisMasks[8] = {KESTRO_FREE_AXIS(0), KESTRO_FREE_AXIS(1), KESTRO_FREE_AXIS(2), KESTRO_FREE_AXIS(3),
                                   KESTRO_FREE_AXIS(4), KESTRO_FREE_AXIS(5), KESTRO_FREE_AXIS(6), KESTRO_FREE_AXIS(7)};
#undef KESTRO_FREE_AXIS

#define KESTRO_CORNER(i) Lanes((i) >> 2 & 1, (i) >> 1 & 1, (i) & 1, 0)
const __m128i kCornerOffsets[8] = {KESTRO_CORNER(0), KESTRO_CORNER(1), KESTRO_CORNER(2), KESTRO_CORNER(3),
                                   KESTRO_CORNER(4), KESTRO_CORNER(5), KESTRO_CORNER(6), KESTRO_CORNER(7)};
#undef KESTRO_CORNER

// The 2x2x2 cell's 8 corners plus 4 points beyond each of its 6 faces, sorted by x, y, then z; (0,
// 0, 0) is at index 7.
const __m128i kNeighbourOffsets[32] = {
    Lanes(-1, 0, 0, 0), Lanes(-1, 0, 1, 0), Lanes(-1, 1, 0, 0), Lanes(-1, 1, 1, 0),
    Lanes(0, -1, 0, 0), Lanes(0, -1, 1, 0), Lanes(0, 0, -1, 0), Lanes(0, 0, 0, 0),
    Lanes(0, 0, 1, 0),  Lanes(0, 0, 2, 0),  Lanes(0, 1, -1, 0), Lanes(0, 1, 0, 0),
    Lanes(0, 1, 1, 0),  Lanes(0, 1, 2, 0),  Lanes(0, 2, 0, 0),  Lanes(0, 2, 1, 0),
    Lanes(1, -1, 0, 0), Lanes(1, -1, 1, 0), Lanes(1, 0, -1, 0), Lanes(1, 0, 0, 0),
    Lanes(1, 0, 1, 0),  Lanes(1, 0, 2, 0),  Lanes(1, 1, -1, 0), Lanes(1, 1, 0, 0),
    Lanes(1, 1, 1, 0),  Lanes(1, 1, 2, 0),  Lanes(1, 2, 0, 0),  Lanes(1, 2, 1, 0),
    Lanes(2, 0, 0, 0),  Lanes(2, 0, 1, 0),  Lanes(2, 1, 0, 0),  Lanes(2, 1, 1, 0)};
}
