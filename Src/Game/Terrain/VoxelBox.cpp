// Box and face arithmetic of the terrain core. Every result for an octant, quadrant or axis
// outside its range is the empty marker box, never a partial one.
#include "Src/Game/Terrain/VoxelBox.h"

namespace Game::Terrain
{
namespace
{
// Widening to 64 bits keeps hi - lo from overflowing for boxes spanning most of the int32 range.
// The shift rounds the half length down, so -3 and 2 give -3 + (5 >> 1) = -1.
int32_t BoxMid(int32_t lo, int32_t hi)
{
    return int32_t(int64_t(lo) + ((int64_t(hi) - int64_t(lo)) >> 1));
}

int32_t SaturateToInt32(int64_t v)
{
    return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : int32_t(v));
}

int64_t FloorToMultiple(int64_t v, int64_t n)
{
    int64_t q = v / n;
    // Division truncates toward zero, so a negative v that is not a multiple needs one more step
    // down: -5 with n = 4 gives q = -1, then -2, and the result -8. Needs n > 0, which
    // AlignOutward checks first.
    if (v % n != 0 && v < 0)
        --q;
    return q * n;
}
} // namespace

VoxelBox VoxelBox::Grown(int32_t n) const
{
    VoxelBox b;
    for (int a = 0; a < 3; ++a)
    {
        // Growing the empty marker by a positive n leaves min above max, so the box stays empty
        // but no longer equals Empty(). A negative n shrinks the box.
        b.min[a] = SaturateToInt32(int64_t(min[a]) - n);
        b.max[a] = SaturateToInt32(int64_t(max[a]) + n);
    }
    return b;
}

VoxelBox VoxelBox::Octant(const VoxelBox& box, int32_t i)
{
    if (i < 0 || i > 7)
        return Empty();
    VoxelBox o;
    for (int a = 0; a < 3; ++a)
    {
        // Both halves share mid, so half-open octants tile the box without overlap. On an axis one
        // voxel wide mid equals min: the low half is empty and the high half holds the voxel.
        const int32_t mid = BoxMid(box.min[a], box.max[a]);
        // Axis 0 reads bit 2 and axis 2 reads bit 0, so i = 5 (binary 101) is high in x, low in y
        // and high in z.
        const bool high = (i >> (2 - a)) & 1;
        o.min[a] = high ? mid : box.min[a];
        o.max[a] = high ? box.max[a] : mid;
    }
    return o;
}

VoxelBox VoxelBox::OctantFromCentre(const int32_t mn[3], const int32_t centre[3], const int32_t mx[3], int32_t i)
{
    if (i < 0 || i > 7)
        return Empty();
    VoxelBox o;
    for (int a = 0; a < 3; ++a)
    {
        const bool high = (i >> (2 - a)) & 1;
        o.min[a] = high ? centre[a] : mn[a];
        o.max[a] = high ? mx[a] : centre[a];
    }
    return o;
}

void VoxelBox::AllOctants(const VoxelBox& box, VoxelBox out[8])
{
    for (int32_t i = 0; i < 8; ++i)
        out[i] = Octant(box, i);
}

void VoxelBox::Corner(const int32_t cellMin[3], int32_t i, int32_t out[3])
{
    // Only the low three bits of i count, so there is no range check here; i = 6 adds (1, 1, 0).
    out[0] = cellMin[0] + ((i >> 2) & 1);
    out[1] = cellMin[1] + ((i >> 1) & 1);
    out[2] = cellMin[2] + (i & 1);
}

VoxelBox VoxelBox::Quadrant(const VoxelBox& box, int32_t i)
{
    if (i < 0 || i > 3)
        return Empty();
    VoxelBox q = box;
    const int32_t midX = BoxMid(box.min[0], box.max[0]);
    const int32_t midZ = BoxMid(box.min[2], box.max[2]);
    if (i & 2)
        q.min[0] = midX;
    else
        q.max[0] = midX;
    if (i & 1)
        q.min[2] = midZ;
    else
        q.max[2] = midZ;
    return q;
}

VoxelBox VoxelBox::Intersect(const VoxelBox& a, const VoxelBox& b)
{
    VoxelBox r;
    for (int k = 0; k < 3; ++k)
    {
        // Disjoint inputs give min >= max on some axis, which IsEmpty reports, but not the marker
        // box: [0, 4) and [6, 8) give min 6, max 4.
        r.min[k] = a.min[k] > b.min[k] ? a.min[k] : b.min[k];
        r.max[k] = a.max[k] < b.max[k] ? a.max[k] : b.max[k];
    }
    return r;
}

VoxelBox VoxelBox::AlignOutward(const VoxelBox& box, int32_t n, const VoxelBox& bounds)
{
    if (n <= 0)
        return Empty();
    VoxelBox r;
    for (int k = 0; k < 3; ++k)
    {
        r.min[k] = SaturateToInt32(FloorToMultiple(box.min[k], n));
        // Rounding up is rounding down the negated value: max 5 with n = 4 goes -5, -8, 8. The
        // cast comes before the minus because -(-2147483648) does not fit in 32 bits.
        r.max[k] = SaturateToInt32(-FloorToMultiple(-int64_t(box.max[k]), n));
    }
    return Intersect(r, bounds);
}

