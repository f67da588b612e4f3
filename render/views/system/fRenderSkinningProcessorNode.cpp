// The skinning node's frame: stamps, the packed queue, batches of 32 on the task system and the
// entry buffer's map and unmap.
#include "render/views/system/fRenderSkinningProcessorNode.h"

#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
const float kIdentityEntry[12] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
std::atomic<uint32_t> g_frameEntries{0};
std::atomic<uint32_t> g_frameQueued{0};
}  // namespace

uint32_t fRenderSkinningProcessorNode::PublishedFrameEntries() { return g_frameEntries.load(std::memory_order_relaxed); }

uint32_t fRenderSkinningProcessorNode::PublishedFrameQueued() { return g_frameQueued.load(std::memory_order_relaxed); }

fRenderSkinningProcessorNode::fRenderSkinningProcessorNode(f3dDevice* device, const SkinnedObjectSource* source)
    : m_device(device), m_source(source)
{
}

fRenderSkinningProcessorNode::~fRenderSkinningProcessorNode()
{
    // No batch may write into a buffer that is going.
    for (uint64_t i = 0; i < m_batchCount; ++i)
        WaitForTask(*m_batches[i]);
    Unmap();
    if (m_buffer)
        m_buffer->Release();
}

void fRenderSkinningProcessorNode::Register(void* object)
{
    std::unique_ptr<Record>& r = m_records[object];
    if (!r)
        r = std::make_unique<Record>(Record{object});
    if (r->registrations++ == 0)
    {
        r->entries = m_source ? m_source->EntryCount(object) : 0;
        m_registered.PushBack(r.get());
        m_registeredEntries += r->entries;
    }
}

void fRenderSkinningProcessorNode::Unregister(void* object)
{
    const auto it = m_records.find(object);
    if (it == m_records.end() || it->second->registrations == 0)
        return;
    Record* r = it->second.get();
    if (--r->registrations != 0)
        return;
    for (uint64_t i = 0; i < m_registered.Count(); ++i)
        if (m_registered[i] == r)
        {
            m_registered.Erase(m_registered.Data() + i, m_registered.Data() + i + 1);
            break;
        }
    m_registeredEntries -= r->entries;
    // A record queued this frame stays until the frame ends: its batch reads it.
    if (r->stamp != m_stamp || m_stamp == 0)
        m_records.erase(it);
    else
        ++m_kept;
}

uint32_t fRenderSkinningProcessorNode::BufferEntries() const { return m_buffer ? m_buffer->ElementCount() : 0; }

f3dBuffer* fRenderSkinningProcessorNode::MapBuffer()
{
    const uint32_t required = std::max(m_registeredEntries, kMinimumEntries);
    bool created = false;
    if (!m_buffer || m_buffer->ElementCount() < required)
    {
        Unmap();
        if (m_buffer)
            m_buffer->Release();
        m_buffer = m_device ? m_device->CreateBuffer(0, required + kSpareEntries, kf3dBuffer_Structured | kf3dBuffer_CpuWrite,
                                                     uint16_t(kEntryBytes), nullptr)
                            : nullptr;
        created = m_buffer != nullptr;
    }
    if (m_buffer && !m_mapped)
    {
        m_mappedAt = static_cast<float*>(m_buffer->Lock(m_buffer->ElementCount()));
        m_mapped = m_mappedAt != nullptr;
    }
    if (created && m_mappedAt)
        for (uint32_t i = 0; i < m_buffer->ElementCount(); ++i)
            std::memcpy(m_mappedAt + size_t(i) * kEntryFloats, kIdentityEntry, sizeof(kIdentityEntry));
    return m_buffer;
}

void fRenderSkinningProcessorNode::Unmap()
{
    if (m_buffer && m_mapped)
        m_buffer->Unlock();
    m_mapped = false;
    m_mappedAt = nullptr;
}

void fRenderSkinningProcessorNode::BeginFrame()
{
    // The last frame's tasks whose batches its end wrote have run by now as a rule; a record is
    // reused only once its task is done.
    for (uint64_t i = 0; i < m_batchCount; ++i)
        WaitForTask(*m_batches[i]);
    m_head = nullptr;
    m_tail = &m_head;
    m_queued = 0;
    m_queuedEntries = 0;
    m_runningOffset = 0;
    m_batchCount = 0;
    m_current = nullptr;
    // Records of objects unregistered while queued last frame go now (the walk over every record
    // only when there are some: a frame's objects are the thousands).
    if (m_kept != 0)
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it->second->registrations == 0 ? m_records.erase(it) : std::next(it);
    m_kept = 0;
    m_batches.reserve((m_registered.Count() >> 5) + 1);
    m_stamp = m_stamp + 1 == 0 ? 1 : m_stamp + 1;
}

