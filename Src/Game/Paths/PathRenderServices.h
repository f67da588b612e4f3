// What a path system's geometry step asks of the world and the renderers: path material and
// extrusion data, the terrain's decal set, the shape flags of spatial entries, whether a join
// part draws as a path, and the 'pgum' post to the render side. The game world supplies these;
// tests supply a recording fake. Path system's world task only.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class ResourceProvider;

namespace Game::PathsLib
{
// Drawing states of a part in a geometry payload.
enum PathDrawState : int32_t
{
    PathDrawState_Committed = 0,
    PathDrawState_Preview = 1,
    PathDrawState_Refused = 2,
};

// Shape flag bits of a part's spatial entries.
inline constexpr uint16_t kPathShapeShown = 1;
inline constexpr uint16_t kPathShapeShownElevated = 256;
inline constexpr uint16_t kPathShapeHiddenByPreview = 512;

// The contract between a path system and its render side: which parts appeared (with a state),
// which drawings are dropped, which parts are shown or hidden. Counted; a 'pgum' holds one
// reference and drops it when it is destroyed.
class PathGeometryUpdatePayload final : public fRefCounted
{
public:
    // Keyed by part address (key order); each entry holds the part.
    std::map<const IPathPart*, std::pair<PathPartRef, int32_t>> states;
    std::unordered_map<const IPathPart*, PathPartRef> dropped;
    std::map<const IPathPart*, std::pair<PathPartRef, uint8_t>> visibility;
    uint8_t preview = 0;

    void SetState(const PathPartRef& p, int32_t state);
    void SetVisible(const PathPartRef& p, bool shown);
    void Drop(const PathPartRef& p);
    bool IsEmpty() const { return states.empty() && dropped.empty() && visibility.empty(); }
};
using PathGeometryUpdatePayloadRef = fRefHandle<PathGeometryUpdatePayload>;

// A "pathmaterial" resource's names: surface materials (first to third by drawing state, seventh
// underside, eighth fascia) and the terrain decal materials by drawing state.
struct PathMaterialData
{
    std::string surface[3];
    std::string underside;
    std::string fascia;
    std::string decal[3];
};

// A "pathsupport" resource: the support type passed on to the support component, and the
// spacing between supports along a path (metres).
struct PathSupportData
{
    std::string supportType;
    float spacing = 0.0f;
};

// A "pathextrusion" resource: the meshes of a path's edge strip, its posts and end pieces (empty:
// none), the spacing of posts and whether posts and end pieces follow the slope. `edgeNameId` is
// the identity of the edge mesh name object: neighbours whose data share it need no end piece
// between them.
struct PathExtrusionData
{
    std::string edgeMesh;
    std::string postMesh;
    std::string endMesh;
    const void* edgeNameId = nullptr;
    float postSpacing = 0.0f;
    bool followSlope = false;
};

// One outline entry of a terrain decal: the x, z of an edge's start and its two control points.
struct PathDecalOutlineEntry
{
    float start[2];
    float control1[2];
    float control2[2];
};

class PathRenderServices
{
public:
    virtual bool FindPathMaterial(const char* name, PathMaterialData& out) const = 0;
    virtual bool FindSupportData(const char* name, PathSupportData& out) const = 0;
    virtual bool FindExtrusionData(const char* name, PathExtrusionData& out) const = 0;
    // Resolves an extrusion mesh by name: its "model2" record and its length scale as stored (0
    // reads as 1).
    virtual bool FindExtrusionMesh(const char* name, float& lengthScale, const void*& model) const = 0;
    // The gradient of the terrain's smooth iso value at a point (not normalised); false without one.
    virtual bool FindTerrainGradient(EntityID terrain, const fVector3& point, fVector3& gradient) const = 0;
    // The decal id in the terrain's decal set (under the terrain's decal lock); 0 when none.
    virtual uint64_t AddTerrainDecal(EntityID terrain, const std::string& material,
                                     const std::vector<PathDecalOutlineEntry>& outline, float minY, float maxY) = 0;
    virtual void RemoveTerrainDecal(EntityID terrain, uint64_t decal) = 0;
    // The flag word on the shapes of every child of the spatial entry that has a database entry.
    virtual void SetPartShapeFlags(EntityID spatialEntry, uint16_t flags) = 0;
    // A join part's registry flag; other kinds always draw.
    virtual bool DrawsAsPath(const IPathPart& part) const = 0;
    // 'pgum' with the path system's render handle; the message holds its own reference.
    virtual void PostGeometryUpdate(int32_t renderHandle, const PathGeometryUpdatePayloadRef& payload) = 0;
    // The resources the surfaces' fragment materials resolve in; none draws them with the
    // fallback material.
    virtual ResourceProvider* MaterialResources() const { return nullptr; }

protected:
    ~PathRenderServices() = default;
};
} // namespace Game::PathsLib
