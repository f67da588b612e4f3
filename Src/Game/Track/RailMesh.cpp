// Rail render geometry: per-bone frames and the drawn parts' instance records.
#include "Src/Game/Track/RailMesh.h"

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackSections.h"
#include "Src/Game/Track/TrackSegment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Game::TrackLib
{
namespace
{
float RailLerp(float a, float b, float t) { return a + (b - a) * t; }

// The mix is not clamped, so a t outside 0 to 1 extrapolates; packing then limits each channel to
// a byte.
uint32_t RailLerpColour(const RailMeshColours& c, float t)
{
    const fVector4 mixed(RailLerp(c.colour[0].X(), c.colour[1].X(), t), RailLerp(c.colour[0].Y(), c.colour[1].Y(), t),
                         RailLerp(c.colour[0].Z(), c.colour[1].Z(), t), RailLerp(c.colour[0].W(), c.colour[1].W(), t));
    return RailMesh::PackColour(mixed);
}

// Truncates rather than rounds, so 0.5 gives 127. The range is tested before the cast, and a NaN
// fails both tests and becomes 0.
uint8_t RailChannel(float v)
{
    const float x = v * 255.0f;
    return x >= 255.0f ? 255 : x > 0.0f ? uint8_t(x) : 0;
}

// The two bones' entries; a part without an end bone ends on its start bone.
bool RailPartEntries(const RailMeshSet& set, const TrackMeshPart& part, const RailMeshElement*& a, const RailMeshElement*& b)
{
    // On failure a and b stay unset, so callers must return at once. On success they point into
    // set.elements and hold only until that vector is resized.
    if (part.startBone >= set.elements.size())
        return false;
    a = &set.elements[part.startBone];
    b = part.endBone < set.elements.size() ? &set.elements[part.endBone] : a;
    return true;
}
} // namespace

// W is the alpha in the top byte, then X, Y and Z as red, green and blue: (1, 0.5, 0, 1) packs to
// 0xFFFF7F00.
uint32_t RailMesh::PackColour(const fVector4& c)
{
    return uint32_t(RailChannel(c.W())) << 24 | uint32_t(RailChannel(c.X())) << 16 | uint32_t(RailChannel(c.Y())) << 8 | RailChannel(c.Z());
}

// The axes and the position become columns, so the translation lands in out[3], out[7] and
// out[11]; lane 3 is dropped.
void RailMeshSet::FrameMatrix(uint32_t i, float out[12]) const
{
    const fTransform& f = frames[i];
    const float m[12] = {f.R.X(), f.U.X(), f.F.X(), f.P.X(), f.R.Y(), f.U.Y(), f.F.Y(), f.P.Y(), f.R.Z(), f.U.Z(), f.F.Z(), f.P.Z()};
    std::memcpy(out, m, sizeof m);
}

// Works in two passes: the first samples the curve for the bones in use, the second builds records
// that index those frames. The order matters, because the records need each bone's firstFrame and
// frameCount.
void RailMesh::Build(RailMeshSet& out, const RailCurve& curve, const TrackMesh& mesh, const RailMeshColours& colours,
                     const fStringA& meshGroup, bool capNear, bool capFar)
{
    out.elements.clear();
    out.frames.clear();
    out.parts.clear();
    const uint32_t mask = mesh.PartMask(meshGroup, capNear ? 1u : 0u, capFar ? 1u : 0u);
    const std::vector<TrackMeshPart>& parts = mesh.Parts();
    uint32_t boneMask = 0;
    for (size_t p = 0; p < parts.size() && p < 32; ++p)
        if (mask & (1u << p))
        {
            // Bones 32 apart share a bit, so the mask may cause an unused bone to be sampled but
            // never leaves out a used one.
            boneMask |= 1u << (parts[p].startBone % 32);
            if (parts[p].endBone != TrackMeshPart::kNoBone)
                boneMask |= 1u << (parts[p].endBone % 32);
        }
    const std::vector<TrackMeshBone>& bones = mesh.Bones();
    // Elements are indexed by bone, so skipped bones keep their place with frameCount 0, which
    // later gives their parts no records.
    out.elements.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
    {
        if (!(boneMask & (1u << (i % 32))))
            continue;
        const TrackMeshBone& bone = bones[i];
        RailMeshElement& e = out.elements[i];
        const RailCurve* sampled = &curve;
        ArcLengthCurve path(curve, true);
        e.length = curve.GetLength();
        if ((bone.flags & 2) && std::isfinite(e.length))
        {
            // The count and the sampling both follow the path traced by the bone's own offset, so
            // frames are spaced evenly along that path instead of the centre line. The path object
            // must outlive the sampling call below, which reads it through sampled.
            e.length = path.Build(bone.frame.P);
            sampled = &path;
        }
        const float spacing = TrackKeptFloat(bone.kept[0]), factor = TrackKeptFloat(bone.kept[1]);
        // Makes the count a multiple of factor: length 10, spacing 1 and factor 4 give 4 *
        // ceil(2.5) = 12.
        e.count = factor * std::ceil(e.length / (spacing * factor));
        e.offset = (bone.flags & 1) ? 0.5f : 0.0f;
        e.firstFrame = uint32_t(out.frames.size());
        // Spacing 0, a factor of 0 or a non-finite length give no usable count: such a bone gets
        // no frames, as a rail of length 0 does, and its parts get nothing.
        if (!std::isfinite(e.count) || e.count < 1.0f || e.count > float(kMaxSectionSamples))
            continue;
        // A bone that is not centred gets one frame more than its count, so the number actually
        // appended is stored for later index limits.
        e.frameCount = RailCurve::SampleTransforms(out.frames, *sampled, e.count, (bone.flags & 1) != 0,
                                                   (bone.flags & 16) != 0, bone.frame, 0.0f);
    }
    for (size_t p = 0; p < parts.size() && p < 32; ++p)
    {
        if (!(mask & (1u << p)) || parts[p].kind == TrackMesh::kKindNoMesh || parts[p].kind == TrackMesh::kKindSupportProfile)
            continue;
        RailPartInstances instances;
        instances.part = uint32_t(p);
        instances.strip = parts[p].kind == 1;
        if (instances.strip)
            BuildStripElement(out, parts[p], colours, instances);
        else
            BuildRepeatedElement(out, parts[p], colours, instances);
        // The part is listed even when its builder returned early and left the records empty.
        out.parts.push_back(std::move(instances));
    }
}

void RailMesh::BuildRepeatedElement(const RailMeshSet& set, const TrackMeshPart& part, const RailMeshColours& colours,
                                    RailPartInstances& out)
{
    const RailMeshElement *a, *b;
    if (!RailPartEntries(set, part, a, b))
        return;
    // Frames are read from both bones at the same offsets: lay out by the shorter of the two.
    const uint32_t frames = std::min(a->frameCount, b->frameCount);
    // A nonzero frameCount also means the count was at least 1, so the divisions by a->count below
    // cannot meet zero.
    if (frames == 0)
        return;
    const TrackRepeatLayout layout = TrackMesh::RepeatLayout(part, int32_t(frames));
    if (layout.start < 0 || layout.count <= 0 || layout.step <= 0)
        return;
    const float k = TrackKeptFloat(part.kept);
    const float g = std::ceil(part.length * a->length * k / 16.0f);
    // Scales v so that it reaches g / k at the rail's end. With k = 1, part length 1, rail length
    // 40 and count 10, g = ceil(2.5) = 3 and l = 4.8, so o = 10 gives v = 3.
    const float l = g / (a->count * k / 16.0f);
    const bool textured = part.kind <= 2;
    out.records.resize(size_t(layout.count));
    for (int32_t i = 0; i < layout.count; ++i)
    {
        const int32_t at = layout.start + i * layout.step;
        // The offset puts a centred bone's record at the parameter its frame was sampled at: with
        // count 4, frame 0 gives c = 0.125.
        const float o = a->offset + float(at);
        const float c = o / a->count;
        RailInstanceRecord& r = out.records[size_t(i)];
        // Records alternate between the bones, even ones on the start bone and odd ones on the end
        // bone, each using the same offset within its own block.
        r.frame = uint64_t(((i & 1) == 0 ? a->firstFrame : b->firstFrame) + uint32_t(at));
        r.v = textured ? o * l / 16.0f : 0.0f;
        r.u = RailLerp(colours.ramp[0], colours.ramp[1], c);
        r.s = textured ? c : 0.0f;
        r.colour = RailLerpColour(colours, c);
    }
}

void RailMesh::BuildStripElement(const RailMeshSet& set, const TrackMeshPart& part, const RailMeshColours& colours,
                                 RailPartInstances& out)
{
    const RailMeshElement *a, *b;
    if (!RailPartEntries(set, part, a, b))
        return;
    const uint32_t n = std::min(a->frameCount, b->frameCount);
    // A quad spans two neighbouring frames. This also keeps the unsigned n - 1 below from wrapping
    // when n is 0.
    if (n < 2)
        return;
    const float k = TrackKeptFloat(part.kept);
    // Here the rounding comes before the division by 16: part length 1, rail length 40.5, k = 1
    // and count 10 give d = 41 / 10 = 4.1.
    const float d = std::ceil(part.length * a->length * k) / (a->count * k);
    out.records.resize(size_t(2 * (n - 1)));
    // Quad q runs from frame q - 1 of the start bone to frame q of the end bone: with n = 4 there
    // are six records, and q = 2 fills records 2 and 3.
    for (uint32_t q = 1; q < n; ++q)
    {
        const float g = float(q - 1);
        RailInstanceRecord& first = out.records[size_t(2 * (q - 1))];
        first.frame = a->firstFrame + q - 1;
        first.v = g * d / 16.0f;
        first.u = RailLerp(colours.ramp[0], colours.ramp[1], g / a->count);
        first.s = 0.0f;
        first.colour = RailLerpColour(colours, g / a->count);
        RailInstanceRecord& second = out.records[size_t(2 * (q - 1) + 1)];
        second.frame = b->firstFrame + q;
        // Equals the v of the next quad's first record, as do u and colour, so neighbouring quads
        // meet without a jump; only s restarts, going from 0 to 1 in each quad.
        second.v = float(q) * d / 16.0f;
        second.u = RailLerp(colours.ramp[0], colours.ramp[1], float(q) / a->count);
        second.s = 1.0f;
        second.colour = RailLerpColour(colours, float(q) / a->count);
    }
}
} // namespace Game::TrackLib
