// The per-world crowd: guests walk in crowd particles over grid segments laid on the paths, each
// particle following the potential field of its goal group. Queued changes (goal groups, particle
// goals) are applied only by Update's main part, which runs only when the consumer tasks of the
// previous hand-out have finished; consumers write only their groups' back field tables and read
// segments that the main part alone changes.
#pragma once

#include "Src/Game/Crowd/CrowdGoalGroup.h"
#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdLinks.h"
#include "Src/Game/Crowd/CrowdParticleRecord.h"
#include "Src/Game/Crowd/GridSegment.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Game::Crowd
{
// The closed channel of goal groups that the consumers drain.
struct GoalGroupChannel
{
    std::atomic<uint32_t> lockWord{0};
    uint8_t closed = 0;
    CrowdGoalGroup** items = nullptr;
    uint32_t capacity = 0, count = 0, readIndex = 0, writeIndex = 0;
    uint8_t ownsItems = 0;
};

// Counts for the park log and tests (written by Update's fiber, read between frames).
struct CrowdCounters
{
    std::atomic<uint64_t> arrivals{0};
    std::atomic<uint64_t> orphans{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> mainParts{0};
    // Goal groups in the last hand-out.
    std::atomic<uint64_t> handedOut{0};
};

class CrowdSimulation : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kName = "Game::Crowd::CrowdSimulation";

    CrowdSimulation();
    // Waits for the consumers and the route-graph task before it frees what they use.
    ~CrowdSimulation() override;
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    void SetUp(const CrowdLinks& links);
    const CrowdLinks& Links() const { return m_links; }

    // Per frame (the world's crowd tasks).
    void Update();
    // Path sections become grid segments in the path-section intake; nothing is queued until then.
    void ProcessPendingPathSection() {}
    // The world's scaled step and time scale [s, factor]; the movement runs while the step is > 0.
    void SetFrameStep(float step, float scale)
    {
        stepTime = step;
        rateScale = scale;
    }

    // Particles.
    virtual void AddCrowdParticleEntity(EntityID particle);
    virtual void HoldParticle(EntityID particle);
    virtual void SetVoxelTerrain(EntityID terrain) { voxelTerrainEntity = terrain; }
    virtual void SetPathSystem(EntityID system) { pathSystemEntity = system; }
    virtual float GetParticleDensity(EntityID particle);
    virtual fVector3 GetParticlePosition(EntityID particle);
    virtual void ReattachParticle(EntityID particle, const fTransformQ& transform);
    virtual fVector3 GetEntityPosition(EntityID entity);
    virtual bool GetParticleWorldPosition(EntityID particle, fVector3& out);
    // Unknown entities answer zeros and change nothing.
    virtual void GetParticleVelocity(EntityID particle, float out[2]);
    virtual uint32_t GetParticleAvoiding(EntityID particle);
    virtual const float* GetParticleAvoidance(EntityID particle);
    virtual void SetParticleSplatWeight(EntityID particle, float weight);
    virtual int32_t GetParticleGoalGroup(EntityID particle);
    // The record from the grid map (free = not held), the new map (free) or the off-grid map (not
    // free); null, with free false, for an entity in no map.
    virtual CrowdParticleRecord* FindParticle(EntityID particle, bool& free);
    virtual void SetParticleRadius(EntityID particle, float radius);
    virtual void SetParticlePaused(EntityID particle, bool stop);
    virtual uint8_t GetParticleDetailLevel(EntityID particle);
    virtual bool GetHeightAt(const fTransformQ& at, fVector3& height);
    // Route queries belong to the navigation graph: no start part yet.
    virtual uint32_t FindRoute(EntityID goal, const fVector3& from, std::vector<EntityID>* route, float* distance)
    {
        return 0;
    }
    virtual void QueueGoalGroupAdd(int32_t id, CrowdGoalGroup* group);
    virtual void QueueGoalGroupRemoval(int32_t id);
    // Adds a reference for the caller.
    virtual CrowdGoalGroup* GetGoalGroup(int32_t id);
    virtual void SetObstacle(const fVector3& centre, float radius, bool add);
    virtual void SetDiscomfort(const fVector3& centre, float radius, float strength, bool add);
    const CrowdGrid& GetGrid() const { return m_grid; }
    const GridSegmentTable& GetSegments() const { return m_segments; }
    virtual bool ArePathSectionsPending() const { return false; }
    virtual void QueueParticleGoal(EntityID particle, int32_t goalGroupId);
    virtual void RemoveParticle(EntityID particle);

    // Lookups of the grid (any position; off the grid finds nothing).
    GridSegment* FindSegmentAt(uint32_t cell, uint32_t subCell, float height) const;
    // The neighbouring padded sub-cell, across a link where the neighbour is blocked and one leaves.
    bool NeighbourSubCell(const GridSegment& s, uint32_t sub, uint32_t direction, GridSegment*& outSegment,
                          uint32_t& outSub) const;
    void NumberSegmentCells();
    uint32_t TotalCellCount() const { return m_totalCellCount; }

    // Segments laid by the path-part coverage (or by hand): main part only, with no consumer running.
    // The segment covers the cell's sub-cells set in `coverMask` (bit col - 1 + 4 (row - 1)) at the
    // given ground height; its entity (0 for none) stands at the cell's corner at that height.
    uint64_t AddGridSegment(uint32_t cell, float groundHeight, EntityID entity, uint32_t coverMask = 0xFFFFu);
    // Links two segments of neighbouring cells across their shared edge on every row or column
    // where both sides are walkable; false when the cells do not touch.
    bool LinkSegments(uint64_t a, uint64_t b);
    void SetSubCellCovered(uint64_t segment, int32_t col, int32_t row, bool covered);
    void RemoveGridSegment(uint64_t segment);
    // Blocks the calling fiber (or thread) until the consumers of the last hand-out have ended.
    void WaitForConsumers();
    bool ConsumersRunning() const { return consumerCounter.Get() != 0; }

    // Steps of the update, public for the tests of each.
    void CommitParticleChanges();
    void DetachParticle(CrowdParticleRecord& record);
    void SplatParticles(float t);
    void AddDiscomfortDisc(const fVector3& centre, float radius, float value, bool add);
    void ComputeGoalGroupField(CrowdGoalGroup& group);
    void StepGoalGroupParticles(CrowdGoalGroup& group, float t);
    void SeparateParticles();
    void PushFromWalls(CrowdParticleRecord& record, GridSegment& s);
    // Copies each group's particle cells for its consumer (done at the hand-out).
    void SnapshotParticleCells(CrowdGoalGroup& group);

    const std::map<EntityID, CrowdParticleRecord>& NewParticles() const { return newParticles; }
    const std::map<EntityID, CrowdParticleRecord>& GridParticles() const { return gridParticles; }
    const std::map<EntityID, CrowdParticleRecord>& OffGridParticles() const { return offGridParticles; }
    const std::map<EntityID, int32_t>& PendingParticleGoals() const { return pendingParticleGoals; }
    const std::vector<CrowdGoalGroup*>& GoalGroups() const { return goalGroups; }
    uint32_t ConsumerCount() const { return consumerCount; }
    void SetConsumerCount(uint32_t n) { consumerCount = n ? n : 1; }
    const CrowdCounters& Counters() const { return m_counters; }
    const CrowdTuning& Tuning() const { return tuning; }
    float StepTime() const { return stepTime; }
    float RateScale() const { return rateScale; }

    // Flags fixed at start-up.
    bool wallPushing = true;
    bool separation = true;

protected:
    CrowdLinks m_links;

    std::vector<uint64_t> audioCellKeys;
    std::map<uint64_t, std::vector<EntityID>> particlesByCell;

    std::map<EntityID, int32_t> pendingParticleGoals;
    std::vector<CrowdGoalGroup*> goalGroups;
    std::vector<std::pair<int32_t, CrowdGoalGroup*>> pendingGoalGroupAdds;
    std::vector<int32_t> pendingGoalGroupRemovals;
    std::map<int32_t, CrowdGoalGroup*> goalGroupsById;

    EntityID voxelTerrainEntity = 0;
    EntityID pathSystemEntity = 0;

    TaskRecord navGraphTask;
    TaskCounter navGraphTaskCounter;

    GoalGroupChannel* groupChannel = nullptr;
    CrowdGoalGroup** groupChannelItems = nullptr;
    struct ConsumerEntry
    {
        TaskRecord record;
        CrowdSimulation* crowd = nullptr;
    };
    std::vector<ConsumerEntry> consumerTasks;
    TaskCounter consumerCounter;
    uint32_t consumerCount = 1;

    CrowdTuning tuning;
    CrowdGrid m_grid;
    GridSegmentTable m_segments;
    std::map<int32_t, GridSegment*> segmentsByCellOffset;
    // Segments by cellOffset / 36 (every segment has 36 cells), for the march's pops.
    std::vector<GridSegment*> m_segmentsByOrdinal;
    uint32_t m_totalCellCount = 0;

    std::map<EntityID, CrowdParticleRecord> newParticles, gridParticles, offGridParticles;
    std::set<EntityID> heldParticles;
    std::set<uint64_t> changedSegments;

    float rateScale = 1.0f;
    float stepTime = 0.033f;
    uint32_t paddedCellSide[2] = {kPaddedSide, kPaddedSide};
    uint8_t segmentHeightSamples = 2;
    uint8_t navGraphTaskInFlight = 0;

    CrowdCounters m_counters;

private:
    CrowdParticleRecord* LookupParticle(EntityID particle, bool& found);
    void OrphanCheck();
    void ApplyPendingParticleGoals();
    void ApplyPendingGoalGroupChanges();
    void GridSegmentSteps();
    void GuestCountsPerSegment();
    void HandOutToConsumers();
    void FineDetailAudioSelection();
    void ArrivalCheck();
    void MarchGoalGroupField(CrowdGoalGroup& group, uint32_t total);
    void RelaxNeighbours(CrowdGoalGroup& group, GridSegment& s, uint32_t sub);
    float UpwindUpdate(CrowdGoalGroup& group, GridSegment& s, uint32_t sub, float current);
    bool CrossLink(const GridSegmentLink& link, CrowdParticleRecord& p, float qx, float qz, bool xAxis);
    void PostOrphaned(EntityID particle);
    static void ConsumerBody(void* data);
    static void NavGraphTaskBody(void* data);
};

// The larger root of ((t - Tx) / Cx)^2 + ((t - Tz) / Cz)^2 = 1 over the axes used; an axis that is
// not used, or whose cost is 0, drops out (so one axis gives T + C).
float SolveArrivalTime(float tx, float cx, bool useX, float tz, float cz, bool useZ);
// The four splat sub-cells around a position (base, +x, +x+z, +z) and their weights.
void CrowdSplatWeights(float px, float pz, float exponent, int32_t& baseX, int32_t& baseZ, float w[4]);
// A random standing point on the crowd's ground within 1 m of the entity along x and z; the height
// stays the entity's where no ground answers.
fTransformQ RandomCrowdPointNear(EntityID entity, CrowdSimulation& crowd, TransformManager& transforms);
} // namespace Game::Crowd
