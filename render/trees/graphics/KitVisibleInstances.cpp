// The kit's cell culling: candidate cells from the view's frustum over the host's cell range,
// their host boxes against the frustum's planes, and the visible cells' instances filed into
// per-base 3D lists and billboard records by their squared distance to the LOD reference point.
#include "render/trees/graphics/KitVisibleInstances.h"

#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TreeKit
{
namespace
{
// Row-vector product a x b: applying the result equals applying a first and then b, which
// View::Set relies on for view x projection.
void KitMultiply(const float a[4][4], const float b[4][4], float out[4][4])
{
    // The product is built in a local array, so out may be the same array as a or b.
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(out, r, sizeof r);
}

// Outside: every corner of the box lies behind one plane.
bool KitBoxOutside(const float (*planes)[4], uint32_t count, const float box[6])
{
    // Boxes are minimum x, y, z followed by maximum x, y, z. With n = (1, 0, 0), d = -10 and a box
    // from x = 2 to 8, the furthest corner gives 8 - 10 = -2, so the box is outside. The test is
    // conservative: a box that misses the frustum near an edge, without lying wholly behind one
    // plane, is still kept.
    for (uint32_t p = 0; p < count; ++p)
    {
        const float* n = planes[p];
        // The corner furthest along the plane's normal.
        const float x = n[0] >= 0 ? box[3] : box[0], y = n[1] >= 0 ? box[4] : box[1], z = n[2] >= 0 ? box[5] : box[2];
        if (n[0] * x + n[1] * y + n[2] * z + n[3] < 0.0f)
            return true;
    }
    return false;
}
} // namespace

// Derives the matrices, angles and planes from the two given matrices. The LOD reference point is
// not touched, so SetLodReference is a separate call, needed before Update3DInstanceLists measures
// distances from that point.
void View::Set(const float p[3], const float view[4][4], const float projection[4][4], float nearDistance,
               float farDistance)
{
    std::memcpy(position, p, sizeof position);
    nearClip = nearDistance;
    farClip = farDistance;
    KitMultiply(view, projection, composite);
    // With row vectors the translation sits in row 3, so clearing its first three entries leaves
    // the view's rotation alone.
    float rotation[4][4];
    std::memcpy(rotation, view, sizeof rotation);
    rotation[3][0] = rotation[3][1] = rotation[3][2] = 0.0f;
    KitMultiply(rotation, projection, compositeNoTranslation);
    // The camera's forward in world space is the view matrix's third column.
    const float len = std::sqrt(view[0][2] * view[0][2] + view[1][2] * view[1][2] + view[2][2] * view[2][2]);
    // A zero third column gives nothing to normalise, so the direction then falls back to +z.
    for (int a = 0; a < 3; ++a)
        direction[a] = len > 0 ? view[a][2] / len : (a == 2 ? 1.0f : 0.0f);
    azimuth = std::atan2(direction[0], direction[2]);
    // Rounding can carry the normalised y slightly past 1 or -1, where asin gives NaN, hence the
    // clamp.
    pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, direction[1])));
    // Facing the camera: turned by the azimuth about up, then tipped by the pitch.
    const float ca = std::cos(azimuth), sa = std::sin(azimuth), cp = std::cos(pitch), sp = std::sin(pitch);
    // The third row equals direction, since x = sin(azimuth) cos(pitch), y = sin(pitch) and z =
    // cos(azimuth) cos(pitch).
    const float facing[4][4] = {{ca, 0, -sa, 0}, {-sa * sp, cp, -ca * sp, 0}, {sa * cp, sp, ca * cp, 0}, {0, 0, 0, 1}};
    std::memcpy(cameraFacing, facing, sizeof facing);
    // Clip-space bounds -w <= x, y <= w and 0 <= z <= w, as planes of world space.
    const float(&m)[4][4] = composite;
    auto column = [&](int j, float out[4]) {
        for (int i = 0; i < 4; ++i)
            out[i] = m[i][j];
    };
    float c[4][4];
    for (int j = 0; j < 4; ++j)
        column(j, c[j]);
    // Each clip coordinate is (p, 1) dotted with one column, so -w <= x becomes (column 3 + column
    // 0) . (p, 1) >= 0, and the other bounds follow likewise. RoughCullCells picks planes by index
    // and depends on this order.
    for (int i = 0; i < 4; ++i)
    {
        planes[0][i] = c[3][i] + c[0][i];
        planes[1][i] = c[3][i] - c[0][i];
        planes[2][i] = c[3][i] + c[1][i];
        planes[3][i] = c[3][i] - c[1][i];
        planes[4][i] = c[2][i];
        planes[5][i] = c[3][i] - c[2][i];
    }
    // Unit normals make n . p + d a true distance, which Update3DInstanceLists needs when it
    // compares it with a cull sphere's radius.
    for (auto& plane : planes)
    {
        const float n = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (n > 1e-12f)
            for (float& v : plane)
                v /= n;
        else  // a bound at infinity (an infinite far plane) culls nothing
            plane[0] = plane[1] = plane[2] = 0.0f, plane[3] = 1.0f;
    }
}

