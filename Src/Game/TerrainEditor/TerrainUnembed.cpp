// Unembedding a sphere: the stored samples around it, weighted by nearness, give the centroids of
// its empty and solid sides and their spread; the spread's axes, flattest first and each turned
// from solid towards empty, are tried as directions to sweep the sphere back into the terrain from
// the maximum distance. The first sweep that stops short of the start tells how far to move.
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "Src/Game/TerrainEditor/TerrainGroundWalks.h"
#include "kestro/src/core/kestromath/fSymmetricEigen3.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// Runs pass(voxel, sample) over every stored sample of the region.
template <typename Pass>
void UnembedForEachStoredSample(const VoxelGridView& view, const VoxelBox& region, Pass& pass)
{
    class Consumer final : public VoxelRecordConsumer<VoxelLeafRef>
    {
    public:
        explicit Consumer(Pass& p) : m_pass(p) {}
        uint32_t Consume(const VoxelLeafRef* records, uint32_t count, uint32_t) override
        {
            for (uint32_t i = 0; i < count; ++i)
                m_pass(records[i]);
            return count;
        }

    private:
        Pass& m_pass;
    } consumer(pass);
    view.ForEachLeafInRegion(consumer, region);
}

float UnembedWeight(const VoxelLeafRef& leaf, const float c[3], float reach)
{
    const float dx = float(leaf.x) - c[0], dy = float(leaf.y) - c[1], dz = float(leaf.z) - c[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / reach;
    return 1.0f - (d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d));
}
} // namespace

UnembedResult TerrainGroundQueries::TryUnembed(const VoxelTerrainComponentManager& terrains, EntityID terrain,
                                               const fVector4& position, const fVector4& radius,
                                               const fVector4& maxDistance, fVector4& out)
{
    const GroundWalk::Terrain t = GroundWalk::Find(terrains, terrain);
    if (!t.grid)
        return NotEmbedded;
    const fVector3 centre(position.X(), position.Y(), position.Z(), 0.0f);
    int32_t coarse = 0;
    if (!t.grid->CoarseSphereTest(centre, radius.X(), coarse) || coarse < 0)
        return NotEmbedded;
    if (coarse > 0)
        return Failed_NoUnembed;

    const float size = t.grid->VoxelSize();
    const float c[3] = {position.X() / size, position.Y() / size, position.Z() / size};
    const float reach = maxDistance.X() / size;
    VoxelBox region;
    for (int k = 0; k < 3; ++k)
    {
        region.min[k] = GroundWalk::Floor(c[k] - (reach + 0.5f));
        region.max[k] = GroundWalk::Ceil(c[k] + (reach + 0.5f));
    }
    region = VoxelBox::Intersect(region, t.grid->Bounds());
    if (region.IsEmpty())
        return NotEmbedded;
    const VoxelReadView view(*t.grid, region);

    // First pass: weighted sums of the empty and the solid samples' positions.
    double emptySum[3] = {0, 0, 0}, solidSum[3] = {0, 0, 0}, emptyWeight = 0, solidWeight = 0;
    auto centroids = [&](const VoxelLeafRef& leaf) {
        const float w = UnembedWeight(leaf, c, reach);
        const double p[3] = {double(leaf.x), double(leaf.y), double(leaf.z)};
        double* sum = leaf.leaf->sample > 0 ? emptySum : solidSum;
        for (int k = 0; k < 3; ++k)
            sum[k] += double(w) * p[k];
        (leaf.leaf->sample > 0 ? emptyWeight : solidWeight) += double(w);
    };
    UnembedForEachStoredSample(view, region, centroids);
    if (!(emptyWeight > 0.1) || !(solidWeight > 0.1))
        return NotEmbedded;
    double mean[3], towardsEmpty[3];
    for (int k = 0; k < 3; ++k)
    {
        mean[k] = (emptySum[k] + solidSum[k]) / (emptyWeight + solidWeight);
        towardsEmpty[k] = emptySum[k] / emptyWeight - solidSum[k] / solidWeight;
    }

    // Second pass: the weighted covariance about the overall centroid.
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0, weight = 0;
    auto spread = [&](const VoxelLeafRef& leaf) {
        const double w = double(UnembedWeight(leaf, c, reach));
        const double dx = double(leaf.x) - mean[0], dy = double(leaf.y) - mean[1], dz = double(leaf.z) - mean[2];
        xx += w * dx * dx;
        xy += w * dx * dy;
        xz += w * dx * dz;
        yy += w * dy * dy;
        yz += w * dy * dz;
        zz += w * dz * dz;
        weight += w;
    };
    UnembedForEachStoredSample(view, region, spread);
    const fRotation covariance{fVector3(float(xx / weight), float(xy / weight), float(xz / weight), 0.0f),
                               fVector3(float(xy / weight), float(yy / weight), float(yz / weight), 0.0f),
                               fVector3(float(xz / weight), float(yz / weight), float(zz / weight), 0.0f)};
    const fRotation axes = fSymmetricEigen3(covariance);

    // Smallest spread first: across a flat surface that is the surface normal.
    const float distance = maxDistance.X();
    for (int column = 2; column >= 0; --column)
    {
        float a[3] = {axes.R[column], axes.U[column], axes.F[column]};
        const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (!(len > 0.0f) || !std::isfinite(len))
        {
            a[0] = 0.0f;
            a[1] = 0.0f;
            a[2] = 1.0f;
        }
        else
            for (float& v : a)
                v /= len;
        if (a[0] * towardsEmpty[0] + a[1] * towardsEmpty[1] + a[2] * towardsEmpty[2] < 0.0)
            for (float& v : a)
                v = -v;
        const fVector3 start(position.X() + distance * a[0], position.Y() + distance * a[1],
                             position.Z() + distance * a[2], 0.0f);
        const fVector3 back(-a[0], -a[1], -a[2], 0.0f);
        float contact = 0.0f;
        if (!VoxelTerrain::SphereSweep(contact, *t.grid, *t.regular, start, back, distance, radius.X()))
            return NotEmbedded;
        if (contact > GroundWalk::kEpsilon)
        {
            const float move = distance - contact;
            out = fVector4(a[0], a[1], a[2], move > GroundWalk::kEpsilon ? move : GroundWalk::kEpsilon);
            return FoundUnembed;
        }
    }
    return Failed_NoUnembed;
}
} // namespace Game::Terrain