uint8_t VoxelOctantOverlapMask(uint32_t lo, uint32_t hi)
{
    uint8_t mask = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Per axis bit: the octant's half on that axis must be reached.
        const uint32_t need = (hi & i) | (lo & ~i & 7u);
        // With lo = 7 and hi = 4, only octants 0 and 4 reach 7, giving mask 17. An axis with
        // neither bit set rules out all eight octants.
        if (need == 7u)
            mask |= uint8_t(1u << i);
    }
    return mask;
}

void VoxelFaceRecord::SlabFarCorner(const VoxelFaceRecord& f, int32_t out[3])
{
    // The + 1 survives only on the normal axis, as the slab's thickness; the two in-plane entries
    // are overwritten below. An axis above 2 keeps origin + 1 everywhere.
    out[0] = f.origin[0] + 1;
    out[1] = f.origin[1] + 1;
    out[2] = f.origin[2] + 1;
    if (f.axis > 2)
        return;
    out[WidthAxis(f.axis)] = f.origin[WidthAxis(f.axis)] + f.width;
    out[HeightAxis(f.axis)] = f.origin[HeightAxis(f.axis)] + f.height;
}

void VoxelFaceRecord::Faces(const VoxelBox& box, VoxelFaceRecord out[6])
{
    const int32_t ex = box.max[0] - box.min[0], ey = box.max[1] - box.min[1], ez = box.max[2] - box.min[2];
    // Entry k is the face whose normal is axis index k, hence the axis codes run 2, 1, 0.
    const VoxelFaceRecord lower[3] = {
        {{box.min[0], box.min[1], box.min[2]}, ey, ez, 2},
        {{box.min[0], box.min[1], box.min[2]}, ex, ez, 1},
        {{box.min[0], box.min[1], box.min[2]}, ex, ey, 0},
    };
    for (int k = 0; k < 3; ++k)
    {
        out[k] = lower[k];
        out[k + 3] = lower[k];
        // The upper plane sits at max, one past the last voxel layer, so TouchesBox rejects it
        // against the same box until PullInsideAtMax has moved it.
        out[k + 3].origin[k] = box.max[k];
    }
}

bool VoxelFaceRecord::TouchesBox(const VoxelBox& box, const VoxelFaceRecord& face)
{
    if (face.axis > 2)
        return false;
    int32_t far[3];
    SlabFarCorner(face, far);
    for (int k = 0; k < 3; ++k)
        if (!(box.min[k] < far[k] && face.origin[k] < box.max[k]))
            return false;
    return true;
}

VoxelFaceRecord VoxelFaceRecord::ClipToBox(const VoxelBox& box, const VoxelFaceRecord& face)
{
    if (face.axis > 2)
        return face;
    VoxelFaceRecord r = face;
    const int axes[2] = {WidthAxis(face.axis), HeightAxis(face.axis)};
    const int32_t extents[2] = {face.width, face.height};
    int32_t clipped[2];
    for (int k = 0; k < 2; ++k)
    {
        const int a = axes[k];
        auto clamp = [&](int64_t v) {
            return int32_t(v < box.min[a] ? box.min[a] : (v > box.max[a] ? box.max[a] : v));
        };
        const int32_t lo = clamp(face.origin[a]);
        // The sum is formed in 64 bits so that it cannot wrap before the clamp.
        const int32_t hi = clamp(int64_t(face.origin[a]) + extents[k]);
        // A face wholly beyond the box clamps both ends to the same border and gets extent 0. In
        // [0, 16), origin 12 with width 8 becomes width 4, while origin 20 becomes origin 16,
        // width 0.
        r.origin[a] = lo;
        clipped[k] = hi - lo;
    }
    r.width = clipped[0];
    r.height = clipped[1];
    return r;
}

bool VoxelFaceRecord::Contains(const VoxelFaceRecord& a, const VoxelFaceRecord& b)
{
    if (a.axis > 2)
        return false;
    const int n = NormalAxis(a.axis), w = WidthAxis(a.axis), h = HeightAxis(a.axis);
    // Both upper bounds are inclusive: with a at 0 and width 4, an origin of 4 still counts. The
    // axis and extents of b are not compared.
    return b.origin[n] == a.origin[n] && b.origin[w] >= a.origin[w] && int64_t(b.origin[w]) <= int64_t(a.origin[w]) + a.width &&
           b.origin[h] >= a.origin[h] && int64_t(b.origin[h]) <= int64_t(a.origin[h]) + a.height;
}

VoxelBox VoxelFaceRecord::ToBox(const VoxelFaceRecord& face)
{
    if (face.axis > 2)
        return VoxelBox::Empty();
    // Min equals max on the normal axis, so IsEmpty is true for the result and Contains finds no
    // voxel in it.
    VoxelBox b{{face.origin[0], face.origin[1], face.origin[2]}, {face.origin[0], face.origin[1], face.origin[2]}};
    b.max[WidthAxis(face.axis)] += face.width;
    b.max[HeightAxis(face.axis)] += face.height;
    return b;
}

VoxelFaceRecord VoxelFaceRecord::PullInsideAtMax(const VoxelBox& box, const VoxelFaceRecord& face)
{
    if (face.axis > 2)
    {
        // The empty box's fields laid over the record, its last field replaced by axis 0.
        return VoxelFaceRecord{{VoxelBox::kEmptyMin, VoxelBox::kEmptyMin, VoxelBox::kEmptyMin}, VoxelBox::kEmptyMax,
                               VoxelBox::kEmptyMax, 0};
    }
    VoxelFaceRecord r = face;
    const int n = NormalAxis(face.axis);
    if (face.origin[n] == box.max[n])
        r.origin[n] -= 1;
    return r;
}
} // namespace Game::Terrain
