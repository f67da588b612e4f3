// The editor overlay's objects, their primitives and the node's geometry and transforms.
#include "render/views/system/fRenderGrid.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/GridMessage.h"
#include "render/views/ThreadSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The tolerance used below for a column's least length, for two marks being level and for points
// lying in one plane.
constexpr float kOverlayEpsilon = 1.1920929e-7f;  // 2^-23

struct Vec4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

Vec4 V(const float* p) { return {p[0], p[1], p[2], p[3]}; }
Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
Vec4 Mul(const Vec4& a, const Vec4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
float Length4(const Vec4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w); }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Cross3(const Vec4& a, const Vec4& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f}; }
// Over x, y, z; a zero or non-finite length gives (0, 0, 0, 1).
Vec4 Normalise3(const Vec4& a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // The negated test also catches a NaN length, which a plain l <= 0 would let through to the
    // divisions. The w of 1 in the fallback is harmless to the cell steps in OverlayGrid::Build,
    // because they multiply it by a size whose w is 0.
    if (!(l > 0.0f) || !std::isfinite(l))
        return {0.0f, 0.0f, 0.0f, 1.0f};
    return {a.x / l, a.y / l, a.z / l, a.w / l};
}
Vec4 Lerp(const Vec4& a, const Vec4& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
void Put(const Vec4& v, float out[4]) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; }
Vec4 WithAlpha(Vec4 c, float scale)
{
    c.w *= scale;
    return c;
}

// One vertical line of an OverlayVerticalLines while it is being built. draw() fills marks with
// the foot, the spaced marks and the head, in that order, or leaves it empty for a column with no
// length. levelLines() then pairs the marks of two neighbours, so draw() must have run on both.
struct Column
{
    Vec4 foot, head;
    bool drawn;
    Vec4 point, line, horizontal, fill;
    std::vector<Vec4> marks;
};

// Message counts are signed. Without the clamp a count of -1 would become 4294967295 cells.
uint32_t Count(int32_t value) { return value > 0 ? uint32_t(value) : 0u; }
}  // namespace

// ---- Objects --------------------------------------------------------------------------------

void OverlayGrid::Build()
{
    float fillColour[4], lineColour[4], edgeColour[4], pointColour[4];
    node->ParameterValue(fRenderGrid::kFillColour, fillColour);
    node->ParameterValue(fRenderGrid::kLineColour, lineColour);
    node->ParameterValue(fRenderGrid::kEdgeColour, edgeColour);
    node->ParameterValue(fRenderGrid::kPointColour, pointColour);
    const Vec4 fill = V(fillColour), line = V(lineColour), edge = V(edgeColour), point = V(pointColour);
    const Vec4 size = {cellSize[0], cellSize[1], cellSize[2], 0.0f};

    // Half the extent on each axis: 4 cells of width 2 give ex = 4, so the grid runs from -4 to 4.
    const float ex = float(countX) * size.x * 0.5f, ez = float(countZ) * size.z * 0.5f;
    // The corners go round the footprint, so neighbours in the array share a side. The edge loop,
    // the corner ticks and the two triangles of the top plane rely on this order.
    const Vec4 b[4] = {{-ex, 0.0f, ez, 1.0f}, {-ex, 0.0f, -ez, 1.0f}, {ex, 0.0f, -ez, 1.0f}, {ex, 0.0f, ez, 1.0f}};
    Vec4 t[4];
    for (int k = 0; k < 4; ++k)
    {
        t[k] = Add(b[k], {0.0f, height, 0.0f, 0.0f});
        Put(b[k], base[k]);
        Put(t[k], top[k]);
    }
    float colours[4][4];
    for (auto& col : colours)
        Put(fill, col);
    node->AppendPlane(id, top, colours);
    float pc[4], lc[4], ec[4], clear[4];
    Put(point, pc), Put(line, lc), Put(edge, ec), Put(WithAlpha(line, 0.0f), clear);
    for (const float* p : top)
        node->AppendPoint(id, p, pc, 0.2f);

    auto segment = [&](const Vec4& from, const Vec4& to, const float* fromColour, const float* toColour, float thickness) {
        float a[4], z[4];
        Put(from, a), Put(to, z);
        return node->AppendLine(id, a, z, fromColour, toColour, thickness);
    };
    // Cell lines, stopped once the lines are full (the counts may be anything a message holds).
    const Vec4 stepX = Mul(Normalise3(Sub(t[3], t[0])), size);
    // Starts at 1 and stops before countX because the outer two lines are drawn as edges below: 4
    // cells need 3 inner lines. With a count of 0 or 1 the loop does not run.
    for (uint32_t k = 1; k < countX && !node->LinesFull(); ++k)
        segment(Add(t[0], Scale(stepX, float(k))), Add(t[1], Scale(stepX, float(k))), lc, lc, 0.01f);
    const Vec4 stepZ = Mul(Normalise3(Sub(t[0], t[1])), size);
    for (uint32_t k = 1; k < countZ && !node->LinesFull(); ++k)
        segment(Add(t[1], Scale(stepZ, float(k))), Add(t[2], Scale(stepZ, float(k))), lc, lc, 0.01f);
    // The mask closes the ring: after corner 3 comes (3 + 1) & 3 = 0.
    for (int k = 0; k < 4; ++k)
        segment(t[k], t[(k + 1) & 3], ec, ec, 0.05f);

    // A grid with no height is just its top. The negated test sends a NaN height out here too,
    // before it can reach the level count.
    if (!(height > 0.0f))
        return;
    // Levels only for a finite level height above 0; none coincides with the top.
    uint64_t levels = 0;
    if (std::isfinite(size.y) && size.y > 0.0f)
    {
        // The ratio is capped before the cast, since converting a float too large for uint64_t is
        // undefined. A height of 10 with levels of 4 gives 2 levels, at 4 and 8. With levels of
        // 2.5 the ratio is 4 and the remainder 0, so the last is dropped and 2.5, 5 and 7.5
        // remain.
        const float ratio = height / size.y;
        levels = ratio >= float(fRenderGrid::kMaxPrimitives) ? fRenderGrid::kMaxPrimitives : uint64_t(ratio);
        if (levels != 0 && std::fmod(height, size.y) == 0.0f)
            --levels;
    }
    // Ticks are a quarter of the side they lie on: a side of 4 cells of 2 is 8 long and gets ticks
    // of 2.
    const float qx = size.x * float(countX) * 0.25f, qz = size.z * float(countZ) * 0.25f;
    const Vec4 d01 = Scale(Normalise3(Sub(b[1], b[0])), qz), d12 = Scale(Normalise3(Sub(b[2], b[1])), qx);
    const Vec4 d23 = Scale(Normalise3(Sub(b[3], b[2])), qz), d30 = Scale(Normalise3(Sub(b[0], b[3])), qx);
    // Each level adds four points, so the point limit bounds this loop. Ticks past the line limit
    // are turned away by AppendLine.
    for (uint64_t j = 1; j <= levels && !node->PointsFull(); ++j)
    {
        Vec4 l[4];
        for (int k = 0; k < 4; ++k)
            l[k] = Add(b[k], {0.0f, float(j) * size.y, 0.0f, 0.0f});
        if (levelTicks)
        {
            // Each corner gets two ticks, one along each side that meets there, fading to zero
            // alpha at the far end. Subtracting the direction of the side that arrives at the
            // corner makes that tick point back along it.
            segment(l[0], Add(l[0], d01), lc, clear, 0.05f);
            segment(l[0], Sub(l[0], d30), lc, clear, 0.05f);
            segment(l[1], Add(l[1], d12), lc, clear, 0.05f);
            segment(l[1], Sub(l[1], d01), lc, clear, 0.05f);
            segment(l[2], Add(l[2], d23), lc, clear, 0.05f);
            segment(l[2], Sub(l[2], d12), lc, clear, 0.05f);
            segment(l[3], Add(l[3], d30), lc, clear, 0.05f);
            segment(l[3], Sub(l[3], d23), lc, clear, 0.05f);
        }
        for (const Vec4& p : l)
        {
            float at[4];
            Put(p, at);
            node->AppendPoint(id, at, pc, 0.2f);
        }
    }
    for (int k = 0; k < 4; ++k)
        segment(b[k], t[k], lc, lc, 0.05f);
    for (const float* p : base)
        node->AppendPoint(id, p, pc, 0.2f);
}