void View::SetLodReference(const float p[3]) { std::memcpy(lodReference, p, sizeof lodReference); }

LodLimits LodLimitsOf(const KitTree& tree)
{
    const LodProfile& p = tree.GetLodProfile();
    // Billboards begin before the profile's own start, by 0.65 of the range: a start of 100 and a
    // range of 20 give 100 - 13 = 87, returned squared as 7569.
    const float fadeStart = p.billboardStart - 0.65f * p.billboardRange;
    return {p.highDetail3D, p.lowDetail3D * p.lowDetail3D, fadeStart * fadeStart};
}

float LodFraction(const KitTree& tree, float t)
{
    const LodProfile& p = tree.GetLodProfile();
    const float d = std::sqrt(t);
    if (d <= p.highDetail3D)
        return 1.0f;
    // The second test also keeps the division below from a zero or negative span when the
    // profile's 3D end does not lie past its start.
    if (d >= p.lowDetail3D || p.lowDetail3D <= p.highDetail3D)
        return 0.0f;
    // With a 3D start of 50 and an end of 150, a squared distance of 10000 gives d = 100 and a
    // fraction of 0.5.
    return 1.0f - (d - p.highDetail3D) / (p.lowDetail3D - p.highDetail3D);
}

int32_t LodIndex(float k, int32_t levels)
{
    if (levels < 1)
        return -1;
    if (k <= 0.0f)
        return levels - 1;
    if (k >= 1.0f)
        return 0;
    // Levels share the fraction evenly: with 3 levels, 0.5 gives 1.5 and so level 1. A fraction
    // just above 0 can round up to levels itself, which the next line brings back to the last
    // level.
    const int32_t i = int32_t((1.0f - k) * float(levels));
    return i < levels ? i : levels - 1;
}

float LodTransition(float k, int32_t levels)
{
    if (levels < 1 || k <= 0.0f || k >= 1.0f)
        return 0.0f;
    // The remainder is the part LodIndex truncates away: 0.5 with 3 levels gives 1.5, so level 1
    // has a transition of 0.5.
    const float x = (1.0f - k) * float(levels);
    return x - std::floor(x);
}

bool PerBase3DList::Append(const TreeVisibleEntry& e, float t)
{
    smallestDistance = std::fmin(smallestDistance, t);
    if (entries.size() >= capacity)
    {
        if (fixed)
            return false;
        // An untouched list goes from a capacity of 0 to 17, then to 35.
        capacity = 2 * std::max(capacity, 8u) + 1;
        entries.reserve(capacity);
    }
    entries.push_back(e);
    return true;
}

void PerBase3DList::Reset()
{
    entries.clear();
    smallestDistance = 3.4e38f;
}

