// The model render side of a world: one dense row per render object that has a model, animation
// data or a material override. Each frame it keeps the instances' transforms, bounds and
// visibility in step with the render objects, chooses per instance the views that see it and its
// level of detail in tasks of 1024 rows, has the model instance manager issue the draws and hands
// the trees to the tree renderer. A row holds a model instance or a tree. Render side only; rows
// are not added or removed between IssueLodTasks and the wait in SubmitViews.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "render/models/ExtrusionRegistry.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneModelSlot.h"
#include "render/views/models/ModelInstanceManager.h"
#include "render/views/system/ModelSkinningQueue.h"
#include "render/views/trees/TreeInstanceManager.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

class ResourceProvider;
class f3dBuffer;
class f3dTexture;
class frAtlasEffectParameters;

// The model resource of a name in a resource context, or null when it does not resolve.
class ModelResourceLookup
{
public:
    virtual const uint8_t* FindModel(uint16_t nameSymbol, ResourceProvider* context) = 0;

protected:
    ~ModelResourceLookup() = default;
};

// The material library's parameter slots: one per material name in a context.
class ModelParameterSlots
{
public:
    virtual uint32_t AllocateSlot(const char* materialName, ResourceProvider* context) = 0;
    virtual void FreeSlot(uint32_t slot) = 0;

protected:
    ~ModelParameterSlots() = default;
};

struct ModelRenderRow
{
    static constexpr uint32_t kExists = 0x01, kInstance = 0x02, kAnimation = 0x04, kOverride = 0x10;

    uint32_t handle;
    ModelInstance* instance = nullptr;
    TreeInstance* tree = nullptr;  // a row holds a model instance or a tree, never both
    void* animation = nullptr;
    uint16_t overrideSource = 0;
    uint16_t overrideTarget = 0;
    ResourceProvider* context = nullptr;  // the model's resource context
    float worldBounds[4] = {0, 0, 0, 1};  // centre, radius
    float scale = 1.0f;
    uint32_t kind = 0;
    uint32_t flags = kExists;
};

class SceneGraphModelSystem final : public SceneTransformListener
{
public:
    static constexpr uint32_t kRowsPerTask = 1024;
    static constexpr uint32_t kMaterialSlots = 8;
    static constexpr uint32_t kMaxLevel = 7;  // the flags word's level field is three bits
    static constexpr uint32_t kKindModel = 25, kKindAnimated = 29;

    // viewMaskTable: two header words, then 512 masks. `trees` null: the process's tree render
    // manager, which the rows' trees give their kit instances back to.
    SceneGraphModelSystem(ModelInstanceManager& instances, ModelResourceLookup& models, ModelParameterSlots& slots,
                          ModelSkinningQueue* skinning, const uint32_t* viewMaskTable, frSpeedTreeManager* trees = nullptr);
    ~SceneGraphModelSystem();
    SceneGraphModelSystem(const SceneGraphModelSystem&) = delete;
    SceneGraphModelSystem& operator=(const SceneGraphModelSystem&) = delete;

