// The "Model" component until the animation subsystem's own manager replaces it: a stand-in that
// puts its entity into the render component table with the model slot's add payload and binds a
// bounding volume whose sphere comes from the model. No animation, no material overrides.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneModelSlot.h"

#include <cstdint>
#include <unordered_map>

class BoundingVolumeComponentManager;
class ResourceProvider;
namespace Resource
{
class AssetPackageWorld;
}

struct ModelSpec
{
    const char* modelName;  // may be null
    uint8_t uniqueMaterials;
    float scale;
};
static_assert(sizeof(ModelSpec) == 16, "model specifications are 16 bytes");

class ModelStandInComponentManager final : public ComponentManagerBase
{
public:
    // The world whose resource context models resolve in (null: none), given by the world itself:
    // the render side's libraries do not know the world's class.
    explicit ModelStandInComponentManager(Resource::AssetPackageWorld* world = nullptr);
    ~ModelStandInComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(ModelSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Outside a world (tests, tools): the bounding volumes the world's set would give.
    void BindVolumes(BoundingVolumeComponentManager* volumes) { m_volumes = volumes; }
    // Where spheres come from and the resource context models resolve in. Without a sphere source
    // the render side's model slot gives the spheres, and without either no volume is bound;
    // without a context a model takes its world's resource context as it is when it is added.
    void SetModelSource(ModelBoundsSource* bounds, ResourceProvider* context);
    // Registers the "Model" kind; models added before join the render side now.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);

    void AddModel(EntityID entity, const ModelSpec& spec);
    void RemoveModel(EntityID entity);
    bool HasModel(EntityID entity) const { return m_rows.count(entity) != 0; }
    uint32_t ModelCount() const { return uint32_t(m_rows.size()); }
    uint32_t RenderKind() const { return m_kind; }

private:
    struct Row
    {
        SymbolHandle name;
        uint8_t uniqueMaterials = 0;
        float scale = 1.0f;
        ResourceProvider* context = nullptr;  // what the model resolves in
        bool ownsVolume = false;  // the volume was bound here, not by the entity's own component
    };

    void JoinRenderSide(EntityID entity, const Row& row);
    ResourceProvider* ModelContext() const;
    ModelBoundsSource* Bounds() const;

    std::unordered_map<EntityID, Row> m_rows;
    BoundingVolumeComponentManager* m_volumes = nullptr;
    ModelBoundsSource* m_bounds = nullptr;
    ResourceProvider* m_context = nullptr;
    Resource::AssetPackageWorld* m_world;
    RenderComponentTable* m_table = nullptr;
    SceneGraphBackend* m_backend = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
};

// Hands "Model" records to the backend's model slot; without one they are dropped.
class ModelRenderHandler final : public SceneGraphComponentHandler
{
public:
    explicit ModelRenderHandler(SceneGraphBackend* backend) : m_backend(backend) {}
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;

private:
    SceneGraphBackend* m_backend;
};
