// Surface objects of path parts from geometry payloads.
#include "Src/Game/Paths/PathRenderSide.h"

#include "Src/Game/Paths/PathPartGeometry.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
void Upload(PathSurface& surface, const PathSurfaceMesh& mesh, const PathPartBounds& bounds, bool visible)
{
    surface.vertices.clear();
    surface.indices.clear();
    surface.bounds = bounds;
    ++surface.changes;
    if (!visible)
        return;
    const uint64_t n = mesh.VertexCount();
    surface.vertices.resize(n);
    for (uint64_t i = 0; i < n; ++i)
    {
        PathSurfaceVertex& v = surface.vertices[i];
        const float p[3] = {mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]};
        v.position[0] = p[0];
        v.position[1] = p[1];
        v.position[2] = p[2];
        v.normal = i < mesh.normals.Count() ? mesh.normals[i] : 0u;
        v.tangent = kPathSurfaceTangentWord;
        // Packed z, y, x from the low byte up.
        const float nz = float(v.normal & 0xFF) / 127.0f - 1.0f;
        const float ny = float((v.normal >> 8) & 0xFF) / 127.0f - 1.0f;
        const float nx = float((v.normal >> 16) & 0xFF) / 127.0f - 1.0f;
        float u = p[0], w = p[2];
        if (std::fabs(ny) <= 0.9f)
        {
            // Tangent axes of the surface: up x normal, then normal x that.
            float t1[3] = {nz, 0.0f, -nx};
            const float l1 = std::sqrt(t1[0] * t1[0] + t1[2] * t1[2]);
            if (l1 > 0.0f)
            {
                t1[0] /= l1;
                t1[2] /= l1;
            }
            const float t2[3] = {ny * t1[2] - nz * t1[1], nz * t1[0] - nx * t1[2], nx * t1[1] - ny * t1[0]};
            u = p[0] * t1[0] + p[1] * t1[1] + p[2] * t1[2];
            w = p[0] * t2[0] + p[1] * t2[1] + p[2] * t2[2];
        }
        v.uv[0] = u * 0.017f;
        v.uv[1] = w * 0.017f;
    }
    surface.indices.assign(mesh.indices.begin(), mesh.indices.end());
}
} // namespace

const PathRenderSide::RenderObject* PathRenderSide::Object(int32_t handle) const
{
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : &it->second;
}

uint64_t PathRenderSide::SurfaceObjectCount() const
{
    uint64_t n = 0;
    for (const auto& [handle, object] : m_objects)
        n += object.parts.size();
    return n;
}

uint32_t PathRenderSide::TakeBatch(RenderObject& object)
{
    if (!object.batches.empty() && object.batches[object.current] < kPathSurfacesPerBatch)
        return object.current;
    for (uint32_t i = 0; i < object.batches.size(); ++i)
        if (object.batches[i] < kPathSurfacesPerBatch)
            return object.current = i;
    object.batches.push_back(0);
    return object.current = uint32_t(object.batches.size() - 1);
}

void PathRenderSide::Apply(int32_t handle, const PathGeometryUpdatePayload& payload)
{
    auto found = m_objects.find(handle);
    if (found == m_objects.end())
        return;
    RenderObject& object = found->second;
    for (const auto& [key, part] : payload.dropped)
    {
        if (part->IsGrounded())
            continue;
        auto it = object.parts.find(key);
        if (it == object.parts.end())
            continue;
        object.batches[it->second->batch] -= it->second->hasFourth ? 4 : 3;
        object.parts.erase(it);
    }
    for (const auto& [key, entry] : payload.states)
    {
        const PathPartRef& part = entry.first;
        if (part->IsGrounded() || object.parts.count(key))
            continue;
        const PathType* type = part->GetPathType();
        PathMaterialData material;
        if (!type || !m_materials || !m_materials->FindPathMaterial(type->sMaterialName.GetText(), material))
            continue;
        const bool platform =
            part->PartType() == PathPartType_JoinPart && part->JoinPartType() == PathJoinPartType_RidePlatform;
        const int32_t state = entry.second;
        auto made = std::make_unique<SurfaceObject>();
        made->part = part;
        made->surfaces[0].material = state == 0 || platform ? material.surface[0]
                                     : state == 2           ? material.surface[2]
                                                            : material.surface[1];
        made->surfaces[1].material = material.underside;
        made->surfaces[2].material = material.fascia;
        made->surfaces[3].material = material.fascia;
        made->batch = TakeBatch(object);
        object.batches[made->batch] += 3;
        object.parts[key] = std::move(made);
    }
    for (const auto& [key, entry] : payload.visibility)
    {
        auto it = object.parts.find(key);
        if (it != object.parts.end() && !entry.first->IsGrounded())
            Update(object, *it->second, entry.second != 0);
    }
}

void PathRenderSide::Update(RenderObject& owner, SurfaceObject& object, bool visible)
{
    const PathPartRenderInfo* info = object.part->GetRenderGeometry();
    const PathPartBounds& bounds = *object.part->GetBounds();
    static const PathPartRenderInfo kEmpty;
    const PathPartRenderInfo& geometry = info ? *info : kEmpty;
    for (int i = 0; i < 3; ++i)
        Upload(object.surfaces[i], geometry.groups[i], bounds, visible);
    if (!geometry.groups[3].indices.IsEmpty() || object.hasFourth)
    {
        if (!object.hasFourth)
            ++owner.batches[object.batch];
        object.hasFourth = true;
        Upload(object.surfaces[3], geometry.groups[3], bounds, visible);
    }
}
} // namespace Game::PathsLib
