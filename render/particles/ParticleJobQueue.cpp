// The particle job queues and their batch task.
#include "render/particles/ParticleJobQueue.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fPrefetch.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/particles/ParticleCollisionJob.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/ParticleRenderJob.h"

namespace
{
void RunParticleCollisionJob(void* item) { ParticleCollisionJob::Execute(*static_cast<const ParticleCollisionJob*>(item)); }
void RunParticleRenderJob(void* item) { ParticleRenderJob::Execute(*static_cast<ParticleRenderJob*>(item)); }

// Items rounded to 16 bytes so every item of a block starts 16-aligned.
constexpr uint32_t ParticleQueueItemBytes(uint32_t bytes) { return (bytes + 15u) & ~15u; }

std::atomic<uint32_t> g_particleRunners{0};
thread_local uint8_t t_particleRunner = 0;
} // namespace

// Not inlined: a task fiber may resume on another thread and must not keep a cached address.
[[gnu::noinline]] uint8_t ParticleJobQueue::ThisRunner()
{
    if (t_particleRunner == 0)
    {
        const uint32_t n = g_particleRunners.fetch_add(1, std::memory_order_relaxed) + 1;
        t_particleRunner = uint8_t(n < 255 ? n : 255);
    }
    return t_particleRunner;
}

void ParticleAdvanceJob::Execute(void* item)
{
    if (ParticleInstanceInterface* instance = static_cast<ParticleAdvanceJob*>(item)->instance)
        instance->GatherAfterAdvance();
}

ParticleJobQueue::ParticleJobQueue(uint32_t itemBytes, uint32_t itemsPerBlock, uint32_t batchSize, JobBody body)
    : m_freeInBatch(batchSize), m_itemBytes(ParticleQueueItemBytes(itemBytes)), m_itemsPerBlock(itemsPerBlock),
      m_batchSize(batchSize), m_body(body)
{
}

void* ParticleJobQueue::Allocate()
{
    if (m_freeInBlock == 0)
    {
        if (m_nextBlock == m_blocks.Count())
        {
            uint8_t* block = static_cast<uint8_t*>(MemAllocAligned(16, size_t(m_itemsPerBlock) * m_itemBytes));
            if (!block)
                return nullptr;
            if (!m_blocks.Reserve(m_blocks.Count() + 1))
            {
                MemFree(block);
                return nullptr;
            }
            m_blocks.PushBack(block);
        }
        m_currentBlock = m_blocks[m_nextBlock++];
        m_freeInBlock = m_itemsPerBlock;
        m_usedInBlock = 0;
        // The slots were read by the workers that ran the last frame's batches: they are asked
        // for owned ahead of their stores, a new block's first ones here and the slot
        // kPrefetchItems on with each allocation below, so the producer does not wait for each
        // line in turn.
        for (uint32_t i = 0; i < kPrefetchItems && i < m_itemsPerBlock; ++i)
        {
            fPrefetchLineForWrite(m_currentBlock + size_t(i) * m_itemBytes);
            fPrefetchLineForWrite(m_currentBlock + size_t(i + 1) * m_itemBytes - 1);
        }
    }
    uint8_t* slot = m_currentBlock + size_t(m_usedInBlock) * m_itemBytes;
    if (m_usedInBlock + kPrefetchItems < m_itemsPerBlock)
    {
        uint8_t* ahead = slot + size_t(kPrefetchItems) * m_itemBytes;
        fPrefetchLineForWrite(ahead);
        fPrefetchLineForWrite(ahead + m_itemBytes - 1);
    }
    return slot;
}

void ParticleJobQueue::Commit()
{
    ++m_usedInBlock;
    --m_freeInBlock;
    --m_freeInBatch;
    if (m_freeInBlock == 0 || m_freeInBatch == 0)
        Flush();
}

void ParticleJobQueue::Flush()
{
    if (m_freeInBatch >= m_batchSize)
        return;
    const uint32_t n = m_batchSize - m_freeInBatch;
    // The batch is the last n committed items, all in the current block.
    uint8_t* first = m_currentBlock + size_t(m_usedInBlock - n) * m_itemBytes;
    m_freeInBatch = m_batchSize;
    ++m_batchesScheduled;
    const uint32_t position = m_position++;
    if (!TaskScheduler::Get())
    {
        // No task system (a tool or a test of the render frame alone): the batch runs here.
        ParticleJobBatch here{first, n, this, position};
        ExecuteBatch(&here);
        return;
    }
    // A counter at 0: the slot's task has ended and its batch was claimed and copied out.
    const uint16_t slot = TaskScheduler::WaitForAnyCounter(m_counters, kTaskSlots, 0);
    m_batches[slot] = {first, n, this, position};
    const uint8_t preferred = LastRunner(position);
    // The batch's count, lowered by its claimer; Schedule adds the task's.
    m_counters[slot].value.fetch_add(1, std::memory_order_relaxed);
    m_unclaimed[slot].store((m_batchesScheduled << 8) | preferred, std::memory_order_release);
    TaskRecord& task = m_tasks[slot];
    task = TaskRecord{};
    task.function = &ParticleJobQueue::RunClaimedBatch;
    task.userData = this;
    task.name = "frParticleJob::Execute";
    task.flags = 0;
    if (m_holdFor != 0)
    {
        m_heldSlots[m_heldCount++] = slot;
        if (--m_holdFor == 0)
            StartHeld();
        return;
    }
    TaskScheduler::Schedule(&task, &m_counters[slot]);
}

