// The particle job queues: items handed out from blocks that live as long as the program, cut
// into batches of consecutive items, one fiber task per batch, at most 16 batches of a queue in
// flight; a batch goes, where it can, to the thread that ran its place in the last frame. The
// producer may hold the tasks of its next few batches back and start them together.
// Invariant: a block holds a whole number of batches and a full block flushes before the next
// item is taken, so a batch never spans two blocks. One producer fiber at a time per queue.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>


class ParticleJobQueue;
class ParticleInstanceInterface;

struct ParticleJobBatch
{
    uint8_t* first = nullptr;
    uint32_t count = 0;
    const ParticleJobQueue* queue = nullptr;  // its item size and job body
    uint32_t position = 0;                    // the batch's place in the frame: batches since Rewind
};

// The item of the advance queue: the instance whose job-side gather runs.
struct ParticleAdvanceJob
{
    ParticleInstanceInterface* instance;
    uint64_t unused;

    static void Execute(void* item);
};

class ParticleJobQueue
{
public:
    static constexpr uint32_t kTaskSlots = 16;
    // Allocate asks for the slot this many items on ahead of its use.
    static constexpr uint32_t kPrefetchItems = 8;
    using JobBody = void (*)(void* item);

    ParticleJobQueue(uint32_t itemBytes, uint32_t itemsPerBlock, uint32_t batchSize, JobBody body);
    ~ParticleJobQueue() { ReleaseAll(); }
    ParticleJobQueue(const ParticleJobQueue&) = delete;
    ParticleJobQueue& operator=(const ParticleJobQueue&) = delete;

    // The next free item slot, not yet committed; null when no block can be had (nothing is then
    // queued: the caller drops the job).
    void* Allocate();
    // Counts the slot Allocate gave; flushes when the block or the batch is full.
    void Commit();
    // Schedules the open batch, if any; waits for a free task slot when all 16 are busy.
    void Flush();
    // Returns when none of the queue's tasks is in flight.
    void WaitAll();
    // Back to the first block for the next frame; the blocks stay. Call after WaitAll.
    void Rewind();
    // Every block and the block array freed; the queue is as constructed.
    void ReleaseAll();
    // The next n batches (at most the task slots free now) get their tasks together, when the n-th is flushed
    // or at StartHeld: idle workers then each find the batch they ran last frame among them,
    // where batches started one by one go to whichever worker looks first.
    void HoldTasks(uint32_t n);
    // Schedules the tasks of the held batches, if any. WaitAll does it first.
    void StartHeld();
    uint32_t HeldTasks() const { return m_heldCount; }

    uint32_t ItemBytes() const { return m_itemBytes; }
    uint32_t ItemsPerBlock() const { return m_itemsPerBlock; }
    uint32_t BatchSize() const { return m_batchSize; }
    JobBody Body() const { return m_body; }
    uint64_t BlockCount() const { return m_blocks.Count(); }
    uint32_t NextBlock() const { return m_nextBlock; }
    uint32_t UsedInBlock() const { return m_usedInBlock; }
    uint32_t FreeInBatch() const { return m_freeInBatch; }
    const uint8_t* Block(uint64_t i) const { return m_blocks[i]; }
    // Batches scheduled since the queue was made (tests and the park's log).
    uint64_t BatchesScheduled() const { return m_batchesScheduled; }

    // The task body of every batch: the queue's job body once per item, in order.
    static void ExecuteBatch(void* batch);
    // Batch positions whose last runner is remembered; later ones go to whoever is free.
    static constexpr uint32_t kRememberedPositions = 256;
    // The thread that last ran the batch at `position` since Rewind (a small number per thread,
    // 0 when none did or the position is not remembered).
    uint8_t LastRunner(uint32_t position) const
    {
        return position < kRememberedPositions ? m_lastRunner[position].load(std::memory_order_relaxed) : 0;
    }
    // The calling thread's number as LastRunner gives it, 1 to 255 (threads past 255 share 255).
    static uint8_t ThisRunner();

private:
    fArray<uint8_t*> m_blocks;
    uint32_t m_nextBlock = 0;
    uint32_t m_usedInBlock = 0;
    uint8_t* m_currentBlock = nullptr;
    uint32_t m_freeInBlock = 0;
    uint32_t m_freeInBatch;
    const uint32_t m_itemBytes;
    const uint32_t m_itemsPerBlock;
    const uint32_t m_batchSize;
    const JobBody m_body;
    uint64_t m_batchesScheduled = 0;
    uint32_t m_position = 0;  // batches scheduled since Rewind
    uint32_t m_holdFor = 0;    // batches still to be held
    uint32_t m_heldCount = 0;
    uint16_t m_heldSlots[kTaskSlots] = {};
    // The tasks are interchangeable: a task that starts on thread T claims the published batch
    // that T ran at the same position last frame, else the oldest unclaimed one, so a batch's
    // stores mostly land in lines its thread already owns, and no batch waits for a busy thread.
    // Each slot's counter holds its task and its batch: the slot is reused only once its task has
    // ended and its batch was claimed (the claimer copies the batch out first). Tasks and batches
    // are as many, so by the time every task has ended every batch has been run.
    TaskRecord m_tasks[kTaskSlots];
    ParticleJobBatch m_batches[kTaskSlots];
    TaskCounter m_counters[kTaskSlots];
    // Per slot: (batch sequence << 8) | the runner it prefers while the batch is unclaimed, 0
    // once claimed. Sequences start at 1 and grow, so the lowest is the oldest.
    alignas(64) std::atomic<uint64_t> m_unclaimed[kTaskSlots] = {};
    alignas(64) std::atomic<uint8_t> m_lastRunner[kRememberedPositions] = {};

    static void RunClaimedBatch(void* queue);
    // A published batch claimed for `runner` and copied into `out`, its slot's count lowered.
    void ClaimBatch(uint8_t runner, ParticleJobBatch& out);
};

// The three process-wide queues and their frame end.
class ParticleJobQueues
{
public:
    static ParticleJobQueue& Advance();
    static ParticleJobQueue& Collision();
    static ParticleJobQueue& Render();
    // Waits for every batch of the advance, collision and render queues, then rewinds them.
    static void FinishFrame();
    // Frees every block of the three queues (content unload at shutdown).
    static void ReleaseAll();
};
