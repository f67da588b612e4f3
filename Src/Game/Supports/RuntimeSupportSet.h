// The runtime form of a support set: its parts resolved to mesh entries of the set's own
// extrusion instance (tubes and models, each named by its index, -1 for none) and its bones read
// into model-space points, orientations and cut normals that the solver uses as they stand.
#pragma once

#include "Src/Game/Supports/SupportSetRecords.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "render/models/ExtrusionManager.h"

#include <functional>

#include <string>
#include <vector>

namespace Game::TrackLib
{
class TrackModelBones;
}

namespace Game::Supports
{
struct SupportBendPiece
{
    int32_t model;
    float angle;  // radians
    fVector3 boneOffset;
};

struct SupportLeg
{
    fTransform start;
    fTransform end;
    fVector3 startCut;  // zero: a square cut
    fVector3 endCut;
    uint32_t flags;
    int32_t columnType;
};

struct SupportPieceType
{
    int32_t model;
    fQuaternion orientation;
    float leastHeight;
    float greatestHeight;
    uint32_t flags;
    uint32_t legCount;
    SupportLeg legs[kSupportMaxLegs];
};

struct SupportColumnType
{
    int32_t tube, capModel1, capModel2;
    float radius;
    float braceSpacing;
};

struct SupportFooterType
{
    int32_t model, foundationTube;
    float height;
    float clearance;
};

struct SupportBraceType
{
    int32_t levelTube, jointModel, slantedTube, slantedEndModel;
};

struct SupportSwivel
{
    int32_t tube, model;
    float scale1, scale2, radius, length;
};

// One of the extrusion instance's level-of-detail steps, in the extrusion renderer's terms.
struct SupportLodStep
{
    int32_t level, a, b;
    float distanceSquared;
};

struct SupportPart
{
    std::string name;
    ExtrusionRef<ExtrusionMeshEntry> mesh;  // empty when the part's model did not resolve
};

// Leg flags.
enum : uint32_t
{
    kSupportLegStartCap2 = 1,
    kSupportLegEndCap2 = 2,
    kSupportLegStartCap1 = 4,
    kSupportLegEndCap1 = 8,
    kSupportLegDrop = 16,
    kSupportLegStartCutOwnAxis = 32,
    kSupportLegEndCutOwnAxis = 64,
};

class RuntimeSupportSet
{
public:
    static constexpr SupportLodStep kLodSteps[3] = {{0, 1, 1, 2500.0f}, {1, 1, 2, 40000.0f}, {2, 1, 4, 160000.0f}};

    // Builds from checked resource data; bones are the set entity's models' (none: the missing-
    // bone case everywhere). False, leaving the set empty, for a piece type of more than four
    // legs or a leg whose column type is neither -1 nor one of the set's.
    // drawnModels resolves a part's "model2" record by name (null: none resolves); materials is
    // where the parts' materials are named (null: the default material).
    bool Build(const SupportSetRecord& record, EntityID entity, const TrackLib::TrackModelBones* bones,
               const std::function<const void*(const char*)>& drawnModels = {}, ResourceProvider* materials = nullptr);
    void Clear();

    const SupportSetRecord* record = nullptr;
    ExtrusionRef<ExtrusionManager> extrusion;
    std::vector<SupportPart> tubes;
    std::vector<SupportPart> models;
    std::vector<SupportBendPiece> bendPieces;
    std::vector<SupportPieceType> pieceTypes;
    std::vector<SupportColumnType> columnTypes;
    std::vector<SupportFooterType> footerTypes;
    std::vector<SupportBraceType> braceTypes;
    bool hasSwivel = false;
    SupportSwivel swivel{};

private:
    int32_t ResolveTube(const char* name);
    int32_t ResolveModel(const char* name);
    ExtrusionRef<ExtrusionMeshEntry> MeshEntry(const char* name, uint8_t pointMode);

    std::function<const void*(const char*)> m_models;
};
} // namespace Game::Supports
