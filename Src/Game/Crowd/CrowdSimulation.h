// The per-world crowd: guests walk in crowd particles over grid segments laid on the paths, each
// particle following the potential field of its goal group. Queued changes (goal groups, particle
// goals) are applied only by Update's main part, which runs only when the consumer tasks of the
// previous hand-out have finished; consumers write only their groups' back field tables and read
// segments that the main part alone changes.
#pragma once

#include "Src/Game/Crowd/FastRandomState.h"

#include "Src/Game/Crowd/CrowdGoalGroup.h"
#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdLinks.h"
#include "Src/Game/Crowd/CrowdParticleRecord.h"
#include "Src/Game/Crowd/CrowdPathSections.h"
#include "Src/Game/Crowd/GridSegment.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/Message.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace Game::PathsLib
{
class PathSystem;
class PathGeometryUpdatePayload;
}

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
    // Goal group fields kept, not marched again, since the crowd began (their inputs were the same).
    std::atomic<uint64_t> fieldsKept{0};
};

// The four steps of the potential-field march from one sub-cell, by direction (+row, -row,
// +column, -column): the neighbour's global cell (kNoMarchCell where the face is closed, leaves the
// padded grid, has no link or leads to a sub-cell that is not walkable), the unit cost and speed of
// the move (the face's, or the link's) and the link's kind (kNotLinked across a plain face). One
// cache line per sub-cell: the march reads a sub-cell's steps together.
struct alignas(64) MarchCell
{
    uint32_t to[4];
    float cost[4];
    float speed[4];
    uint32_t kind[4];
};
constexpr uint32_t kNoMarchCell = ~uint32_t(0);
constexpr uint32_t kNotLinked = ~uint32_t(0);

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
    // Moves the oldest pending path section on (prepare, then complete once its segment entities
    // exist). Does nothing while consumers of the last hand-out run: they read the segments.
    void ProcessPendingPathSection();
    // The 'pgum' receiver's body: one pending section per batch that names a walkable part.
    void OnPathGeometryMessages(const Messaging::MessageBatch& batch);
    // The same for payloads taken out of their messages (part states added, dropped parts removed,
    // preview payloads ignored).
    void TakePathGeometryPayloads(const std::vector<const PathsLib::PathGeometryUpdatePayload*>& payloads);
    // Connects (or disconnects) the 'pgum' receiver on the crowd's message manager.
    void ConnectPathGeometryReceiver();
    void DisconnectPathGeometryReceiver();
    // The world's scaled step and time scale [s, factor]; the movement runs while the step is > 0.
    void SetFrameStep(float step, float scale)
    {
        stepTime = step;
        rateScale = scale;
    }

    // Particles.
    virtual void AddCrowdParticleEntity(EntityID particle);
    virtual void HoldParticle(EntityID particle);
    // The main script sets it on the game thread while a world's crowd update may run on a worker.
    virtual void SetVoxelTerrain(EntityID terrain) { voxelTerrainEntity.store(terrain, std::memory_order_release); }
    // Records the entity and resolves its path system (through the entity link) into both graphs.
    // Only while no update of the crowd runs (set-up, tests): a script uses RequestPathSystem.
    virtual void SetPathSystem(EntityID system);
    // The main script sets it on the game thread while a world's crowd update may run on a worker,
    // which reads the system: only the entity is handed over, and the next update's main part
    // takes the system up from it (as it does when a loaded world replaced the system).
    void RequestPathSystem(EntityID system) { pathSystemEntity.store(system, std::memory_order_release); }
    // For worlds and tests that hold the path system itself.
    void SetPathSystemDirect(EntityID entity, PathsLib::PathSystem* system);
    PathsLib::PathSystem* GetPathSystem() const { return pathSystem; }
    EntityID VoxelTerrainEntity() const { return voxelTerrainEntity.load(std::memory_order_acquire); }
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
    // What GetParticlePosition, GetParticleVelocity, GetParticleAvoiding, GetParticleAvoidance and
    // GetParticleDetailLevel answer, from one look-up of the particle.
    void GetParticleMotion(EntityID particle, fVector3& position, float velocity[2], uint32_t& avoiding,
                           float avoidance[2], uint8_t& detail);
    virtual bool GetHeightAt(const fTransformQ& at, fVector3& height);
    // The route from the path part at `from` to the goal's group over the front route graph: 0 no
    // start part, 1 no route, 2 a route (waypoints are node centres from start to goal part).
    virtual uint32_t FindRoute(EntityID goal, const fVector3& from, std::vector<fVector3>* waypoints, float* cost);
    virtual void QueueGoalGroupAdd(int32_t id, CrowdGoalGroup* group);
    virtual void QueueGoalGroupRemoval(int32_t id);
    // Adds a reference for the caller.
    virtual CrowdGoalGroup* GetGoalGroup(int32_t id);
    virtual void SetObstacle(const fVector3& centre, float radius, bool add);
    virtual void SetDiscomfort(const fVector3& centre, float radius, float strength, bool add);
    const CrowdGrid& GetGrid() const { return m_grid; }
    const GridSegmentTable& GetSegments() const { return m_segments; }
    // The march steps of the last build, and the steps a build of every segment from scratch
    // gives now (what the kept ones must equal).
    const std::vector<MarchCell>& MarchSteps() const { return m_marchSteps; }
    std::vector<MarchCell> FullMarchSteps() const;
    virtual bool ArePathSectionsPending() const;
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
    // Path part coverage of the grid (the path-section intake's steps, public for their tests).
    void RasterisePart(const PathsLib::IPathPart& part, uint32_t cell, std::vector<PartCell>& out) const;
    float PartHeightAt(const PathsLib::IPathPart& part, float x, float z) const;
    void AssignSegments(uint64_t token, std::vector<PartCell>& cells);
    uint64_t CreateGridSegment(uint32_t cell, const float position[3], uint64_t token, bool sameLevel);
    uint64_t FindSegmentNear(uint32_t cell, float height) const;
    void LinkPartFaces(const std::vector<PartCell>& cells, const PathsLib::IPathPart& part);
    void UnlinkPartFaces(const std::vector<PartCell>& cells, const PathsLib::IPathPart& part);
    void RemoveSegmentsWithoutParts();
    // Opens and links one face between two segments of neighbouring cells (a's sub-cell steps out
    // in `direction` into b's), or takes the link and the face's bits away again.
    void LinkFace(uint64_t a, uint32_t subA, uint64_t b, uint32_t subB, uint32_t direction);
    void UnlinkFace(uint64_t a, uint32_t subA, uint32_t direction);

    const std::map<const PathsLib::IPathPart*, PartCellList>& PartCells() const { return partCells; }
    uint64_t PendingSectionCount() const;
    const CrowdPathCounters& PathCounters() const { return m_pathCounters; }
    // The route graph readers see, under the graph lock's shared side.
    template <typename F>
    void ReadNavGraph(F&& f) const
    {
        navGraphLock.AcquireShared();
        f(*navGraph);
        navGraphLock.ReleaseShared();
    }
    // The rebuild, public so tests can run it without a scheduler; it reads the connections last
    // copied from the path system.
    void RebuildNavGraph();
    // The rebuild task's halves: the build into the back graph (false without a path system),
    // and its swap to the front under the lock.
    bool BuildNavGraphBack();
    void PublishNavGraphBack();
    // Waits for a scheduled rebuild task and publishes what it built; nothing without one.
    void FinishNavGraphTask();
    void CopyPathConnections();

    // Blocks the calling fiber (or thread) until the consumers of the last hand-out have ended.
    void WaitForConsumers();
    // The same for the route graph's rebuild task, when one was scheduled, whose graph is then
    // the one routes are found on.
    void WaitForRouteGraph();
    // The next draw in [0, 1) of the crowd's own sequence; the game thread's frame task and the
    // guest tasks ordered after it draw, one at a time.
    float DrawRandom()
    {
        m_randomWord = FastRandomState::Advance(m_randomWord);
        return FastRandomState::ToUnit(m_randomWord);
    }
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
    // The march steps of every sub-cell from the segments' faces, links and costs (after the costs
    // of the frame); stamps each segment whose steps differ from the last build's. Only segments
    // whose steps revision, or a link target's, passed their last build are walked again.
    void BuildMarchSteps();
    // The group's seeds and occupied sub-cells from its goal cells (the hand-out's copy, else the
    // live ones) and its particle cells, over the current numbering and march steps.
    void ResolveFieldInputs(CrowdGoalGroup& group);
    // Whether the group's front field was computed from exactly the inputs just resolved.
    bool FieldIsCurrent(const CrowdGoalGroup& group) const;

    const std::map<EntityID, CrowdParticleRecord>& NewParticles() const { return newParticles; }
    const std::map<EntityID, CrowdParticleRecord>& GridParticles() const { return gridParticles; }
    const std::map<EntityID, CrowdParticleRecord>& OffGridParticles() const { return offGridParticles; }
    const std::map<EntityID, int32_t>& PendingParticleGoals() const { return pendingParticleGoals; }
    const std::vector<CrowdGoalGroup*>& GoalGroups() const { return goalGroups; }
    uint32_t ConsumerCount() const { return consumerCount; }
    void SetConsumerCount(uint32_t n) { consumerCount = n ? n : 1; }
    // Called by a consumer task before each goal group's field, on its worker: tests make a late
    // worker with it. Set while no consumer runs.
    void SetConsumerHook(void (*hook)(void*), void* context)
    {
        m_consumerHook = hook;
        m_consumerHookContext = context;
    }
    const CrowdCounters& Counters() const { return m_counters; }
    const CrowdTuning& Tuning() const { return tuning; }
    float StepTime() const { return stepTime; }
    float RateScale() const { return rateScale; }

    // Flags fixed at start-up.
    bool wallPushing = true;
    bool separation = true;
    // The separation walks only the pairs of particles near enough to touch (the default) or
    // every pair; both push and draw alike (the tests compare them).
    bool separationByCells = true;

