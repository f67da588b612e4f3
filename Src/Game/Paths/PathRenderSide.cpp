// Surface objects of path parts from geometry payloads.
#include "Src/Game/Paths/PathRenderSide.h"

#include "Src/Game/Paths/PathPartGeometry.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dStateDescs.h"
#include "render/models/RenderObjectFrame.h"

#include <cmath>

namespace Game::PathsLib
{
namespace
{
// The engine formats of the surface vertex's elements.
constexpr uint32_t kPathSurfaceFloat3 = 6;    // three 32-bit floats
constexpr uint32_t kPathSurfaceFloat2 = 11;   // two 32-bit floats
constexpr uint32_t kPathSurfaceUnorm4 = 35;   // four unsigned normalised bytes
// The order follows the fields of PathSurfaceVertex: 12 + 4 + 8 + 4 bytes make up its 28, so a
// change to one needs the same change in the other.
const f3dVertexElementDesc kPathSurfaceElements[4] = {
    {kPathSurfaceFloat3, "position", 0},
    {kPathSurfaceUnorm4, "normal", 0},
    {kPathSurfaceFloat2, "texcoord", 0},
    {kPathSurfaceUnorm4, "tangent", 0},
};

// Replaces the whole content of one surface mesh. The mesh must exist already, so MakeSurface has
// to run first.
void Upload(PathSurface& surface, const PathSurfaceMesh& mesh, const PathPartBounds& bounds, bool visible)
{
    ++surface.changes;
    SurfaceMesh& target = *surface.mesh;
    // Bounds are set before the visibility test, so a hidden surface still carries its part's
    // current bounds.
    target.SetBounds(fVector4(bounds.min.X(), bounds.min.Y(), bounds.min.Z(), 0.0f),
                     fVector4(bounds.max.X(), bounds.max.Y(), bounds.max.Z(), 0.0f));
    if (!visible)
    {
        // Hiding empties the buffers but leaves the mesh in its group, so showing the part again
        // only needs another upload.
        target.SetVertices(nullptr, 0);
        target.SetIndices(nullptr, 0);
        return;
    }
    const uint64_t n = mesh.VertexCount();
    std::vector<PathSurfaceVertex> vertices(n);
    for (uint64_t i = 0; i < n; ++i)
    {
        PathSurfaceVertex& v = vertices[i];
        const float p[3] = {mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]};
        v.position[0] = p[0];
        v.position[1] = p[1];
        v.position[2] = p[2];
        // A vertex without a normal gets the word 0, which decodes below to (-1, -1, -1). Its |ny|
        // of 1 then selects the flat x, z mapping.
        v.normal = i < mesh.normals.Count() ? mesh.normals[i] : 0u;
        v.tangent = kPathSurfaceTangentWord;
        // Packed z, y, x from the low byte up.
        const float nz = float(v.normal & 0xFF) / 127.0f - 1.0f;
        // A byte maps 0 to -1, 127 to 0 and 254 to 1; 255 lands slightly above 1.
        const float ny = float((v.normal >> 8) & 0xFF) / 127.0f - 1.0f;
        const float nx = float((v.normal >> 16) & 0xFF) / 127.0f - 1.0f;
        float u = p[0], w = p[2];
        // Surfaces within about 26 degrees of horizontal take x and z directly as texture axes.
        // Steeper ones are projected onto their own plane, so the texture does not stretch: a wall
        // with normal (1, 0, 0) gets t1 = (0, 0, -1) and t2 = (0, 1, 0), hence u = -z and w = y.
        if (std::fabs(ny) <= 0.9f)
        {
            // Tangent axes of the surface: up x normal, then normal x that.
            float t1[3] = {nz, 0.0f, -nx};
            const float l1 = std::sqrt(t1[0] * t1[0] + t1[2] * t1[2]);
            // The length is 0 only when nx and nz are both 0, as for a word whose three low bytes
            // are 127. The axes then stay zero and the division is skipped.
            if (l1 > 0.0f)
            {
                t1[0] /= l1;
                t1[2] /= l1;
            }
            const float t2[3] = {ny * t1[2] - nz * t1[1], nz * t1[0] - nx * t1[2], nx * t1[1] - ny * t1[0]};
            u = p[0] * t1[0] + p[1] * t1[1] + p[2] * t1[2];
            w = p[0] * t2[0] + p[1] * t2[1] + p[2] * t2[2];
        }
        // Coordinates come from positions rather than from distance along the part, so coplanar
        // neighbours continue the same pattern. One texture unit spans about 59 position units.
        v.uv[0] = u * 0.017f;
        v.uv[1] = w * 0.017f;
    }
    target.SetVertices(vertices.data(), uint32_t(n));
    target.SetIndices(mesh.indices.Data(), uint32_t(mesh.indices.Count()));
}
} // namespace

