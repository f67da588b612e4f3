// "TubeSupport": the tube supports of a world as a component. Adds solve at once, moves arrive in
// transform subset 5 ('tfss'), changed volumes as 'svcm', and the support frame task rebuilds.
// The message handlers (receiver kind Any) may run on any thread, beside each other: they only hand
// their messages over under m_messageLock, and the frame task applies them. Everything else (adds,
// removes, the frame task) is serialised by the world.
#pragma once

#include "Src/Game/Supports/TubeSupportSystem.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <memory>
#include <mutex>
#include <vector>

class TransformBroadphaseData;
class World;

namespace Game::Supports
{
class SupportSetComponentManager;

struct TubeSupportSpec
{
    const char* supportType;  // the support set's name ("SupportType")
    float curvature[3];       // "Curvature"
};
static_assert(sizeof(TubeSupportSpec) == 24, "the TubeSupport specification record");

// The world as the tube supports see it: the solver's queries, the support-set prefabs, world
// transforms and the tube-support bit of transform subset 5.
class TubeSupportServices : public SupportWorldQueries
{
public:
    virtual ~TubeSupportServices() = default;
    // Queues an entity of the named prefab; kNoEntity when it cannot.
    virtual EntityID QueueCreateEntity(const char* prefab) = 0;
    virtual bool WorldTransform(EntityID entity, fTransformQ& out) = 0;
    virtual void AddSubsetFlags(EntityID entity, uint64_t bits) = 0;
    virtual void ClearSubsetFlags(EntityID entity, uint64_t bits) = 0;
    // Marks the entity's transform changed, so that what follows it sees the support go.
    virtual void MarkTransformDirty(EntityID entity) = 0;
    // Asks the transform manager for next frame's subset-5 walk.
    virtual void RequestTransformSubset() = 0;
};

class TubeSupportComponentManager final : public ComponentManagerBase, private TubeSupportWorld
{
public:
    static constexpr const char* kName = "TubeSupport";
    static constexpr uint32_t kTransformSubset = 5;

    TubeSupportComponentManager();
    ~TubeSupportComponentManager() override;

    void Configure() override;
    // Finds the SupportSet manager and (unless given) the world's services; registers the handlers.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(TubeSupportSpec); }
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    using ComponentManagerBase::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    using ComponentManagerBase::AddComponentsToEntities;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Services and the set manager given before Init are kept (tests; managers outside a world).
    void SetServices(TubeSupportServices* services, SupportSetComponentManager* sets);
    // Track's way in: one support under a carried point, and its removal. False with "Could not
    // load support set '<name>'" while the set is not loaded.
    bool AddTubeSupport(EntityID entity, const char* setName, const fVector3& curvature, fStringA* error);
    void RemoveTubeSupport(EntityID entity);

    // The frame task: handed-over messages, moved supports, then the marked ones.
    void OnTransformsChanged();
    void RebuildDirty();
    void Update();

    // The handlers' halves (any thread).
    void OnTransformSubset(TransformBroadphaseData* data);
    void OnSpatialVolumeChanged(int32_t kind, uint32_t categories, const BoundsTreeBox& box);

    // Null before Init (or SetServices) and after Shutdown.
    TubeSupportSystem* System() { return m_system.get(); }
    const TubeSupportSystem* System() const { return m_system.get(); }
    TubeSupportCounts Counts() const { return m_system ? m_system->Counts() : TubeSupportCounts{}; }
    static uint64_t SubsetBit();

private:
    struct ChangedVolume
    {
        int32_t kind;
        uint32_t categories;
        BoundsTreeBox box;
    };

    EntityID CreateSupportSetEntity(const char* name) override;
    const RuntimeSupportSet* FindSupportSet(EntityID entity) override;
    bool WorldTransform(EntityID entity, fTransformQ& out) override;
    void WatchTransform(EntityID entity, bool watch) override;
    void MakeSystem();
    void RegisterHandlers();
    void TakeMessages(TransformBroadphaseData*& subset, std::vector<ChangedVolume>& volumes);

    std::unique_ptr<TubeSupportServices> m_ownServices;
    TubeSupportServices* m_services = nullptr;
    SupportSetComponentManager* m_sets = nullptr;
    std::unique_ptr<TubeSupportSystem> m_system;
    FeatureMask m_setRequirement;

    std::mutex m_messageLock;
    TransformBroadphaseData* m_pendingSubset = nullptr;  // under m_messageLock; one reference held
    std::vector<ChangedVolume> m_pendingVolumes;         // under m_messageLock
};

// The world's face for the tube supports: the voxel terrain's ray casts, the spatial database's
// capsule queries, the prefab queue and the transform manager (each may be missing).
std::unique_ptr<TubeSupportServices> MakeWorldTubeSupportServices(World& world);
} // namespace Game::Supports
