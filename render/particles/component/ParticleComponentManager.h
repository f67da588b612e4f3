// The "Particle" component: an entity shows one particle effect at its render transform. The
// manager checks that the effect resolves in the entity's package, adds the entity to the render
// component table with a change record {effect name, package} that the render side turns into an
// instance, and makes the 'ppum' parameter messages that start, stop and steer it. Simulation side
// (the world's thread); the render rows run on the render thread inside the backend's apply step.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>
#include <cstdint>
#include <map>

class BoundingVolumeComponentManager;
class ParticleParameterUpdate;
class RenderComponentTable;
class ResourceProvider;
class TransformManager;
struct ParticleEffectDef;
namespace Messaging
{
class Manager;
}
namespace Resource
{
class AssetPackage;
class AssetPackageProvider;
class AssetPackageWorld;
} // namespace Resource

struct ParticleSpec
{
    const char* effectName;
};
static_assert(sizeof(ParticleSpec) == 8, "particle specifications are 8 bytes");

// The change record's payload: one reference on the name and one on the package, which the render
// rows give back once the record is applied.
struct ParticleAddPayload
{
    SymbolHandle name;
    uint16_t pad[3];
    Resource::AssetPackage* package;
};
static_assert(sizeof(ParticleAddPayload) == 16, "particle payloads are 16 bytes");

class ParticleComponentManager final : public ComponentManagerBase
{
public:
    explicit ParticleComponentManager(Resource::AssetPackageWorld* world = nullptr);
    ~ParticleComponentManager() override;

    // Added after the entity's transform and bounding volume; provides "particle", which the
    // triggers follow.
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(ParticleSpec); }
    // In order; stops with false at the first effect that does not resolve.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Outside a world (tests): what Init finds in the world's set.
    void Bind(TransformManager* transforms, Resource::AssetPackageProvider* packages, BoundingVolumeComponentManager* bounds);
    void SetFallbackContext(ResourceProvider* context) { m_fallbackContext = context; }
    // The render table, the backend whose particle side applies the rows, and the messaging the
    // parameter messages are made from and posted to.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend, Messaging::Manager* messaging);

    bool AddComponent(EntityID entity, const char* effectName, fStringA* error);
    // A 'ppum' message for the entity's effect (handle and kind filled), or null for an entity
    // without the component or when the pool gives none; the caller fills the payload and posts.
    ParticleParameterUpdate* CreateParameterUpdate(EntityID entity, uint32_t kind);
    // Made, filled with the payload's first bytes and posted; false when nothing was posted.
    bool PostParameterUpdate(EntityID entity, uint32_t kind, const void* payload = nullptr, uint32_t bytes = 0);

    bool HasComponent(EntityID entity) const { return m_handles.count(entity) != 0; }
    uint32_t ComponentCount() const { return uint32_t(m_handles.size()); }
    uint32_t RenderKind() const { return m_kind; }
    // Messages posted by every manager since start, by kind (any thread; the park's log).
    static uint64_t PostedUpdates(uint32_t kind);
    static uint64_t PostedUpdates();

private:
    ResourceProvider* ContextFor(Resource::AssetPackage* package) const;

    RenderComponentTable* m_table = nullptr;
    SceneGraphBackend* m_backend = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
    class ParticleRenderRows* m_rows = nullptr;  // owned by the backend
    TransformManager* m_transforms = nullptr;
    Resource::AssetPackageProvider* m_packages = nullptr;
    BoundingVolumeComponentManager* m_bounds = nullptr;
    Resource::AssetPackageWorld* m_world;
    ResourceProvider* m_fallbackContext = nullptr;
    std::map<EntityID, uint32_t> m_handles;  // entity -> its row's handle

    static std::atomic<uint64_t> s_posted[16];
};

// The render side's end of the rows: each applied addition becomes an instance of the world's
// particle render side, each removal ends it. Render thread (the backend's apply step).
class ParticleRenderRows final : public SceneGraphComponentHandler
{
public:
    ParticleRenderRows(SceneGraphBackend* backend, ResourceProvider* fallback) : m_backend(backend), m_fallback(fallback) {}
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;
    // Gives back the name and package reference each applied payload holds.
    void AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;

    static ParticleEffectDef* Resolve(const char* name, ResourceProvider* context);

private:
    SceneGraphBackend* m_backend;
    ResourceProvider* m_fallback;
};