uint32_t fRenderSkinningProcessorNode::QueueObject(void* object)
{
    const auto it = m_records.find(object);
    if (it == m_records.end() || it->second->registrations == 0)
        return 0;
    Record* r = it->second.get();
    if (r->stamp == m_stamp)
        return r->offset;
    *m_tail = r;
    m_tail = &r->next;
    r->next = nullptr;
    r->stamp = m_stamp;
    r->queuedFlag = 1;
    r->offset = m_runningOffset;
    m_runningOffset += r->entries;
    ++m_queued;
    m_queuedEntries += r->entries;
    if (!m_current)
    {
        if (m_batchCount == m_batches.size())
            m_batches.push_back(std::make_unique<Batch>());
        m_current = m_batches[m_batchCount++].get();
        m_current->node = this;
        m_current->first = r;
        m_current->output = m_mapped ? m_mappedAt : nullptr;
        m_current->count = 0;
        m_current->scheduled = false;
        m_current->claimed.store(0, std::memory_order_relaxed);
        m_current->writtenAtEnd = false;
        m_current->run = 0;
        m_current->counter.value.store(0, std::memory_order_relaxed);
    }
    if (++m_current->count == kBatchObjects)
    {
        Schedule(*m_current);
        m_current = nullptr;
    }
    return r->offset;
}

void fRenderSkinningProcessorNode::FlushBatch()
{
    if (m_current && m_current->count > 0)
        Schedule(*m_current);
    m_current = nullptr;
}

void fRenderSkinningProcessorNode::Schedule(Batch& batch)
{
    batch.scheduled = true;
    batch.task = TaskRecord{};
    batch.task.function = &ExecuteBatch;
    batch.task.userData = &batch;
    batch.task.name = "fRenderSkinningProcessorNodeTask::Execute";
    batch.run = TaskScheduler::Get() ? TaskScheduler::RunNumber() : 0;
    if (batch.run != 0)
        TaskScheduler::Schedule(&batch.task, &batch.counter);
    else
        ExecuteBatch(&batch);
}

void fRenderSkinningProcessorNode::WaitForTask(Batch& batch)
{
    if (batch.counter.Get() != 0 && TaskScheduler::Get() && batch.run == TaskScheduler::RunNumber())
        WaitForTaskCounterAnywhere(batch.counter);
}

void fRenderSkinningProcessorNode::ExecuteBatch(void* data)
{
    auto* batch = static_cast<Batch*>(data);
    if (batch->claimed.exchange(1, std::memory_order_acquire) == 0)
        WriteBatch(*batch);
}

void fRenderSkinningProcessorNode::WriteBatch(const Batch& batch)
{
    // Without a mapped buffer nothing is written.
    if (!batch.output || !batch.node->m_source)
        return;
    // The last object's link is not read: the queue appends the next batch's first object there
    // while this batch runs.
    const Record* r = batch.first;
    for (uint32_t i = 0; r; r = ++i < batch.count ? r->next : nullptr)
        batch.node->m_source->WriteBoneMatrices(r->object, batch.output + size_t(r->offset) * kEntryFloats);
}

void fRenderSkinningProcessorNode::EndFrame()
{
    // A batch still open (no view set-up since its objects were queued) is written too.
    FlushBatch();
    // The render thread writes the batches no worker has started, last first (the workers take
    // them first first), rather than waiting for the workers to reach them; then it waits for
    // the tasks that took theirs. A task that finds its batch taken writes nothing, so the
    // buffer is unmapped without waiting for it (the next frame's start does, before the record
    // is reused).
    for (uint64_t i = m_batchCount; i-- > 0;)
        if (m_batches[i]->claimed.exchange(1, std::memory_order_acquire) == 0)
        {
            WriteBatch(*m_batches[i]);
            m_batches[i]->writtenAtEnd = true;
        }
    for (uint64_t i = 0; i < m_batchCount; ++i)
        if (!m_batches[i]->writtenAtEnd)
            WaitForTask(*m_batches[i]);
    Unmap();
    publishedEntries.store(BufferEntries(), std::memory_order_relaxed);
    publishedQueued.store(m_queuedEntries, std::memory_order_relaxed);
    g_frameEntries.store(BufferEntries(), std::memory_order_relaxed);
    g_frameQueued.store(m_queuedEntries, std::memory_order_relaxed);
}
