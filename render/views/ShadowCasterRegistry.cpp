// Shadow caster volumes per (frustum, light).
#include "render/views/ShadowCasterRegistry.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/frCamera.h"

#include <cfloat>
#include <cmath>

// Extrudes the registered view frusta against the light directions and posts the resulting convex
// volumes in one culling message per call. Lights and frusta are held as entity rows with a hash
// index. BuildShadowCasterVolumes reads their world transforms, turns light rotations into
// directions and frusta into world-space volumes, and hands the pairs to a volume builder. The
// fallback builder keeps some of the view's planes and adds new ones along the light. Transforms
// and a frustum source must be set before volumes can result; the switch and the builder are
// optional.
fMatrix44 frMatrixOfTransform(const fTransformQ& t)
{
    const float x = t.orientation.f[0], y = t.orientation.f[1], z = t.orientation.f[2], w = t.orientation.f[3];
    fMatrix44 m;
    m.row[0] = fVector4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.0f);
    m.row[1] = fVector4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.0f);
    m.row[2] = fVector4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0.0f);
    m.row[3] = fVector4(t.position.f[0], t.position.f[1], t.position.f[2], 1.0f);
    return m;
}

namespace
{
// Frustum edges {corner, corner, plane, plane} with corners bit 0 right, bit 1 top, bit 2 far and
// planes near, left, right, top, bottom, far.
constexpr uint8_t kCasterEdges[12][4] = {{0, 1, 0, 4}, {2, 3, 0, 3}, {0, 2, 0, 1}, {1, 3, 0, 2}, {4, 5, 5, 4}, {6, 7, 5, 3},
                                         {4, 6, 5, 1}, {5, 7, 5, 2}, {0, 4, 1, 4}, {2, 6, 1, 3}, {1, 5, 2, 4}, {3, 7, 2, 3}};
} // namespace

fVector4 frRotatePoint(const fQuaternion& q, float x, float y, float z)
{
    // v + 2w (u x v) + 2 u x (u x v)
    const float ux = q.f[0], uy = q.f[1], uz = q.f[2], w = q.f[3];
    // Twice the cross product u x v, shared by both terms of the formula. For a quarter turn about
    // z, q = (0, 0, 0.707, 0.707), the point (1, 0, 0) gives t = (0, 1.414, 0) and the result (0,
    // 1, 0).
    const float tx = 2.0f * (uy * z - uz * y), ty = 2.0f * (uz * x - ux * z), tz = 2.0f * (ux * y - uy * x);
    return fVector4(x + w * tx + (uy * tz - uz * ty), y + w * ty + (uz * tx - ux * tz), z + w * tz + (ux * ty - uy * tx), 0.0f);
}

void PlaneSubsetShadowCasterBuilder::Build(const frCullVolume& view, const float d[3], float distance,
                                           frCullVolume& out) const
{
    bool along[16] = {};
    // The output must not be the same object as the view, because its count is cleared before the
    // view's is read.
    out.planeCount = 0;
    for (uint16_t i = 0; i < view.planeCount && i < 16; ++i)
    {
        const fVector4& p = view.planes[i];
        // Normals point outwards, and a plane parallel to the light (dot product 0) is kept too.
        // With the light straight down a widening frustum only the far plane passes; its four
        // edges then form the silhouette, which makes 1 + 4 = 5 planes.
        along[i] = p.f[0] * d[0] + p.f[1] * d[1] + p.f[2] * d[2] >= 0.0f;
        if (along[i] && out.planeCount < 12)
            out.planes[out.planeCount++] = p;
    }
    // A six-plane frustum also gets the planes through its silhouette edges along the light, which
    // close the volume on the sides the dropped planes left open.
    if (view.planeCount == 6 && view.pointCount == 8)
    {
        float centre[3] = {0, 0, 0};
        for (uint16_t i = 0; i < 8; ++i)
            for (int a = 0; a < 3; ++a)
                centre[a] += view.points[i].f[a] * 0.125f;
        for (const auto& e : kCasterEdges)
        {
            // An edge is on the silhouette when exactly one of its two planes was kept.
            if (along[e[2]] == along[e[3]] || out.planeCount >= 12)
                continue;
            const fVector4& p = view.points[e[0]];
            const fVector4& q = view.points[e[1]];
            const float ex = q.f[0] - p.f[0], ey = q.f[1] - p.f[1], ez = q.f[2] - p.f[2];
            float nx = ey * d[2] - ez * d[1], ny = ez * d[0] - ex * d[2], nz = ex * d[1] - ey * d[0];
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // An edge parallel to the light has a cross product near zero and spans no plane with
            // it. The negated comparison also skips a NaN length.
            if (!(len > 1e-6f))
                continue;
            nx /= len;
            ny /= len;
            nz /= len;
            float dd = nx * p.f[0] + ny * p.f[1] + nz * p.f[2];
            // The sign of the cross product depends on the corner order, so the view's centre,
            // which must end up inside, decides which way is out. The distance is negated with the
            // normal to keep the same plane.
            if (nx * centre[0] + ny * centre[1] + nz * centre[2] - dd > 0.0f)
            {
                nx = -nx;
                ny = -ny;
                nz = -nz;
                dd = -dd;
            }
            out.planes[out.planeCount++] = fVector4(nx, ny, nz, dd);
        }
    }
    out.pointCount = 0;
    // Each corner needs two free entries, so the 8 corners of a frustum fill 16 of the 18.
    for (uint16_t i = 0; i < view.pointCount && out.pointCount + 2 <= 18; ++i)
    {
        const fVector4& p = view.points[i];
        out.points[out.pointCount++] = p;
        out.points[out.pointCount++] =
            fVector4(p.f[0] - d[0] * distance, p.f[1] - d[1] * distance, p.f[2] - d[2] * distance, p.f[3]);
    }
    out.origin = view.origin;
    out.flags = 0;
    out.RecomputeBounds();
}

