// A goal group: the goal entities of one group type, the particles that walk to them and, per grid
// segment, the flow field the consumers compute towards the goals. The crowd holds a reference for
// each list or map entry; goal cells change only under the group's lock held exclusively.
#pragma once

#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdSearchOpenList.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace Game::Crowd
{
struct CrowdParticleRecord;

struct GoalCell
{
    int32_t subCell = 0;  ///< padded sub-cell index within its cell
    uint64_t cell = kNoCell;
    float height = 0.0f;  ///< [m]
};

// The flow of one goal group across the faces of one grid segment. A consumer writes the back
// layers while the frame's tail reads the front ones beside them: a layer keeps to lines of its own.
struct alignas(64) GoalGroupSegmentField
{
    float directionZ[kFaceCount] = {};
    float directionX[kFaceCount] = {};
    float velocityX[kPaddedCount] = {};  ///< indexed by x-face
    float velocityZ[kPaddedCount] = {};  ///< indexed by z-face
    uint32_t width = kPaddedSide, height = kPaddedSide;
};

// Where a particle of the group stood at the hand-out: what the consumers mark occupied.
struct GoalGroupParticleCell
{
    uint64_t segment;
    uint32_t subCell;
};

class CrowdGoalGroup
{
public:
    CrowdGoalGroup();
    virtual ~CrowdGoalGroup();
    CrowdGoalGroup(const CrowdGoalGroup&) = delete;
    CrowdGoalGroup& operator=(const CrowdGoalGroup&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    void AddSegmentLayers(uint64_t segmentIndex);
    void RemoveSegmentLayers(uint64_t segmentIndex);
    void SwapLayers()
    {
        std::swap(frontLayers, backLayers);
        std::swap(frontWritten, backWritten);
    }
    GoalGroupSegmentField* Front(uint64_t segment) const
    {
        return segment < frontLayers->size() ? (*frontLayers)[segment] : nullptr;
    }
    GoalGroupSegmentField* Back(uint64_t segment) const
    {
        return segment < backLayers->size() ? (*backLayers)[segment] : nullptr;
    }
    void RemoveParticle(const CrowdParticleRecord* record);

    std::vector<CrowdParticleRecord*> particles;
    std::map<EntityID, std::vector<GoalCell>> goalCellsByEntity;
    fReadWriteLock lock;

    // The consumers' working state (one consumer at a time per group): the queue, arrival times and
    // sub-cell states per global cell, and the particle cells copied at the hand-out. It starts a
    // cache line, and the layer tables the frame's tail reads start another: a consumer's writes
    // here never take the lines of the members above or of the tables from the tail.
    alignas(64) CrowdSearchOpenList queue;
    std::vector<float> potential;
    std::vector<uint8_t> state;
    std::vector<GoalGroupParticleCell> handoutCells;
    // The goal cells copied at the hand-out: the frame adds, moves and removes goals while the
    // consumers run beside it, so a field computed from the live cells would follow the threads'
    // timing. Without a hand-out (a direct computation) the live cells are read.
    std::vector<GoalCell> handoutGoalCells;
    bool handoutGoalCellsTaken = false;
    uint32_t queueReserve = 100;
    // The last computation: sub-cells known and pops.
    uint32_t lastKnown = 0;

    // What a field is computed from, resolved on the update's fiber: the goal sub-cells as global
    // cells in seeding order, and the walkable sub-cells under the group's particles (ascending).
    std::vector<uint32_t> seeds, occupied;
    // The field in the front table was computed from these inputs: the seeds, the occupied
    // sub-cells, the segment layout and the march steps of the segments it read (`touched`, by
    // ordinal) as of march-step build `fieldBuild`. It is kept while all of them are unchanged.
    std::vector<uint32_t> fieldSeeds, fieldOccupied, touched;
    std::vector<uint8_t> touchedMark;  // per segment ordinal, during a march
    // The segments (by index) whose layers in the back and the front table a march wrote: a march
    // clears only those of the table it writes, every other layer holds zeros. Each list goes with
    // its table at the exchange.
    std::vector<uint64_t> backWritten, frontWritten;
    std::vector<GoalGroupSegmentField*> backByOrdinal;  // the back layers by segment ordinal, during a march
    uint64_t fieldBuild = 0, fieldLayout = 0;
    bool fieldValid = false;
    // The back table was written since the last exchange: the next main part swaps it in.
    bool swapPending = false;

    alignas(64) std::vector<GoalGroupSegmentField*>* frontLayers;
    std::vector<GoalGroupSegmentField*>* backLayers;

private:
    std::atomic<int32_t> m_refCount{0};
    std::vector<GoalGroupSegmentField*> m_tables[2];
};
} // namespace Game::Crowd
