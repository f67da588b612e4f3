// Hull-against-hull overlap of our GJK against libccd's GJK test on the same random hull pairs.
// Both sides take the hull's support by a scan over its points; outcomes are compared after.
#include "common/PairedRatio.h"
#include "simulation/spatial/SpatialGjk.h"

#include <ccd/ccd.h>

#include <random>
#include <vector>

namespace
{
// libccd passes each shape to its callbacks as an untyped pointer, and this is what that pointer
// refers to. The hull is borrowed, so it must outlive the test.
struct CcdHull
{
    const fConvexHull* hull;
};

void CcdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out)
{
    // The cast holds because both objects given to ccdGJKIntersect are CcdHull.
    const fConvexHull& h = *static_cast<const CcdHull*>(obj)->hull;
    const fVector3 p = h.Support(fVector3(float(dir->v[0]), float(dir->v[1]), float(dir->v[2])));
    ccdVec3Set(out, p.X(), p.Y(), p.Z());
}

void CcdCentre(const void* obj, ccd_vec3_t* out)
{
    const fConvexHull& h = *static_cast<const CcdHull*>(obj)->hull;
    ccdVec3Set(out, h.centre.X(), h.centre.Y(), h.centre.Z());
}

fConvexHull RandomHull(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), c(-2.5f, 2.5f);
    // Centres lie within 2.5 of the origin and points within 1 of their centre on each axis. Hulls
    // whose centres are 3 apart on x therefore cannot meet, while nearer ones may, so the pairs
    // mix both outcomes.
    const fVector3 centre(c(rng), c(rng), c(rng));
    fVector3 pts[12];
    for (fVector3& p : pts)
        p = fVector3(centre.m + fVector3(u(rng), u(rng), u(rng)).m);
    fConvexHull h;
    h.SetPoints(pts, 12);
    return h;
}

KESTRO_BENCH_GROUP(HullOverlap)
{
    std::mt19937 rng(5);
    const int pairs = 20000;
    std::vector<fConvexHull> a, b;
    for (int i = 0; i < pairs; ++i)
    {
        a.push_back(RandomHull(rng));
        b.push_back(RandomHull(rng));
    }
    std::vector<uint8_t> ours(pairs), peer(pairs);
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = CcdSupport;
    ccd.support2 = CcdSupport;
    ccd.center1 = CcdCentre;
    ccd.center2 = CcdCentre;
    // CCD_INIT leaves the iteration count practically unbounded; this caps it. A pair still
    // undecided after 32 rounds is reported as not intersecting.
    ccd.max_iterations = 32;
    const bool ran = Bench::Pair(
        "hull-against-hull overlap of 20,000 pairs vs libccd ccdGJKIntersect", 1.5,
        [&] { return Bench::Time([&] {
            for (int i = 0; i < pairs; ++i)
                ours[i] = SpatialGjk::ConvexPairOverlap(SpatialGjk::HullSupport{a[i]}, SpatialGjk::HullSupport{b[i]}) !=
                          SpatialGjk::Separated;
        }); },
        [&] { return Bench::Time([&] {
            for (int i = 0; i < pairs; ++i)
            {
                const CcdHull ha{&a[i]}, hb{&b[i]};
                peer[i] = ccdGJKIntersect(&ha, &hb, &ccd) != 0;
            }
        }); });
    // Without a run both arrays still hold their initial zeros, and comparing them would prove
    // nothing.
    if (!ran)
        return;
    int differ = 0;
    for (int i = 0; i < pairs; ++i)
        differ += ours[i] != peer[i];
    // For 20,000 pairs this allows 20 differences, leaving room for hulls that barely touch, where
    // rounding decides.
    Bench::Check(differ <= pairs / 1000, "hull overlap: the tests agree on all but 0.1% of pairs");
}
} // namespace

