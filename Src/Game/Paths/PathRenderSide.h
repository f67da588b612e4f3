// The render side of path systems: per render handle, the surface objects of the drawn elevated
// parts (grounded parts are terrain decals), built from 'pgum' payloads. Surfaces are grouped in
// batches of at most 64; a hidden part keeps its surfaces with empty buffers.
// Render thread only (the payloads reach it through the render-thread queue's receiver).
#pragma once

#include "Src/Game/Paths/PathRenderServices.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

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

struct PathSurface
{
    std::string material;
    std::vector<PathSurfaceVertex> vertices;
    std::vector<uint16_t> indices;
    PathPartBounds bounds{};
    uint32_t changes = 0;  // draw-state changes marked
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
    struct RenderObject
    {
        std::map<const IPathPart*, std::unique_ptr<SurfaceObject>> parts;
        std::vector<uint32_t> batches;  // surfaces per batch
        uint32_t current = 0;
    };

    // Materials come from the path system's resources through the services (not owned).
    explicit PathRenderSide(const PathRenderServices* materials) : m_materials(materials) {}

    void SetMaterials(const PathRenderServices* materials) { m_materials = materials; }
    void AddPathSystem(int32_t handle) { m_objects[handle]; }
    void RemovePathSystem(int32_t handle) { m_objects.erase(handle); }
    // One received 'pgum'.
    void Apply(int32_t handle, const PathGeometryUpdatePayload& payload);

    const RenderObject* Object(int32_t handle) const;
    uint64_t SurfaceObjectCount() const;

private:
    void Update(RenderObject& owner, SurfaceObject& object, bool visible);
    uint32_t TakeBatch(RenderObject& object);

    const PathRenderServices* m_materials;
    std::map<int32_t, RenderObject> m_objects;
};
} // namespace Game::PathsLib