PathRenderSide::RenderObject::RenderObject()
{
    const SurfaceMaterialDesc desc = RenderObjectFrame::ClientSurfaceDesc();
    material.Assign(new SurfaceMaterial(desc));
    if (desc.device)
        layout = desc.device->GetInputLayout(kPathSurfaceElements, 4, 1);
}

// Surfaces leave their groups while the batches still hold those groups, and the groups go before
// the material. The layout is released last because the meshes were created with it.
PathRenderSide::RenderObject::~RenderObject()
{
    for (auto& [key, object] : parts)
        DropObject(*this, *object);
    parts.clear();
    batches.clear();
    SurfaceMaterial::DetachAndRelease(material);
    if (layout)
        layout->Release();
}

void PathRenderSide::AddPathSystem(int32_t handle)
{
    // A repeated handle keeps its existing object and surfaces.
    if (m_objects.count(handle))
        return;
    auto made = std::make_unique<RenderObject>();
    std::lock_guard<std::mutex> hold(m_objectsLock);
    m_objects[handle] = std::move(made);
}

void PathRenderSide::RemovePathSystem(int32_t handle)
{
    // Declared outside the locked block so that the object is destroyed after the lock is
    // released; threads reading draw counts do not wait for the teardown.
    std::unique_ptr<RenderObject> gone;
    {
        std::lock_guard<std::mutex> hold(m_objectsLock);
        auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return;
        gone = std::move(it->second);
        m_objects.erase(it);
    }
}

// Holds the lock for the whole walk, since the callers may be on other threads while the render
// thread adds or removes objects. Counts of a removed path system drop out of the sum.
uint64_t PathRenderSide::SumOverMaterials(uint64_t (SurfaceMaterial::*count)() const) const
{
    std::lock_guard<std::mutex> hold(m_objectsLock);
    uint64_t n = 0;
    for (const auto& [handle, object] : m_objects)
        n += ((*object->material).*count)();
    return n;
}

uint64_t PathRenderSide::LastFrameDraws() const { return SumOverMaterials(&SurfaceMaterial::LastFrameDraws); }

uint64_t PathRenderSide::TotalDraws() const { return SumOverMaterials(&SurfaceMaterial::TotalDraws); }

// Takes no lock, so it belongs on the render thread. The pointer lasts until the handle is
// removed.
const PathRenderSide::RenderObject* PathRenderSide::Object(int32_t handle) const
{
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second.get();
}

uint64_t PathRenderSide::SurfaceObjectCount() const
{
    uint64_t n = 0;
    for (const auto& [handle, object] : m_objects)
        n += object->parts.size();
    return n;
}

uint64_t PathRenderSide::SurfaceMeshCount() const
{
    uint64_t n = 0;
    for (const auto& [handle, object] : m_objects)
        n += object->material->Meshes().CountHeld();
    return n;
}

uint64_t PathRenderSide::SurfaceBatchCount() const
{
    uint64_t n = 0;
    for (const auto& [handle, object] : m_objects)
        n += object->material->Batches().CountHeld();
    return n;
}

// The current group while it holds fewer than 64 surfaces, else the first such, else a new one.
// Every group of the object has the object as its key.
uint32_t PathRenderSide::TakeBatch(RenderObject& object)
{
    if (!object.batches.empty() && object.batches[object.current].surfaces < kPathSurfacesPerBatch)
        return object.current;
    // Picks up groups that DropObject has made room in. Batches are not erased while the object
    // lives, so the indices stored in surface objects stay valid even when the vector grows.
    for (uint32_t i = 0; i < object.batches.size(); ++i)
        if (object.batches[i].surfaces < kPathSurfacesPerBatch)
            return object.current = i;
    object.batches.push_back({object.material->CreateGroup(&object), 0});
    return object.current = uint32_t(object.batches.size() - 1);
}