void VisibleInstances::RoughCullCells(const View& view, uint32_t frame, float margin, const int32_t range[4])
{
    m_frame = frame;
    m_candidates.clear();
    // m_visible points into m_candidates, so both are emptied before the candidates are refilled.
    m_visible.clear();
    if (range[0] > range[1] || range[2] > range[3])
        return;
    // The sides and the near and far planes; a column of cells is tall enough for any tree.
    static const uint32_t kSides[4] = {0, 1, 4, 5};
    float sides[4][4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(sides[i], view.planes[kSides[i]], sizeof sides[i]);
    constexpr float kTall = 1.0e5f;
    for (int32_t c = range[0]; c <= range[1]; ++c)
        for (int32_t r = range[2]; r <= range[3]; ++r)
        {
            // The margin widens the square because a tree filed by its position can reach over its
            // cell's edge. Column 2 with a cell size of 100 and a margin of 15 spans x from 185 to
            // 315.
            const float box[6] = {float(c) * m_cellSize - margin, -kTall, float(r) * m_cellSize - margin,
                                  float(c + 1) * m_cellSize + margin, kTall, float(r + 1) * m_cellSize + margin};
            if (KitBoxOutside(sides, 4, box))
                continue;
            Cell cell;
            cell.column = c;
            cell.row = r;
            m_candidates.push_back(std::move(cell));
        }
}

void VisibleInstances::FineCullCells(const View& view, uint32_t frame)
{
    m_frame = frame;
    m_visible.clear();
    // The host fills box and boxSet between the rough and the fine cull; a candidate without a box
    // is dropped. The pointers stored here hold only while m_candidates is left unchanged.
    for (Cell& cell : m_candidates)
        if (cell.boxSet && !KitBoxOutside(view.planes, 6, cell.box))
            m_visible.push_back(&cell);
}

void VisibleInstances::Update3DInstanceLists(const View& view)
{
    for (PerBase3DList& list : m_lists)
    {
        list.entries.clear();
        list.smallestDistance = 3.4e38f;
    }
    const PerBase3DList* last = nullptr;
    for (Cell* cell : m_visible)
    {
        // Cleared first, so a second update after the same cull does not file the billboards
        // twice.
        cell->billboards.clear();
        if (!cell->instances)
            continue;
        for (const frSpeedTreeKitInstance* in : *cell->instances)
        {
            if (!in || !in->tree)
                continue;
            // A visible cell's instance whose cull sphere lies outside the view is not drawn.
            if (in->cullRadius >= 0.0f)
            {
                // A sphere is outside once its centre lies more than the radius behind one plane.
                // A negative radius skips the test, so such an instance is kept.
                bool outside = false;
                for (const auto& plane : view.planes)
                    outside = outside || plane[0] * in->cullCentre[0] + plane[1] * in->cullCentre[1] +
                                                 plane[2] * in->cullCentre[2] + plane[3] <
                                             -in->cullRadius;
                if (outside)
                    continue;
            }
            const KitTree& tree = *in->tree;
            float t = 0.0f;
            for (int a = 0; a < 3; ++a)
                t += (in->position[a] - view.lodReference[a]) * (in->position[a] - view.lodReference[a]);
            const LodLimits limits = LodLimitsOf(tree);
            if (t < limits.limit3D)
            {
                // The list used last is tried before the search. Adding a list may move the others
                // and leave the old pointer dangling, so last is set again right after.
                PerBase3DList* list = last && last->tree == &tree ? const_cast<PerBase3DList*>(last) : nullptr;
                for (size_t i = 0; !list && i < m_lists.size(); ++i)
                    if (m_lists[i].tree == &tree)
                        list = &m_lists[i];
                if (!list)
                {
                    m_lists.emplace_back();
                    list = &m_lists.back();
                    list->tree = &tree;
                }
                last = list;
                const float k = LodFraction(tree, t);
                const int32_t levels = int32_t(tree.LevelCount());
                const float transition = LodTransition(k, levels);
                TreeVisibleEntry e{in, 0, LodIndex(k, levels), 0};
                // lodBlend and fade are 32-bit words that carry float bits, so the floats are
                // copied bytewise rather than converted to integers.
                std::memcpy(&e.lodBlend, &transition, 4);
                std::memcpy(&e.fade, &k, 4);
                list->entries.push_back(e);
                list->smallestDistance = std::fmin(list->smallestDistance, t);
            }
            // Tested apart from the 3D limit: where the billboard start lies below the 3D end, an
            // instance between the two is filed both ways.
            if (t > limits.billboardStart)
            {
                Cell::Billboards* b = nullptr;
                for (Cell::Billboards& x : cell->billboards)
                    if (x.tree == &tree)
                        b = &x;
                if (!b)
                {
                    cell->billboards.push_back({&tree, {}});
                    b = &cell->billboards.back();
                }
                // The braces zero fade, lodBlend and tag, which billboards leave unset.
                TreeInstanceRecord r{};
                std::memcpy(r.position, in->position, sizeof r.position);
                r.scale = in->scale;
                std::memcpy(r.up, in->up, sizeof r.up);
                std::memcpy(r.right, in->right, sizeof r.right);
                b->records.push_back(r);
            }
        }
    }
    // Erasing moves the remaining lists, so a pointer to a list must not be kept across updates.
    m_lists.erase(std::remove_if(m_lists.begin(), m_lists.end(), [](const PerBase3DList& l) { return l.entries.empty(); }),
                  m_lists.end());
}

void VisibleInstances::ReleaseAll()
{
    m_candidates.clear();
    m_visible.clear();
    for (PerBase3DList& list : m_lists)
        list.entries.clear();
}
} // namespace TreeKit
