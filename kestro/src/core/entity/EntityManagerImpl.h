// A world's entity manager: entity records, queued component additions, removals and destroys,
// completion tokens, and the once-per-frame processing that hands them to the component managers
// in staged batches and announces them with the entity messages. Invariant: every table is guarded
// by the one recursive lock; a token's count is the number of its additions not yet completed.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentEntityList.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <cstdint>

class TransformManager;

namespace Messaging
{
class Manager;
}

namespace Entity
{
constexpr uint64_t kNoToken = ~uint64_t(0);

// An object a component publishes for lookup by entity; answers its interface type id.
class ComponentInterface
{
public:
    virtual uint32_t GetInterfaceTypeId() const = 0;

protected:
    ~ComponentInterface() = default;
};

// One component of an addition request; a non-null script specification makes it a script request.
struct ComponentAddRequest
{
    uint32_t componentId;
    const void* nativeSpec;
    LuaSpecValue* scriptSpec;
};

struct ActivationWait
{
    ComponentMask components;
    uint64_t token;
};

struct EntityAddState
{
    ComponentMask requested;
    ComponentMask addPending;
    ComponentMask activationPending;
    FeatureMask allFeatures;
    FeatureMask featuresPending;
    PooledNodeList<ActivationWait> waits;
};

struct PendingAddRequest
{
    EntityID entity;
    uint8_t prePassDone;
    OtherEntityRequirements requirements;
    uint64_t token;
    const void* nativeSpec;
    LuaSpecValue* scriptSpec;
};

// Runs one stage body on a thread of the stage's kind (0 any, 1 main, 2 render) and returns when
// it completed. The default runs it inline on the calling thread.
using StageRunner = void (*)(void* context, const char* name, int32_t kind, void (*body)(void*), void* argument);
// A StageRunner for worlds whose task scheduler serves the main and render affinity queues: the
// stage becomes a task on its thread and the calling fiber yields until it completed.
void RunStageAsTask(void* context, const char* name, int32_t kind, void (*body)(void*), void* argument);
// Releases the entity manager's reference to a script specification value.
using ScriptSpecRelease = void (*)(LuaSpecValue* value);

struct EntityManagerFrameLists
{
    fLiteArray<FeatureRequirementRequest<const void*>> nativePrePass;
    fLiteArray<FeatureRequirementRequest<LuaSpecValue*>> scriptPrePass;
    fLiteArray<AddComponentRequest<const void*>> nativeReady;
    fLiteArray<AddComponentRequest<LuaSpecValue*>> scriptReady;
    fLiteArray<uint8_t> accepted;
    fArray<ComponentEntityList> addedLists;
    uint8_t nothingAdded = 1;
    uint32_t addStageCursor = 0;
    fArray<ComponentEntityList> removalLists;
    fLiteArray<EntityComponentMask> removalRecords;
    ComponentMask pendingRemovalMask;
    uint32_t removeStageCursor = 0;
    fLiteArray<EntityID> destroyedEntities;
    fArray<ComponentEntityList> activatedLists;
    fLiteArray<EntityComponentMask> activationRecords;
    // Scratch kept from frame to frame: the requests taken in one component's addition, the
    // entities below a transform, and the entities already expanded by this frame's destroys.
    fLiteArray<PendingAddRequest*> takenRequests;
    fLiteArray<EntityID> descendants;
    fHashMap<EntityID, uint8_t> expanded;
    enum IdleSlot
    {
        kIdleNativePrePass,
        kIdleScriptPrePass,
        kIdleNativeReady,
        kIdleScriptReady,
        kIdleRemovalRecords,
        kIdleDestroyed,
        kIdleActivationRecords,
        kIdleTaken,
        kIdleDescendants,
        kIdleFresh,
        kIdleSlotCount
    };
    uint32_t idle[kIdleSlotCount] = {};
};

class EntityManagerImpl final : public EntityManagerInterface
{
public:
    EntityManagerImpl(std::atomic<uint64_t>* idCounter, ComponentManagerSet* set, ComponentRegistries* registries,
                      Messaging::Manager* messaging);
    ~EntityManagerImpl();
    EntityManagerImpl(const EntityManagerImpl&) = delete;
    EntityManagerImpl& operator=(const EntityManagerImpl&) = delete;

    // EntityManagerInterface
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }
    bool TryLock() { return m_lock.TryLock(); }
    void ReportFeatureActivation(EntityID entity, int32_t componentId, const FeatureMask& features) override
    {
        ActivateFeature(entity, componentId, features);
    }
    void* GetComponentInterface(EntityID entity, uint32_t interfaceTypeId) override;
    FeatureMask ComponentFeatures(EntityID entity) override;
    void TrimInterfaceTable() override;

    void SetStageRunner(StageRunner runner, void* context)
    {
        m_stageRunner = runner;
        m_stageRunnerContext = context;
    }
    void SetScriptSpecRelease(ScriptSpecRelease release) { m_releaseScriptSpec = release; }

