// A track mesh definition built from a loaded "trackmesh" resource: bone frames of the track's
// cross-section, parts bound to mesh entries of the track's own extrusion renderer instance, and
// four 32-bit part masks per element. Masks name parts by index modulo 32; bones index by 8 bits.
#pragma once

#include "render/models/ExtrusionManager.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <vector>

namespace Game::TrackLib
{
struct TrackMeshRecord;
class TrackModelSource;
class TrackModelBones;

// One level of detail of the track's extrusion instance: two detail divisors and the squared
// distance up to which the level serves.
struct TrackExtrusionLevel
{
    uint32_t level;
    uint32_t divisorA;
    uint32_t divisorB;
    float squaredDistance;
};
struct TrackExtrusionParameters
{
    TrackExtrusionLevel levels[3];
};
// 75 m, 250 m and 500 m.
TrackExtrusionParameters DefaultTrackExtrusionParameters();

struct TrackMeshBone
{
    fTransform frame;  // rows R, U, F and the position
    uint32_t kept[2];
    uint32_t flags;
};

struct TrackMeshPart
{
    static constexpr uint8_t kNoBone = 0xFF;
    ExtrusionRef<ExtrusionMeshEntry> mesh;  // null: no mesh (kind 12, or the model is missing or not drawn)
    fStringA model;
    uint32_t kind = 0;
    uint32_t kept = 0;
    float length = 0.0f;  // the model's extent along z; 0 without a mesh
    uint8_t startBone = kNoBone;
    uint8_t endBone = kNoBone;
    std::vector<fVector4> supportPoints;  // kind 13 only
};

struct TrackPartMasks
{
    uint32_t mask[4];
};

struct TrackRepeatLayout
{
    int32_t start;
    int32_t count;
    int32_t step;
};

class TrackMesh
{
public:
    static constexpr uint32_t kKindNoMesh = 12;
    static constexpr uint32_t kKindSupportProfile = 13;

    TrackMesh() = default;
    ~TrackMesh() { Release(); }
    TrackMesh(const TrackMesh&) = delete;
    TrackMesh& operator=(const TrackMesh&) = delete;

    // Models and bones are looked up for entity; bones may be null (no skeletons).
    void Build(const TrackMeshRecord& resource, const TrackModelSource& models, const TrackModelBones* bones,
               EntityID entity, const TrackExtrusionParameters& parameters);
    void Release();

    // The element's mask of index a + 2 b; 0 for an element the definition does not hold.
    uint32_t PartMask(const fStringA& elementName, uint32_t a, uint32_t b) const;
    static TrackRepeatLayout RepeatLayout(const TrackMeshPart& part, int32_t n);

    // The track's extrusion manager: its mesh entries, and the blocks and pieces of its rails.
    const ExtrusionRef<ExtrusionManager>& Extrusion() const { return m_extrusion; }
    const std::vector<TrackMeshBone>& Bones() const { return m_bones; }
    const std::vector<TrackMeshPart>& Parts() const { return m_parts; }
    const fStringA& Name() const { return m_name; }
    uint64_t ElementCount() const { return m_elements.Size(); }
    const TrackExtrusionParameters& Parameters() const { return m_parameters; }

private:
    ExtrusionRef<ExtrusionManager> m_extrusion;
    std::vector<TrackMeshBone> m_bones;
    std::vector<TrackMeshPart> m_parts;
    fHashMap<fStringA, TrackPartMasks> m_elements;
    fStringA m_name;
    TrackExtrusionParameters m_parameters{};
};
} // namespace Game::TrackLib
