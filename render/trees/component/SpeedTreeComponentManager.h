// The "SpeedTree" component: an entity shows one tree model at its world transform in a named
// forest. The manager creates the tree instance and hands it to the render side in a change
// record; from then on the render side owns it and removes it when the entity's row goes.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/trees/component/SpeedTreeDebugValue.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneModelSlot.h"

#include <atomic>
#include <cstdint>
#include <map>

class RenderComponentTable;
class ResourceProvider;
class TransformManager;
class frSpeedTreeManager;
struct frSpeedTreeInstance;
namespace Resource
{
class AssetPackage;
class AssetPackageProvider;
class AssetPackageWorld;
} // namespace Resource

struct SpeedTreeSpec
{
    const char* resourceName;  // the tree model, without extension
    const char* forestName;  // null or empty: the default forest
    float scale;
};
static_assert(sizeof(SpeedTreeSpec) == 24, "tree specifications are 24 bytes");

// The change record's payload: the package holds one reference until the render side applied it.
using SpeedTreeAddPayload = SceneTreeAddPayload;

class SpeedTreeComponentManager final : public ComponentManagerBase
{
public:
    // `world` gives the resource context of entities without a package (null: none).
    explicit SpeedTreeComponentManager(Resource::AssetPackageWorld* world = nullptr);
    ~SpeedTreeComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void FreeData() override;
    int64_t GetSpecSize() const override { return sizeof(SpeedTreeSpec); }
    // In array order, stopping at the first failure; true when all were added.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Outside a world (tests, tools): what Init finds in the world's set, and the trees' manager
    // (null: the process's).
    void Bind(TransformManager* transforms, Resource::AssetPackageProvider* packages, frSpeedTreeManager* trees = nullptr);
    // Where entities without a package resolve their models (null: the world's context).
    void SetFallbackContext(ResourceProvider* context) { m_fallbackContext = context; }
    // Registers the render side's handler of this component's kind; adds before it stay local.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);

    bool AddTree(EntityID entity, const SpeedTreeSpec& spec, fStringA* error);
    // The instance of an entity (null when none) and its specification's scale; what the
    // collision shapes of trees read while they are added.
    const frSpeedTreeInstance* FindInstance(EntityID entity) const;
    bool FindScale(EntityID entity, float* scale) const;
    uint32_t TreeCount() const { return uint32_t(m_instances.size()); }
    const std::map<EntityID, frSpeedTreeInstance*>& Instances() const { return m_instances; }
    uint32_t RenderKind() const { return m_kind; }
    const SymbolHandle& DefaultForest() const { return m_defaultForest; }
    // Rows the render side holds (0 before AttachRender); any thread.
    uint32_t RenderRowCount() const;
    // The bound tree render manager, else the process's; null while neither exists.
    frSpeedTreeManager* TreeManager() const;

    // The debug value "SpeedTreeComponentManager" (its panel: draw switches and wind) on the
    // "Instance Info" screen, which lives from construction to FreeData; null afterwards.
    SpeedTreeDebugValue& DebugValue() { return m_debugValue; }
    DebugContainerScreen* DebugInfoScreen() const { return m_debugScreen; }

private:
    RenderComponentTable* m_table = nullptr;
    SceneGraphBackend* m_backend = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
    class SpeedTreeRenderHandler* m_handler = nullptr;  // owned by the backend
    TransformManager* m_transforms = nullptr;
    Resource::AssetPackageProvider* m_packages = nullptr;
    Resource::AssetPackageWorld* m_world;
    ResourceProvider* m_fallbackContext = nullptr;
    frSpeedTreeManager* m_trees = nullptr;
    std::map<EntityID, frSpeedTreeInstance*> m_instances;
    std::map<EntityID, float> m_scales;
    SymbolHandle m_defaultForest;
    SpeedTreeDebugValue m_debugValue{this};
    DebugPageContainer m_debugPages{"Instance Info", "Render"};
    DebugContainerScreen* m_debugScreen = nullptr;
};

// The render side's handler of the component's kind: applied additions become rows of the
// backend's model render side (which then owns their kit instances), applied removals remove
// those rows. Without a model side that keeps trees the additions' kit instances go back to the
// trees' manager at once.
class SpeedTreeRenderHandler final : public SceneGraphComponentHandler
{
public:
    SpeedTreeRenderHandler(SceneGraphBackend* backend, frSpeedTreeManager* trees) : m_backend(backend), m_trees(trees) {}
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;
    // Drops the package reference each applied payload holds.
    void AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;

    // Rows of trees the model side holds; any thread.
    uint32_t RowCount() const;

private:
    SceneModelSubSystem* Models() const;
    frSpeedTreeManager* Trees() const;

    SceneGraphBackend* m_backend;
    frSpeedTreeManager* m_trees;
};