// Reads object.batch and the surface's material name, so both must be set beforehand. The mesh
// starts without uploaded geometry; Update supplies it.
void PathRenderSide::MakeSurface(RenderObject& owner, SurfaceObject& object, PathSurface& surface)
{
    SurfaceGroup* group = owner.batches[object.batch].group.Get();
    // The fragment material "<name>:fgm" of the path's resources.
    fStringA key(surface.material.c_str());
    key.Append(":fgm");
    const ResourceReference material(key, m_materials ? m_materials->MaterialResources() : nullptr);
    surface.mesh = owner.material->CreateSurfaceMesh(material, group, {owner.layout, uint32_t(sizeof(PathSurfaceVertex))});
    owner.material->AddSurface(group, surface.mesh.Get());
    ++owner.batches[object.batch].surfaces;
}

// Undoes MakeSurface for each surface that has a mesh; the fourth often has none. The caller
// removes the map entry.
void PathRenderSide::DropObject(RenderObject& owner, SurfaceObject& object)
{
    SurfaceGroup* group = owner.batches[object.batch].group.Get();
    for (PathSurface& surface : object.surfaces)
        if (surface.mesh)
        {
            owner.material->RemoveSurface(group, surface.mesh.Get());
            surface.mesh.Reset();
            --owner.batches[object.batch].surfaces;
        }
}

// The order matters: drops, then states, then visibility. A part both dropped and given a state in
// one payload is rebuilt with the new material, and a new part can receive its geometry from the
// same payload.
void PathRenderSide::Apply(int32_t handle, const PathGeometryUpdatePayload& payload)
{
    auto found = m_objects.find(handle);
    if (found == m_objects.end())
        return;
    RenderObject& object = *found->second;
    for (const auto& [key, part] : payload.dropped)
    {
        if (part->IsGrounded())
            continue;
        auto it = object.parts.find(key);
        if (it == object.parts.end())
            continue;
        DropObject(object, *it->second);
        object.parts.erase(it);
    }
    for (const auto& [key, entry] : payload.states)
    {
        const PathPartRef& part = entry.first;
        // A part that already has an object keeps its materials, so a new state takes effect only
        // after a drop.
        if (part->IsGrounded() || object.parts.count(key))
            continue;
        const PathType* type = part->GetPathType();
        PathMaterialData material;
        // Without a type or a known material no object is made, and later visibility entries for
        // the part are ignored.
        if (!type || !m_materials || !m_materials->FindPathMaterial(type->sMaterialName.GetText(), material))
            continue;
        const bool platform =
            part->PartType() == PathPartType_JoinPart && part->JoinPartType() == PathJoinPartType_RidePlatform;
        const int32_t state = entry.second;
        auto made = std::make_unique<SurfaceObject>();
        made->part = part;
        // A ride platform uses the first material in every state, so even a refused one (state 2)
        // gets surface[0]. For other parts, any state besides 0 and 2 gets surface[1].
        made->surfaces[0].material = state == 0 || platform ? material.surface[0]
                                     : state == 2           ? material.surface[2]
                                                            : material.surface[1];
        made->surfaces[1].material = material.underside;
        made->surfaces[2].material = material.fascia;
        made->surfaces[3].material = material.fascia;
        // Must precede the MakeSurface calls, which find their group through this index.
        made->batch = TakeBatch(object);
        for (int i = 0; i < 3; ++i)
            MakeSurface(object, *made, made->surfaces[i]);
        object.parts[key] = std::move(made);
    }
    for (const auto& [key, entry] : payload.visibility)
    {
        auto it = object.parts.find(key);
        if (it != object.parts.end() && !entry.first->IsGrounded())
            Update(object, *it->second, entry.second != 0);
    }
}

// Uploads the part's current geometry, or empty groups when it has none. The part must have
// bounds, as they are read in either case.
void PathRenderSide::Update(RenderObject& owner, SurfaceObject& object, bool visible)
{
    const PathPartRenderInfo* info = object.part->GetRenderGeometry();
    const PathPartBounds& bounds = *object.part->GetBounds();
    static const PathPartRenderInfo kEmpty;
    const PathPartRenderInfo& geometry = info ? *info : kEmpty;
    for (int i = 0; i < 3; ++i)
        Upload(object.surfaces[i], geometry.groups[i], bounds, visible);
    // Once made, the fourth surface is uploaded every time, so its old triangles vanish when the
    // group becomes empty.
    if (!geometry.groups[3].indices.IsEmpty() || object.hasFourth)
    {
        if (!object.hasFourth)
            MakeSurface(owner, object, object.surfaces[3]);
        object.hasFourth = true;
        Upload(object.surfaces[3], geometry.groups[3], bounds, visible);
    }
}
} // namespace Game::PathsLib