void ParticleJobQueue::HoldTasks(uint32_t n)
{
    // A held slot keeps its counter above 0 until its task starts, and so may a slot in flight
    // whose task ran a held batch instead of its own: holding more batches than the slots free
    // now could leave a held flush waiting for a slot for ever.
    uint32_t room = 0;
    for (const TaskCounter& counter : m_counters)
        room += counter.Get() == 0 ? 1u : 0u;
    m_holdFor = n < room ? n : room;
    if (m_holdFor == 0)
        StartHeld();
}

void ParticleJobQueue::StartHeld()
{
    m_holdFor = 0;
    for (uint32_t i = 0; i < m_heldCount; ++i)
        TaskScheduler::Schedule(&m_tasks[m_heldSlots[i]], &m_counters[m_heldSlots[i]]);
    m_heldCount = 0;
}

void ParticleJobQueue::ClaimBatch(uint8_t runner, ParticleJobBatch& out)
{
    // A started task always finds one: every task is scheduled after a batch of its own was
    // published and each claims exactly one. A look may miss a batch published meanwhile (it
    // read that slot first), so it looks again; acquire loads make the next look see it.
    for (;;)
    {
        uint32_t best = kTaskSlots;
        uint64_t bestWord = 0;
        bool bestPreferred = false;
        for (uint32_t i = 0; i < kTaskSlots; ++i)
        {
            const uint64_t word = m_unclaimed[i].load(std::memory_order_acquire);
            if (word == 0)
                continue;
            const bool preferred = uint8_t(word) == runner;
            if (best == kTaskSlots || (preferred && !bestPreferred) || (preferred == bestPreferred && word < bestWord))
            {
                best = i;
                bestWord = word;
                bestPreferred = preferred;
            }
        }
        if (best == kTaskSlots)
        {
            __builtin_ia32_pause();
            continue;
        }
        uint64_t expected = bestWord;
        if (!m_unclaimed[best].compare_exchange_strong(expected, 0, std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        out = m_batches[best];
        // After the copy: the producer may rewrite the slot once its counter reaches 0.
        TaskScheduler::DecrementCounter(&m_counters[best]);
        return;
    }
}

void ParticleJobQueue::RunClaimedBatch(void* queue)
{
    ParticleJobQueue& q = *static_cast<ParticleJobQueue*>(queue);
    const uint8_t runner = ThisRunner();
    ParticleJobBatch batch;
    q.ClaimBatch(runner, batch);
    if (batch.position < kRememberedPositions)
        q.m_lastRunner[batch.position].store(runner, std::memory_order_relaxed);
    ExecuteBatch(&batch);
}

void ParticleJobQueue::WaitAll()
{
    if (!TaskScheduler::Get())
        return;
    StartHeld();
    for (TaskCounter& counter : m_counters)
        TaskScheduler::WaitForCounter(&counter);
}

void ParticleJobQueue::Rewind()
{
    m_position = 0;
    m_nextBlock = 0;
    m_usedInBlock = 0;
    m_currentBlock = nullptr;
    m_freeInBlock = 0;
    m_freeInBatch = m_batchSize;
}

void ParticleJobQueue::ReleaseAll()
{
    for (uint8_t* block : m_blocks)
        MemFree(block);
    m_blocks = fArray<uint8_t*>();
    Rewind();
}

void ParticleJobQueue::ExecuteBatch(void* batch)
{
    const ParticleJobBatch& b = *static_cast<const ParticleJobBatch*>(batch);
    const uint32_t stride = b.queue->m_itemBytes;
    const JobBody body = b.queue->m_body;
    for (uint32_t i = 0; i < b.count; ++i)
        body(b.first + size_t(i) * stride);
}

ParticleJobQueue& ParticleJobQueues::Advance()
{
    static ParticleJobQueue queue(sizeof(ParticleAdvanceJob), 256, 32, &ParticleAdvanceJob::Execute);
    return queue;
}

ParticleJobQueue& ParticleJobQueues::Collision()
{
    static ParticleJobQueue queue(sizeof(ParticleCollisionJob), 256, 32, &RunParticleCollisionJob);
    return queue;
}

ParticleJobQueue& ParticleJobQueues::Render()
{
    static ParticleJobQueue queue(sizeof(ParticleRenderJob), 512, 64, &RunParticleRenderJob);
    return queue;
}

void ParticleJobQueues::FinishFrame()
{
    ParticleJobQueue* queues[] = {&Advance(), &Collision(), &Render()};
    for (ParticleJobQueue* q : queues)
        q->WaitAll();
    for (ParticleJobQueue* q : queues)
        q->Rewind();
}

void ParticleJobQueues::ReleaseAll()
{
    Advance().ReleaseAll();
    Collision().ReleaseAll();
    Render().ReleaseAll();
}
