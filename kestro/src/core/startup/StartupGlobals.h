// Values that exist before the program's own code runs: the start-up thread's floating-point
// mode, the named four-lane constants and the voxel terrain's lookup tables. Written once by
// static initialisers on the start-up thread and read-only afterwards.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <emmintrin.h>

namespace StartupConstants
{
extern const fVector4 kIdentityQuaternion;     // {0, 0, 0, 1}
extern const fVector4 kGravity;                // {0, -9.81, 0, 0}
extern const float kGravityAcceleration;       // 9.81
extern const float kInvGravityAcceleration;    // 1 / 9.81, computed at start-up
extern const fVector4 kRideVectorA;            // {1.2, 0, 2, 0}
extern const fVector4 kRideVectorB;            // {-1.2, 0, 0.8, 0}
extern const float kMetresPerSecondToMph;      // 2.2369363
extern const float kMphToMetresPerSecond;      // 0.44704
extern const float kThirtyDegreesInRadians;    // computed at start-up
extern const float kPi;                        // 3.1415927
extern const fVector4 kEighth;                 // 0.125 in four lanes
extern const float kInvEighth;                 // 1 / 0.125, computed at start-up
extern const float kPrincipalAxesGamma;        // 3 + 2 sqrt 2
extern const float kCosPiOver8;
extern const float kSinPiOver8;
extern const fVector4 kSqrtPiTerms;            // {2 sqrt pi, 4, 4, 4}
extern const fVector4 kInvSqrtPiTerms;         // {1 / (2 sqrt pi), 1, 1, 1}
extern const fVector4 kPiTerms;                // {0.4 pi, pi/2, pi/2, pi/2}
extern const float kSqrt3;
extern const float kHalfSqrt3;
}

// Voxel terrain tables as four-lane 32-bit integer vectors.
namespace VoxelLookup
{
extern const __m128i kLaneWeights;             // {4, 2, 1, 0}
// By a 3-bit index whose bit 2 is X, bit 1 Y, bit 0 Z: lanes all ones where the axis bit is 0.
extern const __m128i kFreeAxisMasks[8];
// By the same index: {bit 2, bit 1, bit 0, 0} as 0 or 1.
extern const __m128i kCornerOffsets[8];
// Neighbour offsets {x, y, z, 0} in the terrain's fixed order.
extern const __m128i kNeighbourOffsets[32];
}

// True once the start-up initialiser has set the floating-point mode of the start-up thread.
bool fStartupFloatModeSet();
