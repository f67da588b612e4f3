// The extrusion manager: one per client object (a path system, a support set, a track). It owns
// the client's mesh entries, placed pieces, instance blocks and transform blocks, packs all
// transforms into one GPU buffer, chooses each piece's level and views every frame, generates the
// instance records in a task and submits one instanced draw per mesh entry and level list.
// Frame hooks run on the scene renderer's frame thread in the order Update, ScheduleFillInstance-
// Buffers, SubmitDraws, EndFrame; client calls happen during the world's update, never between
// Update and EndFrame.
#pragma once

#include "kestro/src/core/tasks/TaskTypes.h"
#include "render/models/ExtrusionInstanceData.h"

#include <vector>

class f3dBuffer;
class f3dDevice;
class frAtlasEffectParameters;
class frAtlasModelRenderer;
class frAtlasShaderBindings;
class fMaterialParameterBinder;
class ResourceProvider;
struct frAtlasPassState;
struct frAtlasStreamSet;

// Where a mesh entry's materials come from (the client's resource context and the scene
// renderer's material library).
class ExtrusionMaterialSource
{
public:
    // One material per material of the model record, kept alive by the source; null when they
    // cannot be resolved yet. context: where the manager's client names its materials (null:
    // none given). instanceBinder writes the manager's global transform into the materials'
    // effects ("gExtrusionInstanceGlobalTransform").
    virtual const frAtlasMaterial* const* Materials(const void* meshResource, ResourceProvider* context,
                                                    fMaterialParameterBinder* instanceBinder) = 0;

protected:
    ~ExtrusionMaterialSource() = default;
};

// Receives the instanced draws; the atlas model renderer in the game.
class ExtrusionDrawSink
{
public:
    virtual void AddInstances(const void* meshResource, uint32_t lodMesh, const frAtlasMaterial* const* materials,
                              const frAtlasPassState* const* submitContext, const ExtrusionInstanceRecord* records,
                              uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                              uint32_t flags) = 0;

protected:
    ~ExtrusionDrawSink() = default;
};

struct ExtrusionManagerDesc
{
    ExtrusionMaterialSource* materials = nullptr;
    const frAtlasPassState* const* submitContext = nullptr;
    ExtrusionDrawSink* draws = nullptr;
    // The view-class table: two header words, then 512 masks.
    const uint32_t* viewMaskTable = nullptr;
    f3dDevice* device = nullptr;
    // Where the transform binding finds its shader parameter.
    frAtlasEffectParameters* parameters = nullptr;
    // Empty: the default table.
    fArray<ExtrusionLodLevel> lodLevels;
};

class ExtrusionManager final : public ExtrusionOwner, public ExtrusionContext
{
public:
    static constexpr uint32_t kDrawFlags = 0x19F;
    static constexpr uint32_t kMaxViews = 32;
    static constexpr const char* kTransformParameter = "gExtrusionIndirectionTransformBuffer";
    static constexpr const char* kGlobalTransformParameter = "gExtrusionInstanceGlobalTransform";

    // Registers in the global list; the creator takes the first reference.
    explicit ExtrusionManager(const ExtrusionManagerDesc& desc);
    ~ExtrusionManager() override;

    // The managers of the program, in creation order.
    static ExtrusionOwnerList& GlobalList();
    static const ExtrusionLodLevel* DefaultLevels(uint32_t* count);

    // Client operations.
    // Where the mesh entries' materials are named; entries whose materials were resolved keep them.
    void SetMaterialContext(ResourceProvider* context) { m_materialContext.store(context, std::memory_order_release); }
    ExtrusionRef<ExtrusionMeshEntry> AcquireMeshEntry(const void* meshResource, uint8_t pointMode);
    ExtrusionRef<ExtrusionMeshInstances> CreateMeshInstances();
    ExtrusionRef<ExtrusionInstanceBlock> CreateInstanceBlock(ExtrusionTransformBlock* transformBlock,
                                                             uint64_t runCount, uint64_t sampleCount);
    ExtrusionRef<ExtrusionTransformBlock> CreateTransformBlock(const ExtrusionTransform* transforms, uint64_t count);
    // A block of runCount runs, run i taking the next runLengths[i] of the samples, in order.
    ExtrusionRef<ExtrusionInstanceBlock> CreateFilledBlock(ExtrusionTransformBlock* transformBlock,
                                                           const ExtrusionSample* samples, const uint64_t* runLengths,
                                                           uint64_t runCount);