protected:
    CrowdLinks m_links;

    std::vector<uint64_t> audioCellKeys;
    std::map<uint64_t, std::vector<EntityID>> particlesByCell;

    std::map<EntityID, int32_t> pendingParticleGoals;
    std::vector<CrowdGoalGroup*> goalGroups;
    std::vector<std::pair<int32_t, CrowdGoalGroup*>> pendingGoalGroupAdds;
    std::vector<int32_t> pendingGoalGroupRemovals;
    std::map<int32_t, CrowdGoalGroup*> goalGroupsById;

    std::atomic<EntityID> voxelTerrainEntity{0};
    std::atomic<EntityID> pathSystemEntity{0};
    PathsLib::PathSystem* pathSystem = nullptr;
    // The path system's revision whose connections the route graph was last built from: a commit
    // that lays no ground (a join part that is not drawn) still changes the graph's nodes.
    uint32_t navGraphRevision = 0;

    // Path-section intake: the receiver and ProcessPendingPathSection share the lock.
    mutable std::recursive_mutex sectionLock;
    std::vector<PendingPathSection> pendingSections;
    std::multimap<uint64_t, PendingSectionPart> pendingSectionParts;
    std::map<uint64_t, std::vector<NewSegmentEntry>> newSegmentsBySection;
    std::map<const PathsLib::IPathPart*, PartCellList> partCells;
    // Per token, the cells a re-laid part held before its new cells replaced them.
    std::map<uint64_t, std::vector<PartCellList>> replacedPartCells;
    Messaging::MessageReceiver* pathReceiver = nullptr;
    bool pathReceiverConnected = false;
    CrowdPathCounters m_pathCounters;

    SimpleNavGraph navGraphs[2];
    SimpleNavGraph* navGraph = &navGraphs[0];
    SimpleNavGraph* navGraphBack = &navGraphs[1];
    mutable fReadWriteLock navGraphLock;
    // The connections the rebuild reads, copied when it is scheduled (the path system changes
    // them in its own world task).
    NavConnectionMap navConnections;
    std::vector<PathsLib::PathPartRef> navConnectionParts;
    // The goal groups' parts, found with the connections for the next rebuild.
    NavGoalTable navGoals;
    std::vector<PathsLib::PathPartRef> navGoalParts;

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
    void (*m_consumerHook)(void*) = nullptr;
    void* m_consumerHookContext = nullptr;

    CrowdTuning tuning;
    CrowdGrid m_grid;
    GridSegmentTable m_segments;
    std::map<int32_t, GridSegment*> segmentsByCellOffset;
    // Segments by cellOffset / 36 (every segment has 36 cells), for the march's pops.
    std::vector<GridSegment*> m_segmentsByOrdinal;
    uint32_t m_totalCellCount = 0;
    // The march steps of every global cell, the last build's beside them, and per segment ordinal the build at which its steps last changed. Written on the
    // update's fiber before the hand-out; consumers only read them.
    std::vector<MarchCell> m_marchSteps;
    // Per segment ordinal the steps revision at which its steps were last built (layout-bound,
    // like the steps): they are built again once a segment they read has a later revision. A
    // segment whose own and link targets' shape revisions are no later than `m_shapeBuiltAt` has
    // the same steps to the same cells, and only their costs and speeds are taken anew.
    std::vector<uint64_t> m_stepsBuiltAt;
    std::vector<uint64_t> m_shapeBuiltAt;
    std::vector<uint64_t> m_stepsChangedAt;
    uint64_t m_marchStepBuild = 0;
    // Raised whenever a segment is added or removed: kept fields are dropped, the cells renumbered.
    uint64_t m_segmentLayout = 1;
    uint64_t m_lastStepsLayout = 0;
    // The face speeds' skip of quiet segments (GridSegmentSteps): its frame number from 1, and an
    // epoch that every segment's input copy carries, raised when the tuning or the layout changes.
    uint64_t m_quietFrame = 0;
    uint64_t m_quietEpoch = 0;
    uint64_t m_quietLayout = 0;
    CrowdTuning m_quietTuning;

    std::map<EntityID, CrowdParticleRecord> newParticles, gridParticles, offGridParticles;
    std::set<EntityID> heldParticles;
    std::set<uint64_t> changedSegments;

    float rateScale = 1.0f;
    float stepTime = 0.033f;
    uint32_t paddedCellSide[2] = {kPaddedSide, kPaddedSide};
    uint8_t segmentHeightSamples = 2;
    uint8_t navGraphTaskInFlight = 0;
    // The crowd's own xorshift word (separation margins, standing points): the rides draw from
    // the shared one while the crowd updates, and one sequence for both would follow the order in
    // which the threads happen to draw.
    uint32_t m_randomWord = 1u;
    // The new particles' walking speeds: a sequence of their own, drawn by the locomotion's pass
    // and by scripts on the main thread (which may add particles while the update runs).
    fRandomState m_speedRandom;
    // Set by the rebuild task when it built a back graph; read after its counter was waited for.
    bool navGraphTaskBuilt = false;

    CrowdCounters m_counters;

private:
    CrowdParticleRecord* LookupParticle(EntityID particle, bool& found);
    void OrphanCheck();
    void ApplyPendingParticleGoals();
    void ApplyPendingGoalGroupChanges();
    void GridSegmentSteps();
    bool QuietSegmentKept(const GridSegment& s) const;
    void GuestCountsPerSegment();
    void HandOutToConsumers();
    void FineDetailAudioSelection();
    void ArrivalCheck();
    void SegmentLayoutChanged() { ++m_segmentLayout; }
    void MarchGoalGroupField(CrowdGoalGroup& group, uint32_t total);
    void RelaxNeighbours(CrowdGoalGroup& group, uint32_t cell);
    float UpwindUpdate(CrowdGoalGroup& group, uint32_t cell, float current);
    bool CrossLink(const GridSegmentLink& link, CrowdParticleRecord& p, float qx, float qz, bool xAxis);
    void PostOrphaned(EntityID particle);
    void PrepareSection(uint64_t token);
    void CompleteSection(uint64_t token);
    void RemovePartCells(PartCellList& list);
    void CarrySeamHeights(const PartCell& pc);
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