// Builds the columns first, then works through neighbouring pairs: the fill between them, both
// columns, and last the level lines, which need the marks that drawing has just made.
void OverlayVerticalLines::Build()
{
    float pc[4], lc[4], hc[4], fc[4];
    node->ParameterValue(fRenderGrid::kPointColour, pc);
    node->ParameterValue(fRenderGrid::kLineColour, lc);
    node->ParameterValue(fRenderGrid::kHorizontalLineColour, hc);
    node->ParameterValue(fRenderGrid::kFillColour, fc);
    // A zero, negative or non-finite spacing leaves a column with just its foot and head as marks,
    // and keeps it away from the fmod and the division below.
    const bool spaced = std::isfinite(spacing) && spacing > 0.0f;

    auto line = [this](const Vec4& a, const Vec4& b, const Vec4& ca, const Vec4& cb) {
        float p[4], q[4], x[4], y[4];
        Put(a, p), Put(b, q), Put(ca, x), Put(cb, y);
        node->AppendLine(id, p, q, x, y, 0.05f);
    };
    auto point = [this](const Vec4& at, const Vec4& colour) {
        float p[4], c[4];
        Put(at, p), Put(colour, c);
        node->AppendPoint(id, p, c, 0.2f);
    };
    auto draw = [&](Column& col) {
        // An inner column comes through here twice, as the second of one pair and the first of the
        // next. Without the clear its marks would pile up and levelLines would pair them wrongly.
        col.marks.clear();
        const float whole = Length4(Sub(col.head, col.foot));
        // Also true for a NaN length. The marks stay empty, which makes the caller skip the level
        // lines for this pair.
        if (!(whole >= kOverlayEpsilon))
            return;
        col.marks.push_back(col.foot);
        if (spaced)
        {
            // Moves from the foot up to a multiple of the spacing, so that marks of different
            // columns fall on shared heights: a foot at 1.5 with spacing 1 leaves 0.5 over, and e
            // starts at 2.
            const float r = std::fmod(col.foot.y, spacing);
            Vec4 e = col.foot;
            if (r != 0.0f)
                e.y = col.foot.y + (spacing - r);
            const float g = Length4(Sub(col.head, e));
            // u drops the last spaced mark when it lies within 0.3 of the head, and v drops the
            // first when it lies within 0.3 of the foot, so that no two points crowd each other.
            // With foot 1.5, head 5.2 and spacing 1, e is 2 and g is 3.2. The remainder 0.2 sets
            // u, while the gap of 0.5 at the foot leaves v at 0.
            const uint64_t u = std::fmod(g, spacing) < 0.3f ? 1 : 0;
            const uint64_t v = whole - g < 0.3f ? 1 : 0;
            const float steps = std::floor(g / spacing);
            // A column keeps within the points a kind holds.
            const uint64_t n = steps >= 1.0f ? (steps >= float(fRenderGrid::kMaxPrimitives) ? fRenderGrid::kMaxPrimitives
                                                                                            : uint64_t(steps) + 1)
                                             : 0;
            // Guards the unsigned subtraction in the loop, which would wrap if both ends were
            // dropped and n were 0 or 1. In the example n is 4, for 2, 3, 4 and 5; one is dropped,
            // and the marks become 1.5, 2, 3, 4 and 5.2.
            if (u + v < n)
                for (uint64_t k = 0; k < n - u - v; ++k)
                    col.marks.push_back(Add(e, {0.0f, float(v + k) * spacing, 0.0f, 0.0f}));
        }
        col.marks.push_back(col.head);
        // An undrawn column has its marks by now, so level lines can still run to it from its
        // neighbours.
        if (!col.drawn)
            return;
        line(col.foot, col.head, col.line, col.line);
        for (const Vec4& m : col.marks)
        {
            if (node->PointsFull())
                break;
            point(m, col.point);
        }
    };
    // Fills the area between two columns with up to two planes. The lower one fades in from zero
    // alpha at the feet over a quarter of the spacing, and the upper one carries the alpha reached
    // there on to the heads.
    auto fillBetween = [&](const Column& a, const Column& b) {
        const float q = spacing * 0.25f;
        const float ha = std::fabs(a.head.y - a.foot.y), hb = std::fabs(b.head.y - b.foot.y);
        const float ma = std::min(q, ha), mb = std::min(q, hb);
        // A column shorter than the fade band stops part of the way: with spacing 4 the band is 1,
        // so a column 0.5 tall reaches half the fill's alpha. When the spacing is 0 there is no
        // band, and the division is replaced by full alpha.
        const float fa = q > 0.0f ? ma / q : 1.0f, fb = q > 0.0f ? mb / q : 1.0f;
        const Vec4 ra = Add(a.foot, {0.0f, ma, 0.0f, 0.0f}), rb = Add(b.foot, {0.0f, mb, 0.0f, 0.0f});
        float corners[4][4], colours[4][4];
        Put(a.foot, corners[0]), Put(ra, corners[1]), Put(rb, corners[2]), Put(b.foot, corners[3]);
        Put(WithAlpha(a.fill, 0.0f), colours[0]), Put(WithAlpha(a.fill, fa), colours[1]);
        Put(WithAlpha(b.fill, fb), colours[2]), Put(WithAlpha(b.fill, 0.0f), colours[3]);
        node->AppendPlane(id, corners, colours);
        // When both columns end inside the band, the lower plane has already reached the heads and
        // a second one would have no area.
        if (ma < ha || mb < hb)
        {
            Put(ra, corners[0]), Put(a.head, corners[1]), Put(b.head, corners[2]), Put(rb, corners[3]);
            Put(WithAlpha(a.fill, fa), colours[0]), Put(WithAlpha(a.fill, fa), colours[1]);
            Put(WithAlpha(b.fill, fb), colours[2]), Put(WithAlpha(b.fill, fb), colours[3]);
            node->AppendPlane(id, corners, colours);
        }
    };
    // Joins the marks of two columns with horizontal lines. Marks at one height get a line right
    // across; where the heights differ, the line from the higher mark stops where it meets the
    // slope down to the lower one. Both columns need at least two marks, since index 1 is read on
    // each; the caller checks this.
    auto levelLines = [&](const Column& x, const Column& y) {
        const std::vector<Vec4>& P = x.marks;
        const std::vector<Vec4>& C = y.marks;
        const size_t a = P.size(), c = C.size();
        size_t b = 1, c0 = 1;
        // Finds where the columns begin to overlap, leaving out the feet. With marks 0, 1, 2, 3, 4
        // against 2.5, 3, 4, b climbs to 3, the mark at height 3, and c0 stays at 1, also at
        // height 3. The next round then pairs 4 with 4.
        if (a >= 3)
            while (b < a - 1 && P[b + 1].y <= C[1].y)
                ++b;
        if (c >= 3)
            while (c0 < c - 1 && C[c0 + 1].y <= P[1].y)
                ++c0;
        // Enough rounds to use up the longer remainder.
        const size_t rounds = std::max(a - b, c - c0);
        for (size_t k = 0; k < rounds && !node->LinesFull(); ++k)
        {
            // The shorter column repeats its head once it runs out, so the other's remaining marks
            // are still tried against it.
            const size_t pi = std::min(a - 1, b + k), qi = std::min(c - 1, c0 + k);
            const Vec4 p = P[pi], q = C[qi];
            if (std::fabs(q.y - p.y) < kOverlayEpsilon)
            {
                line(p, q, x.horizontal, y.horizontal);
                continue;
            }
            // Two heads at different heights get no line; the sloping top of the fill already
            // joins them.
            if (pi == a - 1 && qi == c - 1)
                continue;
            // From here on A is the higher mark and B the lower, with X and Y the columns they
            // belong to, whichever way round the pair came in.
            const bool pHigher = p.y > q.y;
            const Vec4 A = pHigher ? p : q, B = pHigher ? q : p;
            const Column& X = pHigher ? x : y;
            const Column& Y = pHigher ? y : x;
            // The level direction from A to a point straight above B, so A + H * t moves across at
            // A's height.
            const Vec4 H = {B.x - A.x, 0.0f, B.z - A.z, B.w - A.w};
            const Vec4 raised = Add(A, {0.0f, spacing * 0.5f, 0.0f, 0.0f});
            // M lies half a spacing above A but not above the head. Columns are vertical, so x and
            // z are the same on both sides and the minimum matters just for y. When A is itself
            // the head, M equals A.
            const Vec4 M = {std::min(raised.x, X.head.x), std::min(raised.y, X.head.y), std::min(raised.z, X.head.z),
                            std::min(raised.w, X.head.w)};
            const Vec4 hb = Cross3(H, Sub(B, M));
            // The crossing formula holds only when A, H, M and B lie in one plane, so any other
            // layout is skipped.
            if (std::fabs(Dot3(hb, Sub(M, A))) >= kOverlayEpsilon)
                continue;
            // The fraction of H at which the level line from A meets the line from M to B. Take A
            // at (0, 2), B at (4, 1) and M at (0, 2.5), as x and y: the cross products give -2 and
            // -6, so t = 12 / 36 = 1/3, and the line ends at x = 1.33, y = 2.
            const float t = Dot3(Cross3(Sub(M, A), Sub(B, M)), hb) / Dot3(hb, hb);
            // Written as a negated range so that NaN is rejected as well. It arises as 0 / 0 when
            // the two columns stand at the same x and z.
            if (!(t >= 0.0f && t <= 1.0f))
                continue;
            const Vec4 at = Add(A, Scale(H, t));
            // A crossing gets its own point only when it is more than 0.3 from both marks.
            if (Length4(Sub(A, at)) > 0.3f && Length4(Sub(B, at)) > 0.3f)
                point(at, Lerp(X.line, Y.line, t));
            // When A is the head, t is 0 and the line would have no length.
            if (Length4(Sub(at, A)) != 0.0f)
                line(A, at, X.horizontal, Lerp(X.horizontal, Y.horizontal, t));
        }
    };

    std::vector<Column> columns(count);
    for (uint64_t i = 0; i < count; ++i)
    {
        Column& col = columns[i];
        // Four floats for each column in both arrays. From positions come x, the head's height, z
        // and a drawn flag; from values come the foot's height and a factor for the alpha of all
        // the column's colours.
        const float* p = positions.data() + 4 * i;
        const float* v = values.data() + 4 * i;
        col.head = {p[0], p[1], p[2], 1.0f};
        col.foot = {p[0], v[0], p[2], 1.0f};
        col.drawn = p[3] != 0.0f;
        col.point = WithAlpha(V(pc), v[1]);
        col.line = WithAlpha(V(lc), v[1]);
        col.horizontal = WithAlpha(V(hc), v[1]);
        col.fill = WithAlpha(V(fc), v[1]);
    }
    // A lone column has no neighbour, so there is nothing to fill or join. With a count of 0 the
    // loop below does not run either.
    if (count == 1)
    {
        draw(columns[0]);
        return;
    }
    for (uint64_t i = 1; i < count; ++i)
    {
        fillBetween(columns[i - 1], columns[i]);
        draw(columns[i - 1]);
        draw(columns[i]);
        // Fewer than two marks means the column had no length, and levelLines would read past the
        // end of its marks.
        if (columns[i - 1].marks.size() > 1 && columns[i].marks.size() > 1)
            levelLines(columns[i - 1], columns[i]);
    }
}

