// Render services for path tests: path materials by name, a terrain decal set (id -> material),
// the shape flags set on spatial entries, join parts' draw-as-path flags and the 'pgum' payloads.
#pragma once

#include "Src/Game/Paths/PathRenderServices.h"
#include "render/models/frModelResources.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace PathsTest
{
// A drawn model's record as the extrusion manager reads it: three levels, radius 0.5.
struct PathFakeModelRecord
{
    // The address of this buffer is what lookups hand out as the model pointer, so it also serves
    // as the mesh's identity when a test compares models.
    uint8_t bytes[frModelLayout::kModelBytes] = {};
    PathFakeModelRecord()
    {
        frModelLayout::Write<float>(bytes, frModelLayout::kModelRadius, 0.5f);
        frModelLayout::Write<uint16_t>(bytes, frModelLayout::kModelLodCount, 3);
    }
};

// Lookups answer from the public maps, which a test may edit before it commits parts; the other
// calls are recorded in the containers below for the test to inspect.
class PathRenderFake final : public Game::PathsLib::PathRenderServices
{
public:
    struct Decal
    {
        EntityID terrain;
        std::string material;
        // Only the outline's entry count is kept, not its points.
        size_t outlineEntries;
        float minY, maxY;
    };

    std::map<std::string, Game::PathsLib::PathMaterialData> materials;
    std::map<uint64_t, Decal> decals;
    std::map<std::string, Game::PathsLib::PathSupportData> supports{{"PathSupport_01", {"Tube_01", 2.0f}}};
    // "Kerb_01" (grounded) and "Railing_01" (elevated) with edge, post and end meshes.
    std::map<std::string, Game::PathsLib::PathExtrusionData> extrusions;
    // Decides which meshes exist: a name missing here is not found, while a scale of 0 still
    // counts as found.
    std::map<std::string, float> meshScales;
    // One model record per mesh of meshScales.
    std::map<std::string, PathFakeModelRecord> models;
    // The terrain's gradient everywhere (none: no gradient service).
    bool hasGradient = false;
    fVector3 gradient{0.0f, 1.0f, 0.0f, 0.0f};
    std::map<EntityID, uint16_t> shapeFlags;
    // Parts are matched by address, and the set does not keep them alive.
    std::set<const Game::PathsLib::IPathPart*> drawnJoinParts;
    // Each entry holds a reference to its payload, so a test that tears its path system down
    // clears this list first.
    std::vector<Game::PathsLib::PathGeometryUpdatePayloadRef> payloads;
    std::vector<int32_t> handles;
    // Ids start at 1 and only count up, so a removed decal's id is not given out again.
    uint64_t nextDecal = 1;

    // "Standard_01" and "Queue_01" with decal names "<name>_D0".."_D2" and surfaces "_S0".."_S2".
    PathRenderFake()
    {
        for (const char* name : {"Standard_01", "Queue_01"})
        {
            Game::PathsLib::PathMaterialData& m = materials[name];
            // The index is the part's draw state: a surface in state 2 of "Standard_01" gets
            // "Standard_01_S2".
            for (int i = 0; i < 3; ++i)
            {
                m.decal[i] = std::string(name) + "_D" + std::to_string(i);
                m.surface[i] = std::string(name) + "_S" + std::to_string(i);
            }
            m.underside = std::string(name) + "_Under";
            m.fascia = std::string(name) + "_Fascia";
        }
        for (const auto& [name, spacing, follow] :
             {std::tuple<const char*, float, bool>{"Kerb_01", 4.0f, true}, {"Railing_01", 2.0f, false}})
        {
            Game::PathsLib::PathExtrusionData& e = extrusions[name];
            e.edgeMesh = std::string(name) + "_Edge";
            e.postMesh = std::string(name) + "_Post";
            e.endMesh = std::string(name) + "_End";
            e.postSpacing = spacing;
            e.followSlope = follow;
            // Registers the three meshes just named, for example "Kerb_01_Edge", so that
            // FindExtrusionMesh succeeds for them.
            for (const std::string* mesh : {&e.edgeMesh, &e.postMesh, &e.endMesh})
                meshScales[*mesh] = 0.0f;
        }
    }
    // The map is ordered by id and ids rise, so the names come out in the order the decals were
    // added.
    std::vector<std::string> DecalMaterials() const
    {
        std::vector<std::string> out;
        for (const auto& [id, d] : decals)
            out.push_back(d.material);
        return out;
    }

    bool FindPathMaterial(const char* name, Game::PathsLib::PathMaterialData& out) const override
    {
        // A null name is looked up as an empty string, because a std::string key cannot be built
        // from null.
        auto it = materials.find(name ? name : "");
        // On a miss the caller's output is left untouched.
        if (it == materials.end())
            return false;
        out = it->second;
        return true;
    }
    bool FindSupportData(const char* name, Game::PathsLib::PathSupportData& out) const override
    {
        auto it = supports.find(name ? name : "");
        if (it == supports.end())
            return false;
        out = it->second;
        return true;
    }
    bool FindExtrusionData(const char* name, Game::PathsLib::PathExtrusionData& out) const override
    {
        auto it = extrusions.find(name ? name : "");
        if (it == extrusions.end())
            return false;
        out = it->second;
        // Set after the copy, which would overwrite it. It points at the map's own string rather
        // than the one in out, so repeated lookups of an entry give the same address.
        out.edgeNameId = &it->second.edgeMesh;  // one name object per extrusion entry
        return true;
    }
    bool FindExtrusionMesh(const char* name, float& lengthScale, const void*& model) const override
    {
        auto it = meshScales.find(name ? name : "");
        if (it == meshScales.end())
            return false;
        lengthScale = it->second;
        // Goes through ModelOf so that a test asking for the same mesh name gets an equal pointer.
        model = ModelOf(it->first);
        return true;
    }
    const void* ModelOf(const std::string& mesh) const
    {
        // The first request for a mesh creates its record, hence the cast in a const method. Map
        // nodes do not move on insertion, so pointers returned earlier stay valid.
        auto& record = const_cast<std::map<std::string, PathFakeModelRecord>&>(models)[mesh];
        return record.bytes;
    }
    bool FindTerrainGradient(EntityID, const fVector3&, fVector3& out) const override
    {
        // The entity and position are ignored; without a gradient, out keeps its old value.
        if (hasGradient)
            out = gradient;
        return hasGradient;
    }
    uint64_t AddTerrainDecal(EntityID terrain, const std::string& material,
                             const std::vector<Game::PathsLib::PathDecalOutlineEntry>& outline, float minY,
                             float maxY) override
    {
        const uint64_t id = nextDecal++;
        decals[id] = Decal{terrain, material, outline.size(), minY, maxY};
        return id;
    }
    // Erasing by id alone is enough since ids are unique across terrains; an unknown id does
    // nothing.
    void RemoveTerrainDecal(EntityID, uint64_t decal) override { decals.erase(decal); }
    // A later call for the same entry replaces its flags, so only the last value can be checked.
    void SetPartShapeFlags(EntityID entry, uint16_t flags) override { shapeFlags[entry] = flags; }
    bool DrawsAsPath(const Game::PathsLib::IPathPart& part) const override { return drawnJoinParts.count(&part); }
    void PostGeometryUpdate(int32_t handle, const Game::PathsLib::PathGeometryUpdatePayloadRef& payload) override
    {
        // Both lists grow together: handles[i] is the path system that payloads[i] was posted for.
        handles.push_back(handle);
        payloads.push_back(payload);
    }
};
} // namespace PathsTest
