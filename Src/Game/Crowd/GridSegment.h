// One walkable layer of one crowd grid cell: per sub-cell fields (density, mean velocity,
// discomfort, ground height, walkability) and per face fields (speed, cost, open and linked
// bits) over the padded 6 by 6 sub-cells, and links into neighbouring segments. Invariant: a
// sub-cell is walkable when its blocked bit is clear or at least one path part covers it;
// border sub-cells (padded row or column 0 and 5) are never covered.
#pragma once

#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/fBitArray.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>
#include <vector>

namespace Game::Crowd
{
constexpr uint64_t kNoSegment = ~uint64_t(0);
constexpr float kCrowdFarTime = 3.4028235e38f;

// The crowd's tuning block; whoever sets a bound sets its range with it.
struct CrowdTuning
{
    float maxSpeed = 1.2f;         ///< speed into an empty sub-cell, upper flow clamp [m/s]
    float minSpeed = 0.2f;         ///< lower flow clamp [m/s]
    float speedRange = 1.0f;       ///< maxSpeed - minSpeed [m/s]
    float maxDensity = 2.0f;       ///< density from which the flow speed alone applies
    float minDensity = 0.1f;       ///< density up to which maxSpeed applies
    float densityRange = 1.9f;     ///< maxDensity - minDensity
    float distanceWeight = 0.7f;   ///< weight of speed in the unit cost
    float timeWeight = 0.475f;     ///< constant term of the unit cost
    float discomfortWeight = 0.475f;
    float densityExponent = 1.4f;  ///< exponent of the splat weights
};

struct GridSegmentLink
{
    uint8_t kind = 0;           ///< side of the target the link enters (a CrowdDirection)
    uint32_t targetSubCell = 0;  ///< padded index in the target segment
    uint64_t targetSegment = kNoSegment;
    float speed = 0.0f;
    float cost = 0.0f;
};

// The links of one direction, keyed by padded sub-cell: one slot per sub-cell and a bit mask of the
// slots in use, so a lookup in the march is an index, not a hash.
class GridSegmentLinkMap
{
public:
    const GridSegmentLink* Find(uint32_t sub) const { return Has(sub) ? &m_slots[sub] : nullptr; }
    GridSegmentLink* Find(uint32_t sub) { return Has(sub) ? &m_slots[sub] : nullptr; }
    void Set(uint32_t sub, const GridSegmentLink& link)
    {
        m_slots[sub] = link;
        m_used |= uint64_t(1) << sub;
    }
    void Erase(uint32_t sub) { m_used &= ~(uint64_t(1) << sub); }
    bool Empty() const { return m_used == 0; }
    // f(sub, link) for every link, in sub-cell order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (uint64_t bits = m_used; bits; bits &= bits - 1)
        {
            const uint32_t sub = uint32_t(__builtin_ctzll(bits));
            f(sub, m_slots[sub]);
        }
    }

private:
    bool Has(uint32_t sub) const { return sub < kPaddedCount && ((m_used >> sub) & 1u); }
    GridSegmentLink m_slots[kPaddedCount];
    uint64_t m_used = 0;
};

class GridSegment;

// The segment table: segment pointers by index, null for a free index. Free indices are reused
// earliest first.
class GridSegmentTable
{
public:
    ~GridSegmentTable();
    uint64_t Add(GridSegment* segment);
    // Takes the segment out (the caller deletes it).
    GridSegment* Remove(uint64_t index);
    GridSegment* At(uint64_t index) const { return index < m_slots.size() ? m_slots[index] : nullptr; }
    uint64_t Count() const { return m_slots.size(); }
    void DeleteAll();

private:
    std::vector<GridSegment*> m_slots;
    std::vector<uint64_t> m_free;  // ascending
};

class GridSegment
{
public:
    // Walkability and heights start closed: the path-part coverage (or a test) lays them.
    GridSegment(uint32_t cell, EntityID entity, float originX, float originY, float originZ);

    static uint32_t Sub(int32_t col, int32_t row) { return uint32_t(col + kPaddedSide * row); }
    static uint32_t XFace(int32_t col, int32_t row) { return uint32_t(row * 5 + col); }  // col | col + 1
    static uint32_t ZFace(int32_t col, int32_t row) { return uint32_t(col * 5 + row); }  // row | row + 1

    bool Walkable(uint32_t sub) const { return (blocked[sub] & 1u) == 0 || coverage[sub] >= 1; }
    // Marks an interior sub-cell covered (or not) with its ground height above the origin, and
    // opens or closes its faces towards covered interior neighbours.
    void SetCovered(int32_t col, int32_t row, bool covered, float height = 0.0f);

    // Bilinear ground height at a position in padded sub-cell units; invalid samples take the
    // mean of the valid ones among the four (0 when none is).
    float SampleHeight(float px, float pz) const;
    // The first height sample of a padded sub-cell, when valid.
    bool FirstSample(uint32_t sub, float& height) const;

    // The face between a padded sub-cell and its neighbour in a direction, with the face's bits.
    static bool FaceOf(uint32_t sub, uint32_t direction, uint32_t& face, bool& xFace);
    bool FaceOpen(uint32_t face, bool xFace) const { return xFace ? openX.Test(face) : openZ.Test(face); }
    bool FaceLinked(uint32_t face, bool xFace) const { return xFace ? linkedX.Test(face) : linkedZ.Test(face); }
    const GridSegmentLink* LinkFrom(uint32_t direction, uint32_t sub) const { return links[direction].Find(sub); }
    GridSegmentLink* LinkFrom(uint32_t direction, uint32_t sub) { return links[direction].Find(sub); }

