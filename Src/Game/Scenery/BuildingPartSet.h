// A building part set: the building editor's working selection of modular scenery pieces by
// placement id. Building groups are flattened into their pieces when added or removed (a group
// met twice in one call, listing itself or listing one that lists it back, is skipped). The set
// keeps the number of members that may not be edited and the highlight channels it shows on its
// members' entities. Script (game) thread only; no lock of its own.
#pragma once

#include "Src/Game/Placement/PlacementPartManager.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <cstdint>

namespace Game::SceneryLib::Editor
{
// The scene graph's render flags: kind 4 << i is highlight channel i.
class SceneRenderFlags
{
public:
    virtual void ModifyFlags(EntityID entity, uint32_t kind, bool set, bool includeDescendants) = 0;

protected:
    ~SceneRenderFlags() = default;
};

// World transforms of member entities (DebugDraw only); answers false without a transform.
class WorldTransformSource
{
public:
    virtual bool GetWorldTransform(EntityID entity, fTransformQ& out) = 0;

protected:
    ~WorldTransformSource() = default;
};

struct BuildingRegion
{
    float size[2] = {0.0f, 0.0f};
    fTransformQ transform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
};

class BuildingPartSet final : public fRefCounted
{
public:
    static constexpr const char* kIndexError = "Index was <= 0. Index starts counting from 1.";

    BuildingPartSet(Game::PlacementLib::PlacementPartManager* parts, SceneRenderFlags* sceneGraph,
                    WorldTransformSource* transforms)
        : m_parts(parts), m_sceneGraph(sceneGraph), m_transforms(transforms)
    {
    }

    // True when any piece was new. An id that names no part is ignored (false).
    bool Add(int32_t partID);
    void Remove(int32_t partID);
    // Members from 1; an index outside 1..Count gives false and the index error.
    bool Get(int64_t index, uint32_t& partID, const char** error) const;
    void Clear();
    bool Equals(const BuildingPartSet& other) const;
    bool Contains(int32_t partID) const;
    uint32_t Count() const { return uint32_t(m_members.Count()); }
    void SetAllPiecesUneditable(bool flag);
    bool CanEdit() const { return m_uneditableCount == 0; }
    // The smallest upright box around the grid props, aligned with one of their orientations.
    BuildingRegion CalculateRegion() const;
    // False (no results) when the set has no grid prop.
    bool CalculateTopAndBottom(float& top, float& bottom) const;
    // The mask of 1 << (channel mod 32) over the channels; channels 0-3 reach the entities.
    void SetHighlight(const uint32_t* channels, uint32_t count);
    // Reads every member entity's world transform; answers how many it read.
    uint32_t DebugDraw() const;

    int32_t UneditableCount() const { return m_uneditableCount; }
    uint32_t HighlightMask() const { return m_highlightMask; }
    uint64_t Capacity() const { return m_members.Capacity(); }

private:
    ~BuildingPartSet() override = default;
    bool AddVisiting(int32_t partID, fArray<int32_t>& visited);
    void RemoveVisiting(int32_t partID, fArray<int32_t>& visited);
    void ApplyHighlight(EntityID entity, uint32_t mask) const;
    static int32_t EditStateOf(const Game::PlacementLib::PlacementPartDataRef& data);

    Game::PlacementLib::PlacementPartManager* m_parts;
    SceneRenderFlags* m_sceneGraph;
    WorldTransformSource* m_transforms;
    fArray<uint32_t> m_members;
    int32_t m_uneditableCount = 0;
    uint32_t m_highlightMask = 0;
};
} // namespace Game::SceneryLib::Editor
