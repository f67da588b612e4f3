// Box and face arithmetic shared by the walks.
#include "Src/Game/Terrain/VoxelBox.h"

#include <gtest/gtest.h>

using namespace Game::Terrain;

// The first argument has a bit for each axis on which the low half is reached, the second for the
// high half; x is bit 2, y bit 1, z bit 0. Result bit i stands for octant i, which needs its half
// reached on all three axes. With (1, 1) only z is reached, so no octant qualifies.
TEST(VoxelBox, OctantOverlapMasks)
{
    EXPECT_EQ(VoxelOctantOverlapMask(7, 7), 0xFF);
    EXPECT_EQ(VoxelOctantOverlapMask(7, 0), 0x01);
    EXPECT_EQ(VoxelOctantOverlapMask(0, 7), 0x80);
    EXPECT_EQ(VoxelOctantOverlapMask(1, 1), 0x00);
    EXPECT_EQ(VoxelOctantOverlapMask(7, 4), 0x11);  // x either half, y and z low
}

TEST(VoxelBox, OctantsQuadrantsCornersAndIntersections)
{
    const VoxelBox b = VoxelBox::Make(0, 0, 0, 4, 6, 8);
    EXPECT_EQ(VoxelBox::Octant(b, 0), VoxelBox::Make(0, 0, 0, 2, 3, 4));
    // Octant 5 is binary 101: the high half in x and z, the low half in y.
    EXPECT_EQ(VoxelBox::Octant(b, 5), VoxelBox::Make(2, 0, 4, 4, 3, 8));
    EXPECT_TRUE(VoxelBox::Octant(b, 8).IsEmpty());
    // Quadrants split x (bit 1) and z (bit 0) only; y keeps its full range 0 to 6.
    EXPECT_EQ(VoxelBox::Quadrant(b, 1), VoxelBox::Make(0, 0, 4, 2, 6, 8));
    EXPECT_EQ(VoxelBox::Quadrant(b, 2), VoxelBox::Make(2, 0, 0, 4, 6, 4));
    EXPECT_EQ(VoxelBox::Quadrant(b, 4), VoxelBox::Empty());
    int32_t c[3];
    const int32_t m[3] = {1, 2, 3};
    // Corner 6 is binary 110, so it adds one to x and y and leaves z alone.
    VoxelBox::Corner(m, 6, c);
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[1], 3);
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(VoxelBox::Intersect(b, VoxelBox::Make(-1, 5, 2, 3, 9, 3)), VoxelBox::Make(0, 5, 2, 3, 6, 3));
    const VoxelBox grid = VoxelBox::Make(-100, -100, -100, 100, 100, 100);
    // Minimums round down and maximums up to multiples of 4. The -3 must become -4; division that
    // truncates toward zero would give 0 and lose voxels. The 4 is already aligned and stays.
    EXPECT_EQ(VoxelBox::AlignOutward(VoxelBox::Make(-3, 0, 1, 5, 4, 7), 4, grid), VoxelBox::Make(-4, 0, 0, 8, 4, 8));
    // Growing the empty marker cannot wrap: it stays empty.
    EXPECT_TRUE(VoxelBox::Empty().Grown(1).IsEmpty());
}

TEST(VoxelBox, FacesAndTheirTests)
{
    VoxelFaceRecord f[6];
    VoxelFaceRecord::Faces(VoxelBox::Make(0, 0, 0, 4, 2, 3), f);
    // A face is an origin, two extents and an axis, where 0 is z, 1 is y and 2 is x. The extents
    // follow the two remaining axes in x, y, z order, so the x face of this box measures 2 by 3.
    EXPECT_EQ(f[3], (VoxelFaceRecord{{4, 0, 0}, 2, 3, 2}));
    EXPECT_EQ(f[1], (VoxelFaceRecord{{0, 0, 0}, 4, 3, 1}));
    EXPECT_EQ(f[5], (VoxelFaceRecord{{0, 0, 3}, 4, 2, 0}));

    // The box is one voxel thick along the face's axis, here y from 2 to 3.
    EXPECT_EQ(VoxelFaceRecord::ToBox(VoxelFaceRecord{{1, 2, 3}, 4, 5, 1}), VoxelBox::Make(1, 2, 3, 5, 2, 8));
    EXPECT_TRUE(VoxelFaceRecord::ToBox(VoxelFaceRecord{{1, 2, 3}, 4, 5, 3}).IsEmpty());

    const VoxelBox box = VoxelBox::Make(0, 0, 0, 4, 4, 4);
    const VoxelFaceRecord top{{0, 0, 4}, 4, 4, 0}, bottom{{0, 0, 0}, 4, 4, 0};
    // Maximums are exclusive, so a face at z = 4 moves back to 3, the last layer inside; a face at
    // the minimum stays put.
    EXPECT_EQ(VoxelFaceRecord::PullInsideAtMax(box, top).origin[2], 3);
    EXPECT_EQ(VoxelFaceRecord::PullInsideAtMax(box, bottom).origin[2], 0);
    EXPECT_EQ(VoxelFaceRecord::PullInsideAtMax(box, VoxelFaceRecord{{0, 0, 0}, 1, 1, 7}).axis, 0u);

    EXPECT_TRUE(VoxelFaceRecord::TouchesBox(box, VoxelFaceRecord{{3, 3, 3}, 5, 5, 0}));
    EXPECT_FALSE(VoxelFaceRecord::TouchesBox(box, top));  // the slab [4, 5) misses [0, 4)
    EXPECT_EQ(VoxelFaceRecord::ClipToBox(box, VoxelFaceRecord{{-2, 1, 2}, 10, 2, 0}), (VoxelFaceRecord{{0, 1, 2}, 4, 2, 0}));
    // The second face has another axis and reaches far past the first, yet it counts as contained:
    // its origin decides, and the far edge at 4 is inclusive.
    EXPECT_TRUE(VoxelFaceRecord::Contains(VoxelFaceRecord{{0, 0, 2}, 4, 4, 0}, VoxelFaceRecord{{4, 4, 2}, 9, 9, 1}));
    EXPECT_FALSE(VoxelFaceRecord::Contains(VoxelFaceRecord{{0, 0, 2}, 4, 4, 0}, VoxelFaceRecord{{1, 1, 3}, 1, 1, 0}));
}
