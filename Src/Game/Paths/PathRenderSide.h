// The render side of path systems: per render handle, a render object with its own surface
// material, and the surface objects of the drawn elevated parts (grounded parts are terrain
// decals), built from 'pgum' payloads. A part's surfaces are surface meshes of the material, put
// into groups of at most 64 (the material batches them by draw state); a hidden part keeps its
// surfaces with empty buffers.
// Render thread only (the payloads reach it through the render-thread queue's receiver).
#pragma once

#include "Src/Game/Paths/PathRenderServices.h"
#include "render/models/SurfaceMaterial.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class f3dInputLayout;

namespace Game::PathsLib
{
inline constexpr uint32_t kPathSurfacesPerBatch = 64;
inline constexpr uint32_t kPathSurfaceTangentWord = 0x00FE7F7Fu;

// One uploaded vertex: position, the mesh's packed normal, texture coordinates, packed tangent.
struct PathSurfaceVertex
{
    float position[3];
    uint32_t normal;
    float uv[2];
    uint32_t tangent;
};
static_assert(sizeof(PathSurfaceVertex) == 28);

struct PathSurface
{
    std::string material;
    ExtrusionRef<SurfaceMesh> mesh;  // a mesh of the render object's material, added to it
    uint32_t changes = 0;            // draw-state changes marked
};

class PathRenderSide
{
public:
    struct SurfaceObject
    {
        PathPartRef part;
        PathSurface surfaces[4];  // top, underside, fascia, fourth (made when first needed)
        bool hasFourth = false;
        uint32_t batch = 0;
    };
    // A group of the material and the number of surfaces in it.
    struct Batch
    {
        ExtrusionRef<SurfaceGroup> group;
        uint32_t surfaces = 0;
    };
    struct RenderObject
    {
        RenderObject();
        // Takes every surface out of the material, then lets the material go.
        ~RenderObject();
        RenderObject(const RenderObject&) = delete;
        RenderObject& operator=(const RenderObject&) = delete;

        ExtrusionRef<SurfaceMaterial> material;
        // The vertex layout of the object's surfaces ("position", "normal", "texcoord",
        // "tangent"); null without a device.
        f3dInputLayout* layout = nullptr;
        std::map<const IPathPart*, std::unique_ptr<SurfaceObject>> parts;
        std::vector<Batch> batches;
        uint32_t current = 0;
    };

    // Materials come from the path system's resources through the services (not owned).
    explicit PathRenderSide(const PathRenderServices* materials) : m_materials(materials) {}

    void SetMaterials(const PathRenderServices* materials) { m_materials = materials; }
    void AddPathSystem(int32_t handle);
    void RemovePathSystem(int32_t handle);
    // One received 'pgum'.
    void Apply(int32_t handle, const PathGeometryUpdatePayload& payload);

    const RenderObject* Object(int32_t handle) const;
    uint64_t SurfaceObjectCount() const;
    // Over every render object's material: its surface meshes and its batches.
    uint64_t SurfaceMeshCount() const;
    uint64_t SurfaceBatchCount() const;
    // The indexed draws of the render objects' surfaces in the frame drawn before the last frame
    // end (any thread).
    uint64_t LastFrameDraws() const;
    // The same summed over every frame of the render objects alive now.
    uint64_t TotalDraws() const;

private:
    // One count of every render object's material, summed.
    uint64_t SumOverMaterials(uint64_t (SurfaceMaterial::*count)() const) const;
    void Update(RenderObject& owner, SurfaceObject& object, bool visible);
    uint32_t TakeBatch(RenderObject& object);
    void MakeSurface(RenderObject& owner, SurfaceObject& object, PathSurface& surface);
    static void DropObject(RenderObject& owner, SurfaceObject& object);

    const PathRenderServices* m_materials;
    std::map<int32_t, std::unique_ptr<RenderObject>> m_objects;
    // Held while the map gains or loses an object, and by the readers on other threads.
    mutable std::mutex m_objectsLock;
};
} // namespace Game::PathsLib
