// The render-wide GPU skinning node: every skinned object drawn in a frame gets a range of 48-byte
// bone-matrix entries in one shader-readable buffer ("gfrAnimationData"), handed out as a running
// sum in queue order; the objects write their own entries in parallel, in batches of 32 run as
// tasks; at frame end the render thread writes the batches no worker has started and waits for
// the others before it unmaps the buffer.
// No lock: the model system's calls and the frame slots run on the render thread, never at once;
// a scheduled batch's objects are reached through queue links that no longer change.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "render/core/scene/fRenderNode.h"
#include "render/views/system/ModelSkinningQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class f3dBuffer;
class f3dDevice;

class fRenderSkinningProcessorNode final : public fRenderNode, public ModelSkinningQueue
{
public:
    static constexpr uint32_t kBatchObjects = 32;
    static constexpr uint32_t kMinimumEntries = 64;
    static constexpr uint32_t kSpareEntries = 1024;
    static constexpr uint32_t kEntryBytes = 48;
    static constexpr uint32_t kEntryFloats = 12;

    fRenderSkinningProcessorNode(f3dDevice* device, const SkinnedObjectSource* source);
    ~fRenderSkinningProcessorNode() override;
    void SetDevice(f3dDevice* device) { m_device = device; }
    void SetSource(const SkinnedObjectSource* source) { m_source = source; }

    // ModelSkinningQueue. Registration counts; an object's entry count is read when it is first
    // registered. An unregistered object is not queued (its offset is 0, the identity entries).
    void Register(void* object) override;
    void Unregister(void* object) override;
    uint32_t QueueObject(void* object) override;

    // Sized from the registered objects (at least 64 entries, 1024 spare); a new buffer is filled
    // with identity matrices. Null when the device has none or it cannot be locked.
    f3dBuffer* MapBuffer();
    // Schedules the current batch when it holds an object.
    void FlushBatch();
    void BeginFrame();
    // Writes the frame's batches that no task has started, waits for those that have, then unmaps.
    void EndFrame();

    void OnFrameSetup() override { BeginFrame(); }
    void OnFrameUpdate() override { FlushBatch(); }
    void OnFramePresent() override { EndFrame(); }
    void OnEndRender() override { Unmap(); }
    // The resource walk starts the frame's execution: whatever order the frame's clients mapped
    // and queued in, the buffer is complete and unmapped before anything draws with it.
    void PrepareResources() override { EndFrame(); }

    uint32_t FrameStamp() const { return m_stamp; }
    void SetFrameStamp(uint32_t stamp) { m_stamp = stamp; }
    uint32_t RegisteredObjects() const { return uint32_t(m_registered.Count()); }
    // Records held: the registered objects and those unregistered while queued this frame.
    uint64_t RecordCount() const { return m_records.size(); }
    uint32_t RegisteredEntries() const { return m_registeredEntries; }
    uint32_t QueuedObjects() const { return m_queued; }
    uint32_t QueuedEntries() const { return m_queuedEntries; }
    uint64_t BatchCount() const { return m_batchCount; }
    uint32_t BatchSize(uint64_t i) const { return m_batches[i]->count; }
    bool BatchScheduled(uint64_t i) const { return m_batches[i]->scheduled; }
    bool Mapped() const { return m_mapped; }
    f3dBuffer* Buffer() const { return m_buffer; }
    uint32_t BufferEntries() const;
    // The buffer's entries and the entries queued as of the last frame end, readable from any
    // thread; the static ones are the last node's to end a frame (the park's effects line).
    std::atomic<uint32_t> publishedEntries{0};
    std::atomic<uint32_t> publishedQueued{0};
    static uint32_t PublishedFrameEntries();
    static uint32_t PublishedFrameQueued();

    struct Record
    {
        void* object;
        Record* next = nullptr;
        uint32_t stamp = 0;
        uint16_t queuedFlag = 0;
        uint16_t entries = 0;
        uint32_t offset = 0;
        uint32_t registrations = 0;
    };
    // The task body: the batch's objects write their entries at the batch's output, unless the
    // frame's end took the batch first.
    static void ExecuteBatch(void* batch);

private:
    struct Batch
    {
        const fRenderSkinningProcessorNode* node;
        Record* first;
        float* output;
        uint32_t count;
        bool scheduled;
        // Set by whoever writes the batch: its task or the frame's end, which writes the batches
        // no worker has started instead of waiting for them.
        std::atomic<uint8_t> claimed;
        // The frame's end wrote it: its task, which writes nothing, may still be queued.
        bool writtenAtEnd;
        // The task system's run it was scheduled in (0: written at once): a task of an earlier
        // run, or of one shut down, was forgotten and never ends.
        uint32_t run;
        TaskRecord task;
        TaskCounter counter;
    };
    void Schedule(Batch& batch);
    static void WriteBatch(const Batch& batch);
    // Until the batch's task has ended, unless it was forgotten.
    static void WaitForTask(Batch& batch);
    void Unmap();

    f3dDevice* m_device;
    const SkinnedObjectSource* m_source;
    f3dBuffer* m_buffer = nullptr;
    float* m_mappedAt = nullptr;
    bool m_mapped = false;
    std::unordered_map<void*, std::unique_ptr<Record>> m_records;
    fArray<Record*> m_registered;
    uint32_t m_registeredEntries = 0;
    uint32_t m_kept = 0;  // records unregistered while queued, kept until the next frame begins
    uint32_t m_stamp = 0;
    Record* m_head = nullptr;
    Record** m_tail = &m_head;
    uint32_t m_queued = 0;
    uint32_t m_runningOffset = 0;
    uint32_t m_queuedEntries = 0;
    // Batches are held by pointer (a scheduled batch's record and counter must not move) and kept
    // from frame to frame; the first m_batchCount are this frame's.
    std::vector<std::unique_ptr<Batch>> m_batches;
    uint64_t m_batchCount = 0;
    Batch* m_current = nullptr;
};