    // Frame hooks.
    void Update();
    // Render thread, outside a frame: every entry's materials are looked up again at the next
    // Update (the program their lists came from is going).
    void ForgetMaterials();
    // views: at least one.
    void ScheduleFillInstanceBuffers(const ExtrusionViewInfo* views, uint32_t viewCount);
    void SubmitDraws();
    // The frame's fill tasks have ended (the frame end counts their records after it).
    void WaitForFills();
    void EndFrame();

    void ProcessPending(bool wait) override;

    // ExtrusionContext.
    const fArray<ExtrusionLodLevel>& LodLevels() const override { return m_desc.lodLevels; }
    std::atomic<uint64_t>& TransformCount() override { return m_transformCount; }
    void MarkTransformsDirty() override { m_transformsDirty.store(1, std::memory_order_release); }
    void* SubmitContext() const override { return const_cast<frAtlasPassState**>(m_desc.submitContext); }

    // What the registries hold (live objects), for the program's log and checks.
    const ExtrusionRegistry& MeshEntries() const { return m_entries; }
    const ExtrusionRegistry& Instances() const { return m_instances; }
    const ExtrusionRegistry& InstanceBlocks() const { return m_blocks; }
    const ExtrusionRegistry& TransformBlocks() const { return m_transforms; }
    f3dBuffer* TransformBuffer() const { return m_transformBuffer; }
    const frAtlasShaderBindings* TransformBindings() const { return m_bindings; }
    fMaterialParameterBinder* InstanceBinder() const { return m_instanceBinder; }
    bool TransformsDirty() const { return m_transformsDirty.load(std::memory_order_acquire) != 0; }
    // The transform buffer's memory between Update and EndFrame of a frame that rewrites it.
    const ExtrusionTransform* MappedTransforms() const { return m_mappedTransforms; }
    // Transform buffer rewrites since construction.
    uint64_t TransformFills() const { return m_transformFills; }

    // Task bodies.
    void FillTransformBuffers();
    void FillInstanceBuffers();

private:
    void PrepareTransformBuffer();

    ExtrusionManagerDesc m_desc;
    std::atomic<ResourceProvider*> m_materialContext{nullptr};
    fCriticalSection m_lock;
    ExtrusionRegistry m_instances{this};
    ExtrusionRegistry m_entries{this};
    ExtrusionRegistry m_blocks{this};
    ExtrusionRegistry m_transforms{this};
    std::atomic<uint64_t> m_transformCount{0};
    std::atomic<uint8_t> m_transformsDirty{0};
    f3dBuffer* m_transformBuffer = nullptr;
    frAtlasShaderBindings* m_bindings = nullptr;
    // Writes the identity global transform; one reference, the manager's.
    fMaterialParameterBinder* m_instanceBinder;
    ExtrusionTransform* m_mappedTransforms = nullptr;
    uint64_t m_mappedCount = 0;
    uint64_t m_transformFills = 0;

    TaskRecord m_transformTask{};
    TaskRecord m_instanceTask{};
    TaskCounter m_transformCounter;
    TaskCounter m_instanceCounter;

    // The instance fill's arguments.
    const frCullVolume* m_viewVolumes[kMaxViews] = {};
    uint32_t m_viewBits[kMaxViews] = {};
    uint32_t m_viewCount = 0;
    float m_camera[3] = {};
    // Records were generated this frame (frames without views generate none).
    bool m_filledThisFrame = false;
};

// What a client keeps of one placed piece it built: the piece and the blocks it filled, with the
// mode of the mesh each was added under, so the client can count what it gave whether or not the
// mesh resolved. Client thread.
struct ExtrusionClientPiece
{
    struct Block
    {
        ExtrusionRef<ExtrusionInstanceBlock> block;
        uint8_t pointMode = 0;
        int32_t part = -1;  // the client's own index of the mesh it was added under
    };

    ExtrusionRef<ExtrusionMeshInstances> piece;
    std::vector<ExtrusionRef<ExtrusionTransformBlock>> transforms;
    std::vector<Block> blocks;

    // Adds the block to the piece under the entry (the piece draws it once per level); a null
    // entry keeps the block undrawn.
    void Add(ExtrusionMeshEntry* entry, const ExtrusionRef<ExtrusionInstanceBlock>& block, uint8_t pointMode,
             int32_t part = -1);
    // Samples of the kept blocks of one mode.
    uint64_t Samples(uint8_t pointMode) const;
    uint64_t Transforms() const;
    // Takes the piece's instances out of their mesh entries and releases everything.
    void Clear();
};
