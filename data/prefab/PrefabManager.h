// A world's prefab manager: the one road by which entities are created and components added and
// removed. Any thread queues; once per world frame ProcessQueuedRequests hands the queues to the
// entity manager, creations first, then removals, then additions. Lock order: entity manager,
// then parameter, then addition; the creation and removal locks are never held with another.
#pragma once

#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabResourceLookup.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <cstdint>

class ComponentManagerSet;
class ResourceProvider;

namespace Entity
{
class EntityManagerImpl;
}

namespace Messaging
{
class Manager;
class MessageReceiver;
}

namespace Prefabs
{
class PrefabManager;

// Builds the creations taken by a processing run (the prefab builder). Called in ascending id
// order with the entity manager's lock and the parameter lock held. A request with a token counts
// one outstanding request that the builder completes (PrefabManager::CompleteRequest) after it has
// handed the entity's components to the entity manager.
class PrefabCreationBuilder
{
public:
    virtual ~PrefabCreationBuilder() = default;
    virtual void BuildCreation(PrefabManager& manager, EntityID entity, const EntityCreateParams& request) = 0;
};

class PrefabManager : public PrefabResourceLookup
{
public:
    struct AddRequest
    {
        fArray<ComponentAddEntry> entries;
        int64_t token = kNoRequestToken;
    };
    using CreationMap = fTreeMap<EntityID, EntityCreateParams>;
    using AdditionMap = fTreeMap<EntityID, AddRequest>;
    using RemovalMap = fTreeMap<EntityID, ComponentMask>;

    // resources: the world's resource context, in which resources are resolved by name.
    PrefabManager(Entity::EntityManagerImpl* entityManager, Messaging::Manager* messaging, ComponentManagerSet* managers,
                  ResourceProvider* resources);
    virtual ~PrefabManager();
    PrefabManager(const PrefabManager&) = delete;
    PrefabManager& operator=(const PrefabManager&) = delete;

    void SetCreationBuilder(PrefabCreationBuilder* builder) { m_builder = builder; }

    // Registers the two receivers; called once when the world starts, after the managers exist.
    void Start();
    // Discards pending creations and removes the receivers; the world calls it before deleting.
    void Shutdown();

    // Returns the id at once (0 for descendants only, though an id was still taken); the entity
    // exists in the entity manager without components until the queue is processed. A second
    // creation for the same id replaces the first.
    EntityID QueueCreateEntity(const EntityCreateParams& request);
    // Takes over the holder; an unregistered name destroys it and queues nothing.
    void QueueAddComponent(EntityID entity, const char* componentName, ComponentParams* params, int64_t token);
    void QueueRemoveComponent(EntityID entity, const char* componentName);

    // The task body "Prefabs::PrefabManager::ProcessQueuedRequests"; one run at a time.
    void ProcessQueuedRequests();

    // For the builder, which runs under the parameter lock: keeps a block alive until the component
    // is removed from the entity, completes one outstanding request, and records the prefab an
    // entity came from.
    void RegisterParams(EntityID entity, uint32_t componentId, ComponentParams* params);
    void CompleteRequest(int64_t token);
    void RecordInstance(EntityID entity, const Kestro::PrefabRes::Prefab* prefab);

    // PrefabResourceLookup
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override;
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override;
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) override;
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override;
    // A prefab compiled at run time, found by name before the resources; the caller keeps it alive.
    void AddCompiledPrefab(const fStringA& name, const Kestro::PrefabRes::Prefab* prefab);

    Entity::EntityManagerImpl* GetEntityManager() const { return m_entityManager; }
    // Introspection for tests.
    uint64_t ParameterHolderCount(EntityID entity, uint32_t componentId);
    bool HasInstance(EntityID entity);

private:
    struct ParamHolders
    {
        fArray<ComponentParams*> holders;  // the first is the pair's block; later ones stay alive too
    };

    int32_t FindComponentId(const char* name) const;
    void InsertParams(EntityID entity, uint32_t componentId, ComponentParams* params);
    void AddPendingRequest(int64_t token);
    static void DiscardCreations(CreationMap& creations);
    void OnComponentsRemoved(const void* message);
    void OnEntitiesAboutToBeDestroyed(const void* message);
    void ReleaseAllParams();

    Entity::EntityManagerImpl* m_entityManager;
    Messaging::Manager* m_messaging;
    ComponentManagerSet* m_managers;
    ResourceProvider* m_resources;
    PrefabCreationBuilder* m_builder = nullptr;
    Messaging::MessageReceiver* m_removedReceiver = nullptr;
    Messaging::MessageReceiver* m_destroyedReceiver = nullptr;
    bool m_started = false;

    // Each queue has two maps; processing swaps the filled one out under the lock, so producers
    // wait only for the swap and keep queueing into the other while the taken one is processed.
    CreationMap m_creationMaps[2];
    AdditionMap m_additionMaps[2];
    RemovalMap m_removalMaps[2];
    CreationMap* m_creations = &m_creationMaps[0];
    AdditionMap* m_additions = &m_additionMaps[0];
    RemovalMap* m_removals = &m_removalMaps[0];

    fHashMap<fHashPair64_32, ParamHolders> m_params;
    fHashMap<EntityID, const Kestro::PrefabRes::Prefab*> m_instances;
    fHashMap<fStringA, const Kestro::PrefabRes::Prefab*> m_compiledPrefabs;  // under the parameter lock

    fReadWriteLock m_creationLock;
    fReadWriteLock m_parameterLock;
    fReadWriteLock m_additionLock;
    fReadWriteLock m_removalLock;
};
} // namespace Prefabs
