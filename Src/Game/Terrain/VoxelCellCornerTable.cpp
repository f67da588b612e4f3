// Builds the corner table from half-node coordinates: two neighbouring nodes along an axis split
// into children at half coordinates 0..3; half coordinate H is child (H & 1) of node (H >> 1).
#include "Src/Game/Terrain/VoxelCellCornerTable.h"

namespace Game::Terrain
{
namespace
{
// The octant bit of each axis code (0 = z bit 0, 1 = y bit 1, 2 = x bit 2), and a face's two
// in-plane axis codes (p the one of the higher bit).
int InPlaneP(int n) { return n == 2 ? 1 : 2; }
int InPlaneQ(int n) { return n == 0 ? 1 : 0; }

uint8_t OctantOfBits(int n, int pBit, int qBit, int normalBit)
{
    return uint8_t((pBit << InPlaneP(n)) | (qBit << InPlaneQ(n)) | (normalBit << n));
}
} // namespace

void VoxelCellCornerTable::Build(VoxelCellCornerTable& table)
{
    for (VoxelCornerEntry& e : table.entries)
        e = {255, 255};

    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            const int X = 1 + ((i >> 2) & 1) + ((j >> 2) & 1);
            const int Y = 1 + ((i >> 1) & 1) + ((j >> 1) & 1);
            const int Z = 1 + (i & 1) + (j & 1);
            table.entries[i * 8 + j] = {uint8_t(4 * (X >> 1) + 2 * (Y >> 1) + (Z >> 1)),
                                        uint8_t(4 * (X & 1) + 2 * (Y & 1) + (Z & 1))};
        }

    for (int n = 0; n < 3; ++n)
    {
        const int p = InPlaneP(n), q = InPlaneQ(n);
        for (int s = 0; s < 8; ++s)
        {
            const int l = (s >> n) & 1, sp = (s >> p) & 1, sq = (s >> q) & 1;
            for (int k = 0; k < 4; ++k)
            {
                const int P = 1 + sp + (k >> 1), Q = 1 + sq + (k & 1);
                table.entries[kFaceBase + 32 * n + 4 * s + k] = {uint8_t(2 * (P >> 1) + (Q >> 1)),
                                                                  OctantOfBits(n, P & 1, Q & 1, l)};
            }
        }
        for (int k = 0; k < 9; ++k)
        {
            const int a = k / 3, b = k % 3;
            table.entries[kTransitionBase + 9 * n + k] = {uint8_t(2 * (a >> 1) + (b >> 1)),
                                                           OctantOfBits(n, a & 1, b & 1, 0)};
        }
    }
}
} // namespace Game::Terrain
