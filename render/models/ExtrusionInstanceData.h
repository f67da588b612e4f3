// What a client of an extrusion manager builds to describe extruded geometry (transform blocks,
// instance blocks of sample runs, mesh entries, placed pieces) and the generation of the 48-byte
// instance records the extrusion vertex shader reads. Clients change pieces only during the
// world's update; the render side reads them between its frame set-up and frame end, so the
// lists here take no locks. A mesh entry's record arrays hold RecordCapacity elements before a
// fill, and a fill never writes more.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/models/ExtrusionRegistry.h"

#include <atomic>
#include <cfloat>
#include <cstdint>

struct frAtlasMaterial;

// One row of the level-of-detail table.
struct ExtrusionLodLevel
{
    int32_t lodMesh = 0;  // negative: nothing is drawn at this level
    int32_t pointStride = 1;
    int32_t segmentStride = 1;
    float maxDistanceSquared = 0.0f;
};

// How the manager's objects reach it.
class ExtrusionContext
{
public:
    virtual const fArray<ExtrusionLodLevel>& LodLevels() const = 0;
    // The number of transforms of all live blocks; blocks change it themselves.
    virtual std::atomic<uint64_t>& TransformCount() = 0;
    virtual void MarkTransformsDirty() = 0;
    virtual void* SubmitContext() const = 0;

protected:
    ~ExtrusionContext() = default;
};

// A 3x4 row-major matrix: rows (R.x, U.x, F.x, P.x), (R.y, U.y, F.y, P.y), (R.z, U.z, F.z, P.z).
struct ExtrusionTransform
{
    float m[12];

    static ExtrusionTransform FromTransform(const fTransform& t);
    float PositionX() const { return m[3]; }
    float PositionY() const { return m[7]; }
    float PositionZ() const { return m[11]; }
};
static_assert(sizeof(ExtrusionTransform) == 48);

class ExtrusionTransformBlock final : public ExtrusionObject
{
public:
    static constexpr uint64_t kStride = sizeof(ExtrusionTransform);

    // Copies the transforms and adds their count to the context's TransformCount. The creator adds
    // the block to its registry and marks the transforms dirty.
    ExtrusionTransformBlock(ExtrusionRegistry& registry, ExtrusionContext& context,
                            const ExtrusionTransform* transforms, uint64_t count);
    ~ExtrusionTransformBlock() override;

    const ExtrusionTransform* Transforms() const { return m_transforms.Data(); }
    uint64_t Count() const { return m_transforms.Count(); }
    // Index of the first transform in the manager's transform buffer, written by its fill.
    uint64_t BaseIndex() const { return m_baseIndex; }
    void SetBaseIndex(uint64_t index) { m_baseIndex = index; }

private:
    fArray<ExtrusionTransform> m_transforms;
    std::atomic<uint64_t>& m_countTarget;
    uint64_t m_baseIndex = 0;
};

struct ExtrusionSample
{
    uint64_t transformIndex;  // into the block's transform block
    float v;                  // texture coordinate along the strip
    float paramA;
    float paramB;             // the track writes 0 at a segment's start and 1 at its end
    uint32_t colour;          // ARGB; not read by the renderer
};

struct ExtrusionRun
{
    ExtrusionSample* firstSample;
    uint64_t sampleCount;
};

// Runs of samples over one transform block. Capacities are fixed at creation; the client fills
// run by run and the counts say how much is filled.
class ExtrusionInstanceBlock final : public ExtrusionObject
{
public:
    ExtrusionInstanceBlock(ExtrusionRegistry& registry, ExtrusionTransformBlock* transformBlock, uint64_t runCapacity,
                           uint64_t sampleCapacity);
    ~ExtrusionInstanceBlock() override;

    // A new empty run at the next free sample; null when the runs are full.
    ExtrusionRun* BeginRun();
    // Appends to the last run; false when there is none or the samples are full.
    bool AppendSample(const ExtrusionSample& sample);

    ExtrusionTransformBlock* TransformBlock() const { return m_transformBlock.Get(); }
    const ExtrusionRun* Runs() const { return m_runs; }
    uint64_t RunCapacity() const { return m_runCapacity; }
    uint64_t SampleCapacity() const { return m_sampleCapacity; }
    uint64_t RunCount() const { return m_runCount; }
    uint64_t SampleCount() const { return m_sampleCount; }
    // Advances with every run begun and sample appended: equal revisions, equal content.
    uint64_t Revision() const { return m_revision; }

private:
    ExtrusionRef<ExtrusionTransformBlock> m_transformBlock;
    // One block: the runs, then the samples; not cleared.
    void* m_storage = nullptr;
    ExtrusionRun* m_runs = nullptr;
    ExtrusionSample* m_samples = nullptr;
    uint64_t m_runCapacity = 0;
    uint64_t m_sampleCapacity = 0;
    uint64_t m_runCount = 0;
    uint64_t m_sampleCount = 0;
    uint64_t m_revision = 0;
};

// Fixed once its mesh entry holds it, but for the mask.
struct ExtrusionLodInstance
{
    ExtrusionRef<ExtrusionInstanceBlock> block;
    uint64_t size = 0;  // the block's sample and run capacities on one level of a piece, else 0
    int32_t lodIndex = 0;
    int32_t lodMesh = 0;
    int32_t pointStride = 1;
    int32_t segmentStride = 1;
    uint32_t visibleMask = 0;  // view bits this frame; written by the instance fill
};

struct ExtrusionLodList
{
    fArray<ExtrusionLodInstance*> lodInstances;
    uint64_t firstRecord = 0;
    uint64_t recordCount = 0;
};