    EntityID CreateEntity();
    // Gives an id taken ahead of time (the prefab creation queue) its record; false for 0.
    bool RegisterPreassignedEntity(EntityID entity);
    bool EntityExists(EntityID entity) const { return m_entities.Contains(entity); }
    // False (nothing queued, token untouched) when the entity has no record, a request names a
    // component id without a manager, or a component the entity already has or has requested
    // (also twice in one request).
    bool AddComponentsToEntity(EntityID entity, const ComponentAddRequest* requests, uint32_t count, uint64_t token);
    void AddPendingRequests(uint64_t token, int32_t n);
    void RemovePendingRequest(uint64_t token);
    bool HaveRequestsCompleted(uint64_t token);
    // A new request-completion token from the manager's counter (under the lock).
    uint64_t TakeRequestToken();
    // False when the entity has no record.
    bool AddRemoveComponentsRequest(EntityID entity, const ComponentMask& mask);
    bool DestroyEntity(EntityID entity);
    bool HasComponent(EntityID entity, uint32_t componentId);
    bool EntityProvidesFeature(EntityID entity, uint32_t featureId);
    FeatureMask GetActiveFeatures(EntityID entity) const;
    EntityID FindAncestorEntityProvidingFeature(EntityID entity, uint32_t featureId, uint32_t minimum, uint32_t maximum);
    EntityID FindAncestorWithFeatures(EntityID entity, const FeatureMask& features);
    void ActivateFeature(EntityID entity, int32_t componentId, const FeatureMask& features);
    void RegisterComponentInterface(ComponentManagerBase* manager, ComponentInterface* object);
    void OnManagersSetUp();
    void Reset();

    // The frame's processing ("Entity::EntityManagerImpl::RunPostRenderTasks_MainThread").
    void ProcessPendingRequests();
    void ProcessPendingAddRequests(uint32_t componentId);

    // Introspection for the world and tests.
    const ComponentMask* Record(EntityID entity) const { return m_entities.Find(entity); }
    uint64_t EntityCount() const { return m_entities.Size(); }
    uint64_t InFlightCount() const { return m_inFlight.Size(); }
    uint64_t TokenCount() const { return m_tokens.Size(); }
    const EntityManagerFrameLists& FrameLists() const { return m_frame; }
    TransformManager* GetTransformManager() const { return m_transformManager; }

private:
    struct PendingLists
    {
        fLiteArray<PendingAddRequest*> native;
        fLiteArray<PendingAddRequest*> script;
    };

    EntityAddState* FindAddState(EntityID entity) const;
    void EraseAddState(EntityID entity);
    void FreeAddState(EntityAddState* state);
    bool IsAddReady(uint32_t c, PendingAddRequest& request) const;
    void SettleAddedRequest(uint32_t c, EntityID entity, uint64_t token);
    void DropActivationWait(EntityAddState& state, uint32_t c);
    void RefuseAddedComponent(uint32_t c, EntityID entity);
    void ReleaseRequest(PendingAddRequest* request);
    void CancelPendingAddition(uint32_t c, EntityID entity);
    void ClearTransformFromDescendants(EntityID entity);
    void ExpandDestroys();
    void CollectRemovals();
    void RunStage(const char* name, int32_t kind, void (*body)(void*));
    static void RemoveStageBody(void* self);
    static void AddStageBody(void* self);
    void CompleteActivations();
    void TrimIdle();
    template <typename M>
    void PostNow(M* message, const char* name);

    std::atomic<uint64_t>* m_idCounter;
    ComponentManagerSet* m_set;
    ComponentRegistries* m_registries;
    Messaging::Manager* m_messaging;
    int32_t m_transformId = -1;
    ComponentMask m_transformMask;
    TransformManager* m_transformManager = nullptr;
    fCriticalSection m_lock;
    fHashMap<EntityID, ComponentMask> m_entities;
    fHashMap<uint64_t, int32_t> m_tokens;
    uint64_t m_nextToken = 1;
    // Requests, in-flight states and the in-flight map's nodes come from pools that keep their
    // blocks while the entity manager lives, so steady frames allocate nothing.
    fLockFreePool m_requestPool;
    fLockFreePool m_statePool;
    fLockFreePool m_inFlightNodePool;
    fPooledTreeMap<EntityID, EntityAddState*> m_inFlight;
    EntityID m_inFlightMin = 0;
    EntityID m_inFlightMax = 0;
    fArray<PendingLists> m_pendingAdds;
    // The nodes of the request being queued, kept from call to call.
    fLiteArray<PendingAddRequest*> m_freshRequests;
    ComponentMask m_pendingAddsMask;
    fLiteArray<EntityComponentMask> m_pendingRemovals;
    uint32_t m_pendingRemovalsIdle = 0;
    fLiteArray<EntityID> m_pendingDestroys;
    uint32_t m_pendingDestroysIdle = 0;
    struct InterfaceSlot
    {
        ComponentMask implementers;
        fArray<ComponentInterface*> objects;
        fArray<uint8_t> position;
    };
    fArray<InterfaceSlot> m_interfaces;
    EntityManagerFrameLists m_frame;
    StageRunner m_stageRunner = nullptr;
    void* m_stageRunnerContext = nullptr;
    ScriptSpecRelease m_releaseScriptSpec = nullptr;
};

// The world service that holds the entity manager.
class EntityManagerService final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    EntityManagerService(std::atomic<uint64_t>* idCounter, ComponentManagerSet* set, ComponentRegistries* registries,
                         Messaging::Manager* messaging)
        : impl(idCounter, set, registries, messaging)
    {
    }
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    EntityManagerImpl impl;
};
} // namespace Entity