    // The flow fields of every update: totals then zeros (static discomfort stays). A segment
    // that nothing wrote since its last clear is left as it is: its fields are still zeros.
    void ClearFlowFields();
    void AverageVelocities();
    // Returns whether any face or link value (of this segment or a link target) took a new value.
    bool ComputeSpeedAndCost(const GridSegmentTable& table, const CrowdTuning& tuning);
    void UpdateDetailLevel(float cameraX, float cameraY, float cameraZ);

    // The inputs ComputeSpeedAndCost reads of a segment besides its flow fields: walkability and
    // static discomfort by copy, faces and links through stepsRevision, the tuning through the
    // owner's epoch. RefreshInputSnapshot retakes the copy, stamped with the frame, when one differs,
    // so `inputsFrame` is the first frame since which they stood as they are.
    void RefreshInputSnapshot(uint64_t epoch, uint64_t frame);
    uint64_t inputsFrame = 0;
    uint64_t inputsEpoch = 0;
    uint64_t inputsRevision = 0;  ///< LastStepsRevision() at the copy
    // Set when a run of ComputeSpeedAndCost in frame `quietFrame` stored nothing while this segment
    // and every link target carried no flow. Links come in pairs that compute one value into a
    // shared slot, so another run stores nothing while no flow came and no input changed since.
    bool quietMemo = false;
    uint64_t quietFrame = 0;

    // The march steps' stamp: whatever the steps read of this segment (its faces and their bits,
    // links, walkability, face and link costs and speeds) changes only through a write that raises
    // `stepsRevision` to the next number of one sequence shared by every segment, or, for the costs
    // and speeds the crowd recomputes each frame, marks `stepsDirty` when a value differs from the
    // one it replaces (the crowd's next build of the steps turns the marks into revisions). So steps built
    // when the sequence stood at N are current while no segment they read has a revision past N.
    // Every write but the costs' and speeds' is a change of shape (which steps exist and where
    // they lead): StepsChanged raises `shapeRevision` with `stepsRevision`, CostsChanged only the
    // latter. Another segment's steps read this one's shape alone (the walkability of its
    // sub-cells behind their links).
    void StepsChanged();
    void CostsChanged();
    static uint64_t LastStepsRevision();
    uint64_t stepsRevision = 0;
    uint64_t shapeRevision = 0;
    bool stepsDirty = false;

    float velocitySum[kPaddedCount][2];
    float density[kPaddedCount];
    float staticDiscomfort[kPaddedCount];
    float dynamicDiscomfort[kPaddedCount];
    float speedPosX[kFaceCount], speedNegX[kFaceCount], costPosX[kFaceCount], costNegX[kFaceCount];
    float speedPosZ[kFaceCount], speedNegZ[kFaceCount], costPosZ[kFaceCount], costNegZ[kFaceCount];
    uint8_t blocked[kPaddedCount];
    int8_t coverage[kPaddedCount];
    std::vector<float> heights;  // heightSamples^2 per sub-cell, row-major over 12 by 12
    fBitArray heightValid;
    fBitArray linkedX, linkedZ, openX, openZ;
    uint8_t guestCounts[9];
    // Set by whatever adds to density, velocitySum, dynamicDiscomfort or guestCounts (the
    // update's splat and guest counts); ClearFlowFields zeros them only while it is set.
    bool flowFieldsWritten = true;
    GridSegmentLinkMap links[4];  // by CrowdDirection
    uint8_t heightSamples = 2;
    uint8_t detailLevel = 0;  ///< 0 near the camera, 1 far
    int32_t cellOffset = -1;  ///< first global cell number, -1 until numbered
    float totalDensity = 0.0f;
    int32_t width = kPaddedSide, height = kPaddedSide;
    uint64_t index = 0;
    EntityID entity = 0;
    uint32_t transformIndex = 0xFFFFFFFFu;
    int32_t useCount = 0;
    uint32_t cell = kNoCell;
    float inputsStaticDiscomfort[kPaddedCount];
    uint8_t inputsBlocked[kPaddedCount];
    int8_t inputsCoverage[kPaddedCount];
    // The segment entity's world position (segments do not move), cached so that consumer tasks
    // never read the transform hierarchy.
    float origin[3] = {0.0f, 0.0f, 0.0f};
};

// Inline: the potential-field march asks for faces several times per sub-cell it reaches.
inline bool GridSegment::FaceOf(uint32_t sub, uint32_t direction, uint32_t& face, bool& xFace)
{
    const int32_t col = int32_t(sub % kPaddedSide), row = int32_t(sub / kPaddedSide);
    switch (direction)
    {
    case kDirPosRow:
        if (row + 1 >= kPaddedSide)
            return false;
        face = ZFace(col, row);
        xFace = false;
        return true;
    case kDirNegRow:
        if (row < 1)
            return false;
        face = ZFace(col, row - 1);
        xFace = false;
        return true;
    case kDirPosCol:
        if (col + 1 >= kPaddedSide)
            return false;
        face = XFace(col, row);
        xFace = true;
        return true;
    default:
        if (col < 1)
            return false;
        face = XFace(col - 1, row);
        xFace = true;
        return true;
    }
}

// Speed and unit cost of entering a sub-cell of density r with flow (mean velocity along the move)
// and discomfort: the continuum model's blend between the topographic and the flow speed.
void CrowdFaceSpeedAndCost(const CrowdTuning& t, float r, float flowAlong, float discomfort, float& speed,
                           float& cost);
} // namespace Game::Crowd