void ShadowCasterRegistry::LightDirection(const float q[4], float out[3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // Equals the third row of frMatrixOfTransform. The identity gives (0, 0, 1); a quarter turn
    // about x, (0.707, 0, 0, 0.707), gives (0, -1, 0).
    out[0] = 2.0f * (x * z + w * y);
    out[1] = 2.0f * (y * z - w * x);
    out[2] = 1.0f - 2.0f * (x * x + y * y);
}

void ShadowCasterRegistry::Add(EntityRows& rows, EntityID entity)
{
    if (rows.index.Contains(entity))
        return;
    // Indexing comes before the push, while the count still equals the new row's number.
    rows.index.Insert(entity, uint32_t(rows.entities.Count()));
    rows.entities.PushBack(entity);
    rows.transforms.PushBack(m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform);
}

void ShadowCasterRegistry::Remove(EntityRows& rows, EntityID entity)
{
    const uint32_t* found = rows.index.Find(entity);
    if (!found)
        return;
    // The last row fills the gap, so rows stay dense but change order: removing A from A, B, C
    // leaves C, B with C indexed at 0. The row number is copied because the index entry is erased
    // at the end.
    const uint32_t row = *found;
    const uint64_t last = rows.entities.Count() - 1;
    if (row != last)
    {
        rows.entities[row] = rows.entities[last];
        rows.transforms[row] = rows.transforms[last];
        *rows.index.Find(rows.entities[row]) = row;
    }
    rows.entities.Erase(last);
    rows.transforms.Erase(last);
    rows.index.Erase(entity);
}

bool ShadowCasterRegistry::BuildShadowCasterVolumes(Messaging::Manager* messaging)
{
    if ((m_switch && !m_switch->ShadowsEnabled()) || m_lights.entities.IsEmpty() || m_frustumEntities.entities.IsEmpty() ||
        !m_transforms || !messaging)
        return false;
    static const PlaneSubsetShadowCasterBuilder s_planeSubsetBuilder;
    const ShadowCasterVolumeBuilder& builder = m_builder ? *m_builder : s_planeSubsetBuilder;
    fLiteArray<float> directions;
    // Three floats per light, computed once here and reused for every frustum; light l starts at l
    // * 3.
    directions.Resize(m_lights.entities.Count() * 3);
    for (uint64_t i = 0; i < m_lights.entities.Count(); ++i)
    {
        const fTransformQ t = m_transforms->GetWorldTransform(m_lights.entities[i]);
        LightDirection(t.orientation.f, &directions[i * 3]);
    }
    CullingMessage* message = CullingMessage::Acquire(messaging, 2);
    if (!message)
        return false;
    frFrustumVolume local;
    frFrustumVolume world;
    // Reset only once a message is in hand, so a call that returns early leaves the counts of the
    // last posted message.
    m_lastVolumes = m_lastPlanes = 0;
    for (uint64_t f = 0; f < m_frustumEntities.entities.Count(); ++f)
    {
        float values[4];
        // A skipped frustum does not stop the post: if all are skipped, an empty message goes out
        // and the result is still true.
        if (!m_frusta || !m_frusta->FindFrustum(m_frustumEntities.entities[f], values))
            continue;
        frBuildLocalFrustum(local, values[0], values[1], values[2], values[3]);
        local.Transform(world, frMatrixOfTransform(m_transforms->GetWorldTransform(m_frustumEntities.entities[f])));
        for (uint64_t l = 0; l < m_lights.entities.Count(); ++l)
        {
            frConvexVolume caster;
            builder.Build(world, &directions[l * 3], kExtrusionDistance, caster);
            message->convexVolumes.PushBack(caster);
            ++m_lastVolumes;
            m_lastPlanes += caster.planeCount;
        }
    }
    messaging->Post(message);
    return true;
}
