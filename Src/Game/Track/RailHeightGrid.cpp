// Rail height grids.
#include "Src/Game/Track/RailHeightGrid.h"

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackLocation.h"
#include "Src/Game/Track/TrackSections.h"

#include <cmath>

namespace Game::TrackLib
{
namespace
{
// Gives the origin when there is no rail or no curve. The result is in the curve's own space; the
// shown transform is applied later, in AddInstance.
fVector3 GridLocationPosition(const TrackLocation& l)
{
    return l.rail && l.rail->curve ? l.rail->curve->GetTransform(l.t).P : fVector3(0, 0, 0, 0);
}

class GridWalker final : public TrackLocationObject
{
};
} // namespace

// Each call adds one entry to both arrays, so points and spans match index for index. With no
// probe, or no hit within 1000 m, both heights are 0 and only the weight is kept.
void RailHeightGrid::AddInstance(const fTransform& shown, const fVector3& position, float weight, RailGroundProbe* ground)
{
    const fVector3 p = shown.TransformPoint(position);
    points.push_back(fVector4(p.X(), p.Y(), p.Z(), 1.0f));
    float h = 0.0f;
    if (ground && ground->RayDown(p, 1000.0f, h))
        spans.push_back(fVector4(p.Y() - h, weight, p.Y(), 1.0f));
    else
        spans.push_back(fVector4(0.0f, weight, 0.0f, 1.0f));
}

void RailHeightGrid::BuildAlongCurve(const fTransform& shown, const RailCurve& curve, RailGroundProbe* ground)
{
    Clear();
    const float length = curve.GetLength();
    // A rail of no usable length gets no grid.
    if (!std::isfinite(length) || !(length > 0.0f))
        return;
    // Rounding up keeps the gap along the curve at 4 m or less: a 10 m curve gives n = 3, so four
    // points about 3.33 m apart.
    const float n = std::ceil(length / kSpacing);
    if (n > float(kMaxSectionSamples))
        return;
    std::vector<fTransform> frames;
    // n + 1 points at k / n.
    RailCurve::SampleTransforms(frames, curve, n, false, false, IdentityRailFrame(), 0.0f);
    for (const fTransform& f : frames)
        AddInstance(shown, f.P, 1.0f, ground);
}

void RailHeightGrid::BuildAlongTrack(const fTransform& shown, const TrackLocation& location, float length, float reach,
                                     RailGroundProbe* ground)
{
    Clear();
    const float total = length + reach;
    if (!location.OnTrack() || !std::isfinite(total) || !(total >= 0.0f) || total > float(kMaxSectionSamples))
        return;
    GridWalker walker;
    CopyFrom(walker.Location(), location, false, false);
    points.reserve(size_t(2.0f * std::ceil(total)));
    fVector3 previous = GridLocationPosition(walker.Location());
    float walked = 0.0f;
    float nextMark = 0.0f;
    AddInstance(shown, previous, 1.0f, ground);
    nextMark = kSpacing;
    // Each step moves 1 m along the track; a dead end or a vertical run ends the walk at the latest
    // after this many steps.
    const uint32_t maxSteps = uint32_t(8.0f * std::ceil(total)) + 64u;
    for (uint32_t step = 0; step < maxSteps && walked < total; ++step)
    {
        walker.Move(1.0f);
        if (!walker.Location().OnTrack())
            break;
        const fVector3 now = GridLocationPosition(walker.Location());
        const float dx = now.X() - previous.X(), dz = now.Z() - previous.Z();
        const float d = std::sqrt(dx * dx + dz * dz);
        const float dy = now.Y() - previous.Y();
        // A purely vertical move has d = 0 but still counts as progress; it adds nothing to
        // walked, which measures horizontal distance only.
        if (d == 0.0f && dy == 0.0f)
            break;  // no progress: the end of the track
        // Places a point at each 4 m mark this step crosses: with walked = 3.5 and d = 1, the mark
        // at 4 gives f = 0.5.
        while (d > 0.0f && walked + d >= nextMark && nextMark <= total)
        {
            const float f = (nextMark - walked) / d;
            const fVector3 at(previous.X() + dx * f, previous.Y() + dy * f, previous.Z() + dz * f, 0.0f);
            // Past length the weight falls linearly: with length 8 and reach 8, mark 12 gets 0.5
            // and mark 16 gets 0. With reach 0 no mark passes length, so the division is not
            // reached.
            const float weight = nextMark <= length ? 1.0f : 1.0f - (nextMark - length) / reach;
            AddInstance(shown, at, weight, ground);
            nextMark += kSpacing;
        }
        // Advanced only after the marks are placed, because f is measured from the start of the
        // step.
        walked += d;
        previous = now;
    }
    walker.SetOffTrack();
}
} // namespace Game::TrackLib