// The record of one drawn point or segment.
struct ExtrusionInstanceRecord
{
    uint32_t firstTransform;
    uint32_t lastTransform;
    float firstV;
    float lastV;
    float firstParamA;
    float firstParamB;
    float lastParamA;
    float lastParamB;
    float ones[4];
};
static_assert(sizeof(ExtrusionInstanceRecord) == 48);

// One mesh resource drawn in one mode, with one list per level-of-detail mesh of the resource.
class ExtrusionMeshEntry final : public ExtrusionObject
{
public:
    // meshResource: the model record; its material count, level count and bounding radius are
    // read. A missing record has no levels and takes no instances.
    ExtrusionMeshEntry(ExtrusionRegistry& registry, ExtrusionContext& context, const void* meshResource);
    ~ExtrusionMeshEntry() override;

    // Null when the resource has no level-of-detail meshes.
    ExtrusionLodInstance* AddLodInstance(ExtrusionInstanceBlock* block, int32_t lodIndex, int32_t pointStride,
                                         int32_t segmentStride, int32_t lodMesh, bool countSize);
    void RemoveLodInstance(ExtrusionLodInstance* lodInstance);

    // Grows the record and mask arrays to RecordCapacity (new elements zero) and resets
    // FilledCount; the manager calls it before scheduling the fill.
    void PrepareFill();
    // Generates the records of every instance with a view mask, list by list. When no input
    // changed since the last fill (the instances, their masks, blocks and base indices, the
    // mode and the capacity) the records and lists from then stand and are not written again.
    void FillRecords();

    const void* MeshResource() const { return m_meshResource; }
    uint32_t LodMeshCount() const { return uint32_t(m_lists.Count()); }
    float BoundingRadius() const;
    uint8_t PointMode() const { return m_pointMode; }
    void SetPointMode(uint8_t pointMode)
    {
        m_pointMode = pointMode;
        ++m_structureRevision;
    }
    // One material per material of the resource, owned by the manager's material source; null
    // until resolved.
    const frAtlasMaterial* const* Materials() const { return m_materials; }
    void SetMaterials(const frAtlasMaterial* const* materials) { m_materials = materials; }
    void* SubmitContext() const { return m_submitContext; }

    const fArray<ExtrusionLodList>& LodLists() const { return m_lists; }
    const fArray<ExtrusionInstanceRecord>& Records() const { return m_records; }
    const fArray<uint32_t>& Masks() const { return m_masks; }
    uint64_t RecordCapacity() const { return m_recordCapacity; }
    uint64_t FilledCount() const { return m_filledCount; }
    // Fills that generated the records, not counting those that found their inputs unchanged.
    uint64_t RecordFills() const { return m_recordFills; }

private:
    // What one instance gave the last fill, in list order.
    struct FillInput
    {
        const ExtrusionLodInstance* lodInstance;
        uint64_t blockRevision;
        uint64_t baseIndex;
        uint32_t mask;
    };

    bool InputsStood() const;
    void KeepInputs();

    ExtrusionContext& m_context;
    const void* m_meshResource;
    uint8_t m_pointMode = 0;
    const frAtlasMaterial* const* m_materials = nullptr;
    void* m_submitContext;
    fArray<ExtrusionLodList> m_lists;
    fArray<ExtrusionInstanceRecord> m_records;
    fArray<uint32_t> m_masks;
    uint64_t m_recordCapacity = 0;
    uint64_t m_filledCount = 0;
    // Advances when an instance joins or leaves a list or the mode changes.
    uint64_t m_structureRevision = 0;
    // The inputs of the last fill; no fill yet while m_keptValid is false.
    fArray<FillInput> m_keptInputs;
    uint64_t m_keptStructureRevision = 0;
    uint64_t m_keptCapacity = 0;
    uint64_t m_keptFilledCount = 0;
    bool m_keptValid = false;
    uint64_t m_recordFills = 0;
};

// One placed piece: (mesh entry, instance block) pairs with one instance per level of the
// manager's table, a bounding box, a visibility class and flags.
class ExtrusionMeshInstances final : public ExtrusionObject
{
public:
    struct Entry
    {
        using fRelocatesAsBytes = void;
        ExtrusionRef<ExtrusionMeshEntry> meshEntry;
        ExtrusionRef<ExtrusionInstanceBlock> block;
        ExtrusionLodInstance* lodInstance = nullptr;
    };

    ExtrusionMeshInstances(ExtrusionRegistry& registry, ExtrusionContext& context);
    // Takes the piece's instances out of their mesh entries if the client did not clear it.
    ~ExtrusionMeshInstances() override;

    // One instance per drawn level of the table; the entries already present stay. Recomputes
    // the bounds.
    void Add(ExtrusionMeshEntry* meshEntry, ExtrusionInstanceBlock* block);
    // Removes every instance from its mesh entry and empties the piece (the bounds stay), then
    // releases the caller's handle.
    static void Clear(ExtrusionRef<ExtrusionMeshInstances>& handle);

    const fArray<Entry>& Entries() const { return m_entries; }

    fVector4 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    fVector4 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t visibilityClass = 0x9F;  // low 9 bits index the view-mask table
    uint8_t flags = 1;                // considered only when flags & 3 == 1

private:
    void RemoveEntries();
    void ComputeBounds();

    ExtrusionContext& m_context;
    fArray<Entry> m_entries;
};

// Writes the records of one instance at the cursors (at most room of them) and returns how many.
uint64_t ExtrusionGenerateRecords(const ExtrusionLodInstance& lodInstance, bool pointMode,
                                  ExtrusionInstanceRecord* records, uint32_t* masks, uint64_t room);
