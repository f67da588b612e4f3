// Start-up values: the start-up thread's float mode, derived constants and voxel tables.
#include "kestro/src/core/startup/StartupGlobals.h"

#include "kestro/src/platform/FloatingPointMode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <xmmintrin.h>

namespace
{
// Copies the vector out in memory order, so x is compared with the lowest 32 bits and w with the
// highest.
void ExpectLanes(__m128i v, int32_t x, int32_t y, int32_t z, int32_t w)
{
    int32_t lanes[4];
    memcpy(lanes, &v, sizeof(lanes));
    EXPECT_EQ(lanes[0], x);
    EXPECT_EQ(lanes[1], y);
    EXPECT_EQ(lanes[2], z);
    EXPECT_EQ(lanes[3], w);
}
}

TEST(StartupGlobals, TheStartupThreadRunsWithFlushToZeroAndDenormalsAreZero)
{
    // Tests run on the start-up thread.
    EXPECT_TRUE(fStartupFloatModeSet());
    // MXCSR belongs to each thread, so this reads the mode of the calling thread and says nothing
    // about others.
    const uint32_t mxcsr = _mm_getcsr();
    EXPECT_EQ(mxcsr & PlatformFloatMode::kFlushToZero, PlatformFloatMode::kFlushToZero);
    EXPECT_EQ(mxcsr & PlatformFloatMode::kDenormalsAreZero, PlatformFloatMode::kDenormalsAreZero);
    // Both rounding bits clear means round to nearest, so setting the two denormal flags must
    // leave the rounding mode at that value.
    EXPECT_EQ(mxcsr & PlatformFloatMode::kRoundingMask, 0u);
}

TEST(StartupGlobals, DerivedConstantsAreComputedIn32BitFloat)
{
    using namespace StartupConstants;
    // Volatile keeps the compiler from folding the division, so it is done at run time on a 32-bit
    // float and can be compared for exact equality.
    volatile float g = 9.81f;
    EXPECT_EQ(kInvGravityAcceleration, 1.0f / g);
    volatile float e = 0.125f;
    EXPECT_EQ(kInvEighth, 1.0f / e);
    // 0.125 is a power of two, so its reciprocal is exactly 8 and needs no tolerance.
    EXPECT_EQ(kInvEighth, 8.0f);
    EXPECT_FLOAT_EQ(kThirtyDegreesInRadians, 0.5235988f);
    EXPECT_FLOAT_EQ(kSqrtPiTerms.X(), 3.5449078f);
    EXPECT_FLOAT_EQ(kInvSqrtPiTerms.X(), 0.2820948f);
    EXPECT_FLOAT_EQ(kPiTerms.X(), 1.2566371f);
    EXPECT_EQ(kGravity.Y(), -9.81f);
    EXPECT_EQ(kIdentityQuaternion.W(), 1.0f);
    EXPECT_EQ(kEighth.Z(), 0.125f);
}

TEST(StartupGlobals, VoxelTablesFollowTheAxisBits)
{
    // The weights make x bit 2, y bit 1 and z bit 0 of an index. Corner 6 is binary 110 and gives
    // (1, 1, 0). Mask 5 is binary 101, so x and z are 0 and only y is -1, a lane with all bits
    // set.
    ExpectLanes(VoxelLookup::kLaneWeights, 4, 2, 1, 0);
    ExpectLanes(VoxelLookup::kFreeAxisMasks[0], -1, -1, -1, 0);
    ExpectLanes(VoxelLookup::kFreeAxisMasks[5], 0, -1, 0, 0);
    ExpectLanes(VoxelLookup::kFreeAxisMasks[7], 0, 0, 0, 0);
    ExpectLanes(VoxelLookup::kCornerOffsets[6], 1, 1, 0, 0);
    ExpectLanes(VoxelLookup::kCornerOffsets[1], 0, 0, 1, 0);
    ExpectLanes(VoxelLookup::kNeighbourOffsets[0], -1, 0, 0, 0);
    ExpectLanes(VoxelLookup::kNeighbourOffsets[7], 0, 0, 0, 0);
    ExpectLanes(VoxelLookup::kNeighbourOffsets[31], 2, 1, 1, 0);
}