    void AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count);
    // A row that already holds an instance keeps it: the payload's kit instance is given back.
    void AddTrees(const uint32_t* handles, const SceneTreeAddPayload* payloads, uint32_t count);
    // Removes the rows' model instances or trees.
    void RemoveModels(const uint32_t* handles, uint32_t count);
    void SetAnimationData(const uint32_t* handles, void* const* skinnedObjects, uint32_t count);
    void ClearAnimationData(const uint32_t* handles, uint32_t count);
    // pairs: source and target material name symbols per handle.
    void SetMaterialOverride(const uint32_t* handles, const uint16_t (*pairs)[2], uint32_t count);
    void ClearMaterialOverride(const uint32_t* handles, uint32_t count);
    // The render object's model shows the texture in place of its materials' own (null: theirs
    // again); the system takes over the caller's reference. A handle without a model yet keeps it
    // for the model added later; removing the model drops it.
    void SetModelTexture(uint32_t handle, f3dTexture* texture);
    // The textures that no render object shows any more, each with the reference the system held:
    // the caller lets them go between frames, once no draw list holds them.
    void TakeDroppedTextures(fArray<f3dTexture*>& out);
    uint32_t ModelTextureCount() const { return uint32_t(m_textures.size()); }
    // A handle whose row has no instance is skipped.
    void WriteInstanceStream(const uint32_t* handles, const void* const* data, const uint32_t* bits, uint32_t count);
    void SetRenderFlags(uint32_t handle, uint8_t oldFlags, uint8_t newFlags);
    // The backend's render objects: handle to row, and by row the transforms and render flags.
    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* renderFlags) override;

    // The frame's first step: settles new instances and points the buffer binder (made on first
    // use) at the skinning node's output ("gfrAnimationData") and the material library's
    // parameter data ("gfrAtlasModelMaterialParameterData").
    void FrameUpdate(frAtlasEffectParameters* parameters, f3dBuffer* skinningOutput, f3dBuffer* materialParameters);
    void IssueLodTasks(const ExtrusionViewInfo* views, uint32_t viewCount);
    // Draws go out with the lighting system's bindings as pass states and the buffer binder.
    void SubmitViews(ModelDrawSink& sink, const frAtlasPassState* const* lightBindings);
    const frAtlasShaderBindings* BufferBinder() const { return m_binder; }

    const fArray<ModelRenderRow>& Rows() const { return m_rows; }
    TreeInstanceManager& Trees() { return m_trees; }
    const TreeInstanceManager& Trees() const { return m_trees; }
    // Rows holding a tree; any thread.
    uint32_t TreeCount() const { return m_treeCount.load(std::memory_order_relaxed); }
    const ModelRenderRow* Row(uint32_t handle) const;
    uint32_t TaskCount() const { return uint32_t(m_tasks.Count()); }
    const fArray<uint32_t>& Highlighted() const { return m_highlighted; }

    // One task: rows [first, first + count).
    struct LodTaskData
    {
        SceneGraphModelSystem* system;
        uint32_t first;
        uint32_t count;
        TaskRecord task;
    };
    static void ExecuteLodTask(void* data);
    void ExecuteLod(uint32_t first, uint32_t count) const;

private:
    ModelRenderRow& FindOrCreateRow(uint32_t handle);
    ModelRenderRow* FindRow(uint32_t handle);
    void BindMaterials(ModelRenderRow& row);
    void ReleaseMaterialSlots(ModelInstance& instance);
    void ReleaseAnimation(ModelRenderRow& row);
    void RemoveRow(uint32_t index, bool destroyInstance);

    void CountTrees();
    // The handle's texture (one reference) goes: to the dropped list unless another handle shows it.
    void DropTexture(f3dTexture* texture);

    ModelInstanceManager& m_instances;
    // Declared before the rows: its destructor runs after the rows' trees went.
    TreeInstanceManager m_trees;
    std::atomic<uint32_t> m_treeCount{0};
    ModelResourceLookup& m_models;
    ModelParameterSlots& m_slots;
    ModelSkinningQueue* m_skinning;
    const uint32_t* m_viewMaskTable;
    std::unordered_map<uint32_t, uint32_t> m_rowOf;
    fArray<ModelRenderRow> m_rows;
    fArray<LodTaskData> m_tasks;
    TaskCounter m_counter;
    bool m_tasksOutstanding = false;
    const ExtrusionViewInfo* m_views = nullptr;
    uint32_t m_viewCount = 0;
    fArray<uint32_t> m_highlighted;
    frAtlasShaderBindings* m_binder = nullptr;
    // The render objects' own textures, one reference each, and those let go since the last take.
    std::unordered_map<uint32_t, f3dTexture*> m_textures;
    fArray<f3dTexture*> m_dropped;
};