// ---- The node -------------------------------------------------------------------------------

fRenderGrid::fRenderGrid() : fRenderParameterObject(kParameterCount) { fRenderGrid::RegisterParameters(); }

fRenderGrid::~fRenderGrid()
{
    // This lets go of the effect and the input layouts but leaves the buffers, which are released
    // one by one below.
    SetDevice(nullptr);
    for (KindBuffers& k : m_gpu)
    {
        if (k.vertices)
            k.vertices->Release();
        if (k.indices)
            k.indices->Release();
    }
    if (m_transformBuffer)
        m_transformBuffer->Release();
}

// Adds the parameters and ties each to the slot that ParameterValue looks up. A parameter that
// AddParameter refuses gets no slot here.
void fRenderGrid::RegisterParameters()
{
    struct Colour
    {
        const char* name;
        fRenderParameterVec4 value;
    };
    // The entries must stand in the order of the Parameter enum, because the loop uses i both as
    // table index and as slot. A new colour needs its place in both.
    const Colour colours[] = {
        {"View.Grid.FillColour", {0.01f, 0.5f, 0.83f, 0.175f}}, {"View.Grid.LineColour", {1.0f, 1.0f, 1.0f, 0.45f}},
        {"View.Grid.HorizontalLineColour", {1.0f, 1.0f, 1.0f, 0.15f}}, {"View.Grid.EdgeColour", {0.01f, 0.5f, 0.83f, 1.0f}},
        {"View.Grid.PointColour", {1.0f, 1.0f, 1.0f, 1.0f}},     {"View.Grid.OcclusionTint", {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (uint32_t i = 0; i < kOcclusionFalloff; ++i)
        if (auto* p = new fRenderParameterVector4(colours[i].name, colours[i].value, {0.0f, 0.0f, 0.0f, 0.0f},
                                                  {1.0f, 1.0f, 1.0f, 1.0f}, true))
            if (AddParameter(p))
                SetSlot(i, p->GetName());
    if (auto* p = new fRenderParameterFloat("View.Grid.OcclusionFalloff", 1.0f, 0.0f, 4.0f, true))
        if (AddParameter(p))
            SetSlot(kOcclusionFalloff, p->GetName());
}

void fRenderGrid::DumpParameters()
{
    std::vector<OverlayTweakEntry> entries;
    CollectTweakEntries(&entries);
}

// Lists a colour as four entries, one for each component, and the falloff as one. The component
// number goes into the key from bit 16 up: alpha of a slot with id 0x0012 gets the key 0x30012.
void fRenderGrid::CollectTweakEntries(std::vector<OverlayTweakEntry>* entries) const
{
    static const char* const kComponents[4] = {"X", "Y", "Z", "W"};
    static const char* const kEditorFields[4] = {"editorfield=Red", "editorfield=Green", "editorfield=Blue",
                                                 "editorfield=Alpha"};
    for (uint32_t i = 0; i < GetSlotCount(); ++i)
    {
        const fRenderParameter* p = FindParameter(i);
        if (!p)
            continue;
        const uint32_t key = GetSlot(i).Id();
        if (dynamic_cast<const fRenderParameterVector4*>(p))
            for (uint32_t c = 0; c < 4; ++c)
                entries->push_back({kComponents[c], kEditorFields[c], key | (c << 16)});
        else
            entries->push_back({"OcclusionFalloff", "", key});
    }
}

void fRenderGrid::ParameterValue(Parameter which, float out[4]) const
{
    // Cleared first, so a missing parameter reads as transparent black and a float parameter fills
    // out[0] and leaves the rest at 0.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const fRenderParameter* p = FindParameter(uint32_t(which));
    if (const auto* v = dynamic_cast<const fRenderParameterVector4*>(p))
    {
        const fRenderParameterVec4& c = v->GetValue();
        out[0] = c.x, out[1] = c.y, out[2] = c.z, out[3] = c.w;
    }
    else if (const auto* f = dynamic_cast<const fRenderParameterFloat*>(p))
        out[0] = f->GetValue();
}

OverlayObject* fRenderGrid::Find(uint32_t id)
{
    const auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : m_objects[it->second].get();
}

// The cast only shares the lookup; Find changes nothing in the node.
const OverlayObject* fRenderGrid::FindObject(uint32_t id) const { return const_cast<fRenderGrid*>(this)->Find(id); }

// An object's place in m_objects is also its place in m_transforms and its matrix in the transform
// buffer. The vertices carry this number as their transformId, so it must be looked up anew
// whenever objects shift.
int64_t fRenderGrid::TransformIndex(uint32_t id) const
{
    const auto it = m_index.find(id);
    return it == m_index.end() ? -1 : int64_t(it->second);
}

void fRenderGrid::AddObject(std::unique_ptr<OverlayObject> object)
{
    // A create command for an id already held replaces nothing: the first object keeps the id.
    if (!object || m_index.count(object->id))
        return;
    // The index is the size before the push, so the map, the transforms and the objects must be
    // extended together.
    m_index[object->id] = uint32_t(m_objects.size());
    m_transforms.push_back(object->transform);
    m_objects.push_back(std::move(object));
}

void fRenderGrid::CreateGrid(uint32_t id, const OverlayTransform& t, const float cellSize[4], float height,
                             uint32_t countZ, uint32_t countX, uint8_t levelTicks)
{
    auto grid = std::make_unique<OverlayGrid>(this, id, t);
    std::memcpy(grid->cellSize, cellSize, sizeof(grid->cellSize));
    grid->height = height;
    grid->countZ = countZ;
    grid->countX = countX;
    grid->levelTicks = levelTicks;
    AddObject(std::move(grid));
}

void fRenderGrid::UpdateGrid(uint32_t id, const OverlayTransform& t, const float cellSize[4], float height,
                             uint32_t countZ, uint32_t countX, uint8_t levelTicks)
{
    // The cast gives null both for an unknown id and for an id that belongs to vertical lines, so
    // a mismatched update changes nothing.
    auto* grid = dynamic_cast<OverlayGrid*>(Find(id));
    if (!grid)
        return;
    // The comparison has to come before the new values are stored. The flag is raised but not
    // lowered here, so a change still waiting for its rebuild is not lost when an identical update
    // follows.
    bool changed = std::memcmp(grid->transform.orientation, t.orientation, sizeof(t.orientation)) != 0;
    for (int k = 0; k < 3; ++k)
        changed = changed || grid->transform.position[k] != t.position[k] || grid->cellSize[k] != cellSize[k];
    // Written as a negated equality, which makes a NaN height count as a change.
    changed = changed || !(grid->height == height) || grid->countZ != countZ || grid->countX != countX ||
              grid->levelTicks != levelTicks;
    if (changed)
        grid->dirty = 1;
    grid->transform = t;
    std::memcpy(grid->cellSize, cellSize, sizeof(grid->cellSize));
    grid->height = height;
    grid->countZ = countZ;
    grid->countX = countX;
    grid->levelTicks = levelTicks;
}

void fRenderGrid::CreateVerticalLines(uint32_t id, const OverlayTransform& t, float spacing, const float* positions,
                                      const float* values, uint64_t count)
{
    auto lines = std::make_unique<OverlayVerticalLines>(this, id, t);
    lines->spacing = spacing;
    // If either array is null the count is 0, which makes both assigned ranges empty. Build walks
    // the arrays by this count, so it must agree with their length of 4 floats for each column.
    lines->count = positions && values ? count : 0;
    lines->positions.assign(positions, positions + 4 * lines->count);
    lines->values.assign(values, values + 4 * lines->count);
    AddObject(std::move(lines));
}

// Unlike UpdateGrid, this compares nothing: each update that finds its object leads to a rebuild.
void fRenderGrid::UpdateVerticalLines(uint32_t id, const OverlayTransform& t, float spacing, const float* positions,
                                      const float* values, uint64_t count)
{
    auto* lines = dynamic_cast<OverlayVerticalLines*>(Find(id));
    if (!lines)
        return;
    lines->transform = t;
    lines->spacing = spacing;
    lines->count = positions && values ? count : 0;
    lines->positions.assign(positions, positions + 4 * lines->count);
    lines->values.assign(values, values + 4 * lines->count);
    lines->dirty = 1;
}

void fRenderGrid::RemoveObject(uint32_t id)
{
    const auto it = m_index.find(id);
    if (it == m_index.end())
        return;
    // Copied out before the erase, which makes the iterator invalid.
    const uint32_t at = it->second;
    m_index.erase(it);
    m_objects.erase(m_objects.begin() + at);
    m_transforms.erase(m_transforms.begin() + at);
    // Closes the gap in the map: after removing place 1 of 4, the objects at 2 and 3 are found at
    // 1 and 2.
    for (auto& [key, index] : m_index)
        if (index > at)
            --index;
    // The removed object can no longer carry a dirty flag, and the vertices still hold its
    // primitives and the old transform indices, so the rebuild is asked for here.
    m_removalPending = true;
}

// Turns one message into a create, update or remove. A start must come before its updates, as an
// update for an id that is not held is dropped; a second start for a held id is dropped as well,
// and so are unknown commands.
void fRenderGrid::Apply(const GridMessage& m)
{
    OverlayTransform t;
    std::memcpy(t.orientation, m.rotation, sizeof(t.orientation));
    std::memcpy(t.position, m.position, sizeof(m.position));
    const float cell[4] = {m.cellSize[0], m.cellSize[1], m.cellSize[2], 0.0f};
    const uint32_t id = uint32_t(m.drawingID);
    switch (m.command)
    {
    case kGridCommand_StartGrid:
        CreateGrid(id, t, cell, m.height, Count(m.cellsZ), Count(m.cellsX), m.flag);
        break;
    case kGridCommand_UpdateGrid:
        UpdateGrid(id, t, cell, m.height, Count(m.cellsZ), Count(m.cellsX), m.flag);
        break;
    case kGridCommand_StartLine:
        // The line commands use message fields under other names: lineThickness is the spacing,
        // lineRotation the positions and lineVectors the values.
        CreateVerticalLines(id, t, m.lineThickness, m.lineRotation, m.lineVectors, m.lineCount);
        break;
    case kGridCommand_UpdateLine:
        UpdateVerticalLines(id, t, m.lineThickness, m.lineRotation, m.lineVectors, m.lineCount);
        break;
    case kGridCommand_Stop:
        RemoveObject(id);
        break;
    default:
        break;
    }
}

// Like its two siblings, refuses a primitive whose object is not held or whose kind is full, and
// counts the refusal in m_refused. The transform index is fixed at this moment and stays valid
// until objects are removed.
bool fRenderGrid::AppendPlane(uint32_t id, const float corners[4][4], const float colours[4][4])
{
    const int64_t index = TransformIndex(id);
    if (index < 0 || m_planes.size() >= kMaxPrimitives)
        return ++m_refused, false;
    OverlayPlane p;
    p.transformIndex = uint32_t(index);
    std::memcpy(p.corners, corners, sizeof(p.corners));
    std::memcpy(p.colours, colours, sizeof(p.colours));
    m_planes.push_back(p);
    return true;
}

bool fRenderGrid::AppendLine(uint32_t id, const float start[4], const float end[4], const float startColour[4],
                             const float endColour[4], float thickness)
{
    const int64_t index = TransformIndex(id);
    if (index < 0 || LinesFull())
        return ++m_refused, false;
    OverlayLine l;
    l.transformIndex = uint32_t(index);
    std::memcpy(l.start, start, sizeof(l.start));
    std::memcpy(l.end, end, sizeof(l.end));
    std::memcpy(l.startColour, startColour, sizeof(l.startColour));
    std::memcpy(l.endColour, endColour, sizeof(l.endColour));
    l.thickness = thickness;
    m_lines.push_back(l);
    return true;
}

bool fRenderGrid::AppendPoint(uint32_t id, const float position[4], const float colour[4], float size)
{
    const int64_t index = TransformIndex(id);
    if (index < 0 || PointsFull())
        return ++m_refused, false;
    OverlayPoint p;
    p.transformIndex = uint32_t(index);
    std::memcpy(p.position, position, sizeof(p.position));
    std::memcpy(p.colour, colour, sizeof(p.colour));
    p.size = size;
    m_points.push_back(p);
    return true;
}

void fRenderGrid::OnBeginRender() { UpdateIfDirty(); }

// One changed object is enough to rebuild everything, since all objects share the same vertex
// lists. OnBeginRender runs this, so the lists are settled before Execute uploads them.
void fRenderGrid::UpdateIfDirty()
{
    bool dirty = m_removalPending;
    // The walk does not stop at the first dirty object, because each flag has to be lowered; one
    // left set would cause another rebuild next time.
    for (const auto& o : m_objects)
    {
        dirty = dirty || o->dirty;
        o->dirty = 0;
    }
    if (dirty)
        RebuildGeometry();
    m_removalPending = false;
}

// Two triangles for each quad, 0-1-2 and 0-2-3, offset by four vertices: the second quad gets 4,
// 5, 6, 4, 6, 7. The indices are 16 bits wide, so kMaxPrimitives must not exceed 16384, whose last
// vertex is 65535.
void fRenderGrid::Indices(uint32_t primitives, std::vector<uint16_t>& out)
{
    out.clear();
    out.reserve(size_t(primitives) * 6);
    for (uint32_t i = 0; i < primitives && i < kMaxPrimitives; ++i)
    {
        const uint16_t b = uint16_t(4 * i);
        for (uint16_t k : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(0), uint16_t(2), uint16_t(3)})
            out.push_back(uint16_t(b + k));
    }
}

// Lets each object append its primitives again, then expands each primitive into four vertices in
// the order that Indices expects. The primitive lists are emptied first because Build only
// appends.
void fRenderGrid::RebuildGeometry()
{
    m_planes.clear();
    m_lines.clear();
    m_points.clear();
    for (const auto& o : m_objects)
        o->Build();
    m_planeVertices.clear();
    for (const OverlayPlane& p : m_planes)
        for (int k = 0; k < 4; ++k)
        {
            OverlayPlaneVertex v;
            std::memcpy(v.position, p.corners[k], sizeof(v.position));
            std::memcpy(v.colour, p.colours[k], sizeof(v.colour));
            v.transformId = p.transformIndex;
            m_planeVertices.push_back(v);
        }
    m_lineVertices.clear();
    for (const OverlayLine& l : m_lines)
    {
        const Vec4 d4 = Sub(V(l.end), V(l.start));
        const float length = std::sqrt(d4.x * d4.x + d4.y * d4.y + d4.z * d4.z);
        // The line's unit direction. One with no length gets +z instead of a division by zero.
        const float d[3] = {length > 0.0f ? d4.x / length : 0.0f, length > 0.0f ? d4.y / length : 0.0f,
                            length > 0.0f ? d4.z / length : 1.0f};
        // Round the quad: start, end, end, start, with the side going -1, -1, 1, 1. The two
        // vertices at each end share a position and colour and differ only in that sign, so the
        // quad has no width until the sign and the thickness are applied.
        const float* at[4] = {l.start, l.end, l.end, l.start};
        const float* colour[4] = {l.startColour, l.endColour, l.endColour, l.startColour};
        const float side[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
        {
            OverlayLineVertex v;
            std::memcpy(v.position, at[k], sizeof(v.position));
            std::memcpy(v.normal, d, sizeof(v.normal));
            v.direction = side[k];
            std::memcpy(v.colour, colour[k], sizeof(v.colour));
            v.thickness = l.thickness;
            v.transformId = l.transformIndex;
            m_lineVertices.push_back(v);
        }
    }
    m_pointVertices.clear();
    // All four vertices of a point sit at its centre; the texcoord tells which corner each one is.
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    for (const OverlayPoint& p : m_points)
        for (const auto& c : corners)
        {
            OverlayPointVertex v;
            std::memcpy(v.position, p.position, sizeof(v.position));
            std::memcpy(v.colour, p.colour, sizeof(v.colour));
            v.texcoord[0] = c[0], v.texcoord[1] = c[1];
            v.size = p.size;
            v.transformId = p.transformIndex;
            m_pointVertices.push_back(v);
        }
    ++m_rebuilds;
    m_geometryChanged = true;
    // Relaxed stores keep each count whole but do not order them, so another thread may read a mix
    // of old and new counts.
    publishedObjects.store(uint32_t(m_objects.size()), std::memory_order_relaxed);
    publishedPrimitives[0].store(uint32_t(m_planes.size()), std::memory_order_relaxed);
    publishedPrimitives[1].store(uint32_t(m_lines.size()), std::memory_order_relaxed);
    publishedPrimitives[2].store(uint32_t(m_points.size()), std::memory_order_relaxed);
}

void fRenderGrid::Execute(fRenderContext* context)
{
    // The shipped park opens no editor: without objects there is nothing to upload or draw.
    if (m_objects.empty())
        return;
    // The transforms as the objects hold them, as transposed matrices of rows R, U, F and P.
    m_rows.resize(m_objects.size() * 16);
    for (size_t i = 0; i < m_objects.size(); ++i)
    {
        // Taken afresh on each run, so a moved object shows its new place without new vertices.
        m_transforms[i] = m_objects[i]->transform;
        const float* q = m_transforms[i].orientation;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        // The images of the x, y and z axes under the quaternion, which must be of unit length, as
        // it is not normalised here. For a quarter turn about y, (0, 0.7071, 0, 0.7071), r becomes
        // (0, 0, -1) and f becomes (1, 0, 0).
        const float r[3] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
        const float u[3] = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
        const float f[3] = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
        float* row = m_rows.data() + i * 16;
        for (int k = 0; k < 3; ++k)
        {
            // The axes are written as columns, with the position in the fourth, which is the
            // transposed layout. An identity quaternion leaves the identity with the position at
            // the end of the first three rows.
            row[4 * k + 0] = r[k], row[4 * k + 1] = u[k], row[4 * k + 2] = f[k];
            row[4 * k + 3] = m_transforms[i].position[k];
        }
        row[12] = 0.0f, row[13] = 0.0f, row[14] = 0.0f, row[15] = 1.0f;
    }
    if (m_device)
        UploadBuffers();
    fRenderView* view = context ? context->View() : nullptr;
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!view || !dc || !m_effect)
        return;
    // The context holds the world-to-clip matrix transposed; the block takes the row-vector
    // matrices as they lie.
    Frame frame;
    const fRenderMatrix viewProjection = context->ViewProjectionT().Transposed();
    std::memcpy(frame.viewProjection, &viewProjection.m[0][0], sizeof(frame.viewProjection));
    frCamera& camera = view->camera;
    const fMatrix44& viewMatrix = *camera.GetViewMatrix();
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            frame.view[4 * r + c] = viewMatrix.row[r].f[c];
    std::memcpy(frame.cameraPosition, context->CameraPosition(), sizeof(frame.cameraPosition));
    for (uint32_t c = 0; c < 3; ++c)
        frame.cameraForward[c] = camera.Transform.row[2].f[c];
    uint32_t width = 0, height = 0;
    view->TargetSize(&width, &height);
    // A target of size 0 gives a texel size of 0 rather than an infinite one.
    frame.texelSize[0] = width ? 1.0f / float(width) : 0.0f;
    frame.texelSize[1] = height ? 1.0f / float(height) : 0.0f;
    if (m_depthPool && m_depthPool->HasTarget(m_depthName))
        frame.linearDepth = m_depthPool->GetHandle(m_depthName).GetTexture();
    m_executedDraws += Draw(dc, frame);
}

namespace
{
// A CPU-writable buffer of `count` elements holding `data`; null when creation or the lock fails.
f3dBuffer* GridBuffer(f3dDevice* device, uint32_t format, uint16_t flags, uint32_t count, uint16_t stride, const void* data,
                      f3dBuffer* reuse)
{
    // With reuse given, nothing is created: the same buffer is written over and returned. It must
    // then already hold count elements of this stride.
    f3dBuffer* b = reuse ? reuse : device->CreateBuffer(format, count, uint16_t(flags | kf3dBuffer_CpuWrite), stride, nullptr);
    if (!b)
        return nullptr;
    void* p = b->Lock(count);
    if (p)
        std::memcpy(p, data, size_t(count) * stride);
    b->Unlock();
    if (!p)
    {
        // On failure this releases a reused buffer too, so a caller that gets null must forget its
        // own pointer and not release it again.
        b->Release();
        return nullptr;
    }
    return b;
}
constexpr uint32_t kGridIndexFormat16 = 49;  // R16u
}  // namespace

// Keeps one kind's vertex and index buffers as a pair: both exist or neither does. The indices
// depend only on the number of primitives, so they are made again only when that number changes or
// a buffer is absent.
void fRenderGrid::UploadKind(Kind kind, const void* vertices, uint32_t primitives, uint16_t stride)
{
    KindBuffers& k = m_gpu[kind];
    if (k.primitives != primitives || !k.vertices || !k.indices)
    {
        if (k.vertices)
            k.vertices->Release();
        if (k.indices)
            k.indices->Release();
        k = KindBuffers{};
        if (primitives == 0)
            return;
        std::vector<uint16_t> indices;
        Indices(primitives, indices);
        k.indices = GridBuffer(m_device, kGridIndexFormat16, kf3dBuffer_Index, uint32_t(indices.size()), 2, indices.data(),
                               nullptr);
        // Vertices are tried only once the indices exist. If they fail, the indices are given
        // back, and the count of 0 makes the next upload start from nothing.
        k.vertices = k.indices ? GridBuffer(m_device, 0, kf3dBuffer_Vertex, 4 * primitives, stride, vertices, nullptr) : nullptr;
        if (!k.vertices && k.indices)
            k.indices->Release(), k.indices = nullptr;
        k.primitives = k.vertices ? primitives : 0;
        return;
    }
    // Same count: the indices stand, the vertices are written again.
    if (!GridBuffer(m_device, 0, kf3dBuffer_Vertex, 4 * primitives, stride, vertices, k.vertices))
    {
        // GridBuffer has already released the vertex buffer, so the pointer is just cleared; the
        // indices still have to be released here.
        k.vertices = nullptr;
        k.indices->Release(), k.indices = nullptr;
        k.primitives = 0;
    }
}

void fRenderGrid::UploadBuffers()
{
    const uint32_t elements = uint32_t(m_objects.size());
    // The transform buffer is written over while the object count holds and made anew when it
    // changes. Unlike the geometry, it is written on each upload.
    const bool sameCount = m_transformBuffer && m_transformBuffer->ElementCount() == elements;
    if (!sameCount && m_transformBuffer)
        m_transformBuffer->Release(), m_transformBuffer = nullptr;
    // The stride of 64 is one matrix of 16 floats. If this fails the member becomes null, and Draw
    // then issues nothing.
    m_transformBuffer = GridBuffer(m_device, 0, kf3dBuffer_Structured, elements, 64, m_rows.data(),
                                   sameCount ? m_transformBuffer : nullptr);
    // The flag stays set until an upload is reached, so geometry rebuilt while there was no device
    // or no object is still sent later.
    if (!m_geometryChanged)
        return;
    m_geometryChanged = false;
    UploadKind(kPlanes, m_planeVertices.data(), uint32_t(m_planes.size()), uint16_t(sizeof(OverlayPlaneVertex)));
    UploadKind(kLines, m_lineVertices.data(), uint32_t(m_lines.size()), uint16_t(sizeof(OverlayLineVertex)));
    UploadKind(kPoints, m_pointVertices.data(), uint32_t(m_points.size()), uint16_t(sizeof(OverlayPointVertex)));
}

bool fRenderGrid::DrawKind(f3dContext* context, Kind kind, f3dInputLayout* layout) const
{
    const KindBuffers& k = m_gpu[kind];
    if (!context || !layout || m_objects.empty() || !k.vertices || !k.indices)
        return false;
    context->SetVertexBuffer(0, k.vertices, 0, layout);
    context->SetIndexBuffer(k.indices, 0);
    // Counted in triangles, two for each quad.
    context->DrawIndexed(2 * k.primitives, 0);
    context->SetIndexBuffer(nullptr, 0);
    return true;
}

// Built into the program by kestro_builtin_effects.
extern const unsigned char kfRenderGridEffectImage[];
extern const size_t kfRenderGridEffectImageSize;

namespace
{
// Draw sets these by position, p[0] to p[8], so the order here and the calls there must change
// together.
constexpr const char* kGridEffectParameters[9] = {"g_viewProjTransform", "g_viewTransform",   "g_occlusionTint",
                                                  "g_cameraPosition",    "g_cameraForward",   "g_screenTexelSize",
                                                  "g_occlusionFalloff",  "g_transforms",      "g_normalizedDepthTexture"};
constexpr uint32_t kGridR32G32B32A32f = 1, kGridR32G32B32f = 6, kGridR32G32f = 11, kGridR32f = 16, kGridR32u = 17;
}  // namespace

// Drops the effect and layouts of the former device and, given a device and a pool, loads new
// ones. The node ends up either with an effect whose nine parameters and three layouts were all
// found, or with no effect, in which case Execute and Draw issue nothing.
void fRenderGrid::SetDevice(f3dDevice* device, f3dxEffectPool* pool)
{
    m_device = device;
    if (m_effect)
        m_effect->Release(), m_effect = nullptr;
    for (f3dInputLayout*& layout : m_layouts)
        if (layout)
            layout->Release(), layout = nullptr;
    m_pool = pool;
    if (!device || !pool || kfRenderGridEffectImageSize == 0)
        return;
    fMemoryStream stream(kfRenderGridEffectImage, kfRenderGridEffectImageSize);
    fArray<f3dxEffect*> effects;
    pool->Load(stream, effects, false);
    // The first loaded effect is kept, and the rest are released at once so that they do not leak.
    for (uint64_t i = 1; i < effects.Count(); ++i)
        effects[i]->Release();
    m_effect = effects.Count() ? effects[0] : nullptr;
    bool all = m_effect != nullptr;
    for (uint32_t i = 0; all && i < 9; ++i)
        all = (m_effectParameters[i] = m_effect->FindParameter(kGridEffectParameters[i], false)) != nullptr;
    // In the order of each vertex record's fields.
    const f3dVertexElementDesc plane[3] = {{kGridR32G32B32A32f, "POSITION", 0}, {kGridR32G32B32A32f, "COLOUR", 0},
                                           {kGridR32u, "TRANSFORMID", 0}};
    const f3dVertexElementDesc line[6] = {{kGridR32G32B32A32f, "POSITION", 0}, {kGridR32G32B32f, "NORMAL", 0},
                                          {kGridR32f, "DIRECTION", 0},         {kGridR32G32B32A32f, "COLOUR", 0},
                                          {kGridR32f, "THICKNESS", 0},         {kGridR32u, "TRANSFORMID", 0}};
    const f3dVertexElementDesc point[5] = {{kGridR32G32B32A32f, "POSITION", 0}, {kGridR32G32B32A32f, "COLOUR", 0},
                                           {kGridR32G32f, "TEXCOORD", 0},       {kGridR32f, "SIZE", 0},
                                           {kGridR32u, "TRANSFORMID", 0}};
    // The element lists must match the vertex records field by field. A line's come to 16 + 12 + 4
    // + 16 + 4 + 4 = 56 bytes, so a field added to a record needs its entry and a new element
    // count here.
    m_layouts[kPlanes] = device->GetInputLayout(plane, 3, 1);
    m_layouts[kLines] = device->GetInputLayout(line, 6, 1);
    m_layouts[kPoints] = device->GetInputLayout(point, 5, 1);
    for (f3dInputLayout* layout : m_layouts)
        all = all && layout;
    if (!all && m_effect)
        m_effect->Release(), m_effect = nullptr;
}

// Sets the effect's parameters once, then draws each kind that has buffers with two techniques.
// Returns the number of draws issued, which leaves out those whose Apply or DrawKind failed.
uint32_t fRenderGrid::Draw(f3dContext* context, const Frame& frame)
{
    if (!context || !m_effect || !m_pool || m_objects.empty() || !m_transformBuffer)
        return 0;
    float tint[4], falloff[4];
    ParameterValue(kOcclusionTint, tint);
    ParameterValue(kOcclusionFalloff, falloff);
    f3dxEffectParam* const* p = m_effectParameters;
    m_effect->SetRawValue(p[0], frame.viewProjection);
    m_effect->SetRawValue(p[1], frame.view);
    m_effect->SetRawValue(p[2], tint);
    m_effect->SetRawValue(p[3], frame.cameraPosition);
    m_effect->SetRawValue(p[4], frame.cameraForward);
    m_effect->SetRawValue(p[5], frame.texelSize);
    m_effect->SetRawValue(p[6], falloff);
    void* const transforms[1] = {m_transformBuffer};
    m_effect->SetResources(p[7], transforms, 1);
    void* const depth[1] = {frame.linearDepth};
    // With no depth texture the count is 0, so no null entry is bound.
    m_effect->SetResources(p[8], depth, frame.linearDepth ? 1 : 0);
    const int64_t slot = ThreadSlot::GetIndex();
    // The technique belongs to the pool and this thread's slot, not to the effect, so it is read
    // here and put back after the loop; otherwise later users of the pool would inherit the last
    // one set here. A thread without a slot falls back to 0.
    const int32_t technique = slot >= 0 ? m_pool->Slot(uint32_t(slot)).technique : 0;
    uint32_t issued = 0;
    for (uint32_t kind = 0; kind < kKindCount; ++kind)
        for (uint32_t hidden = 0; hidden < 2 && HasBuffers(Kind(kind)); ++hidden)
        {
            // Techniques come in pairs by kind, so kind 1 uses 2 and 3. The choice must be made
            // before Apply.
            m_pool->SetTechnique(int32_t(2 * kind + hidden));
            if (m_effect->Apply() && DrawKind(context, Kind(kind), m_layouts[kind]))
                ++issued;
        }
    m_pool->SetTechnique(technique);
    return issued;
}
