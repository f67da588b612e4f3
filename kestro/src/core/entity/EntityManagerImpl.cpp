// Entity manager: records, queued requests, tokens, feature queries and component interfaces.
// The frame processing lives in EntityManagerFrame.cpp.
#include "kestro/src/core/entity/EntityManagerImpl.h"

#include "kestro/src/core/entity/EntityLog.h"
#include "kestro/src/core/entity/TransformManager.h"

// Keeps a component mask for each entity and queues requests to add, remove or destroy for the
// frame processing to work through later. An addition marks its components in the entity's record
// at once and tracks what is still pending in an in-flight state, which GetActiveFeatures and
// GetComponentInterface subtract from the record. Some methods take the recursive lock themselves;
// others, such as CreateEntity and AddComponentsToEntity, take none and rely on the caller holding
// it. OnManagersSetUp has to run before additions, because it sizes the per-component queues.
KESTRO_LOG_CHANNEL(g_logEntity, "Entity");

namespace Entity
{
const uint32_t EntityManagerService::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// Pool blocks lie at multiples of their size from a 16-aligned start: 16-byte multiples keep
// every node 16-aligned.
template <typename T>
constexpr size_t PoolBlockBytes()
{
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned at most");
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 40 becomes 55 and
    // then 48, while 48 becomes 63 and then 48 again.
    return (sizeof(T) + 15) & ~size_t(15);
}
constexpr size_t kNodesPerChunk = 64;
} // namespace

// Each chunk holds 64 whole blocks plus the chunk header. The in-flight map takes its nodes from
// m_inFlightNodePool, so the pool must stay declared before the map: members are destroyed in
// reverse order, and the pool has to outlive its user.
EntityManagerImpl::EntityManagerImpl(std::atomic<uint64_t>* idCounter, ComponentManagerSet* set,
                                     ComponentRegistries* registries, Messaging::Manager* messaging)
    : m_idCounter(idCounter), m_set(set), m_registries(registries), m_messaging(messaging),
      m_requestPool(nullptr, PoolBlockBytes<PendingAddRequest>(),
                    kNodesPerChunk * PoolBlockBytes<PendingAddRequest>() + fLockFreePool::kChunkHeaderBytes),
      m_statePool(nullptr, PoolBlockBytes<EntityAddState>(),
                  kNodesPerChunk * PoolBlockBytes<EntityAddState>() + fLockFreePool::kChunkHeaderBytes),
      m_inFlightNodePool(nullptr, fPooledTreeNodeBytes<EntityID, EntityAddState*>(),
                         kNodesPerChunk * fPooledTreeNodeBytes<EntityID, EntityAddState*>() +
                             fLockFreePool::kChunkHeaderBytes),
      m_inFlight(fPoolNodeSource(&m_inFlightNodePool))
{
}

EntityManagerImpl::~EntityManagerImpl()
{
    Reset();
}

EntityID EntityManagerImpl::CreateEntity()
{
    const EntityID id = TakeNewEntityID(*m_idCounter);
    m_entities.Insert(id, ComponentMask());
    return id;
}

bool EntityManagerImpl::RegisterPreassignedEntity(EntityID entity)
{
    if (entity == kNoEntity)
        return false;
    m_entities.Insert(entity, ComponentMask());
    return true;
}

EntityAddState* EntityManagerImpl::FindAddState(EntityID entity) const
{
    // The bounds spare a tree search for ids outside them. With 10 and 20 in flight, 25 is
    // rejected here, while 15 goes on to the map and misses. EraseAddState does not narrow the
    // bounds; bounds that are too wide only cost a search.
    if (m_inFlight.IsEmpty() || entity < m_inFlightMin || entity > m_inFlightMax)
        return nullptr;
    EntityAddState* const* state = m_inFlight.FindValue(entity);
    return state ? *state : nullptr;
}

void EntityManagerImpl::FreeAddState(EntityAddState* state)
{
    state->~EntityAddState();
    m_statePool.Push(state);
}

void EntityManagerImpl::EraseAddState(EntityID entity)
{
    EntityAddState* const* state = m_inFlight.FindValue(entity);
    if (!state)
        return;
    FreeAddState(*state);
    m_inFlight.EraseKey(entity);
}

bool EntityManagerImpl::AddComponentsToEntity(EntityID entity, const ComponentAddRequest* requests, uint32_t count,
                                              uint64_t token)
{
    ComponentMask* record = m_entities.Find(entity);
    if (!record)
    {
        fLogEntityWarn("AddComponentsToEntity: entity %llu does not exist", (unsigned long long)entity);
        return false;
    }
    ComponentMask mask;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t c = requests[i].componentId;
        // The queue count comes from OnManagersSetUp, so until that has run every id is refused
        // here.
        if (c >= m_pendingAdds.Count() || !m_set->Manager(c))
        {
            fLogEntityWarn("AddComponentsToEntity: component id %u has no manager", c);
            return false;
        }
        // A second addition would reach the manager again, and its refusal would take away the
        // component the entity already has.
        if (record->Test(c) || mask.Test(c))
        {
            fLogEntityWarn("AddComponentsToEntity: entity %llu already has or requested component '%s'",
                           (unsigned long long)entity, m_set->Manager(c)->GetName().CStr());
            return false;
        }
        mask.Set(c);
    }

    // Every node is taken before anything changes, so a pool that cannot grow refuses cleanly.
    fLiteArray<PendingAddRequest*>& fresh = m_freshRequests;
    bool refused = false;
    for (uint32_t i = 0; i < count && !refused; ++i)
    {
        // Nodes enter fresh in request order, so fresh[i] belongs to requests[i] when the queues
        // are filled below.
        void* raw = m_requestPool.Pop();
        if (raw)
            fresh.PushBack(::new (raw) PendingAddRequest{entity, 0, {}, token, requests[i].nativeSpec,
                                                         requests[i].scriptSpec});
        refused = !raw;
    }
    EntityAddState* state = FindAddState(entity);
    bool newState = false;
    if (!refused && !state)
    {
        void* raw = m_statePool.Pop();
        state = raw ? ::new (raw) EntityAddState() : nullptr;
        // The state is the last thing acquired, so no later failure has to take it out of the map
        // again. If the insertion fails, only its block goes back.
        if (state && !m_inFlight.Insert(entity, state).first)
        {
            FreeAddState(state);
            state = nullptr;
        }
        refused = !state;
        newState = true;
    }
    if (refused)
    {
        // The nodes go straight back to the pool and not through ReleaseRequest, so a refused call
        // does not release the script specifications.
        for (PendingAddRequest* r : fresh)
        {
            r->~PendingAddRequest();
            m_requestPool.Push(r);
        }
        fTruncateUsedArray(fresh, m_frame.idle[EntityManagerFrameLists::kIdleFresh]);
        fLogEntityError("AddComponentsToEntity: out of request nodes for entity %llu", (unsigned long long)entity);
        return false;
    }

    // No path below refuses the request. The token grows by one per component, matching
    // RemovePendingRequest, which takes off one per call.
    if (token != kNoToken)
        AddPendingRequests(token, int32_t(count));
    *record |= mask;
    // The record already includes the new components at this point. An entity with component 3
    // that requests 5 gets the features of both in all, but only those of 5 in added.
    const FeatureMask all = CollectFeatureMask(*m_set, *record);
    const FeatureMask added = CollectFeatureMask(*m_set, mask);
    if (newState)
    {
        state->requested = state->addPending = state->activationPending = mask;
        state->allFeatures = all;
        state->featuresPending = added;
        // A size of one means this state is alone, so the bounds restart at its id and lose any
        // width left by erased entities.
        if (m_inFlight.Size() == 1)
            m_inFlightMin = m_inFlightMax = entity;
        else
        {
            m_inFlightMin = entity < m_inFlightMin ? entity : m_inFlightMin;
            m_inFlightMax = entity > m_inFlightMax ? entity : m_inFlightMax;
        }
    }
    else
    {
        state->requested |= mask;
        state->addPending |= mask;
        state->activationPending |= mask;
        state->allFeatures = all;
        state->featuresPending |= added;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        PendingAddRequest* request = fresh[i];
        PendingLists& lists = m_pendingAdds[requests[i].componentId];
        (request->scriptSpec ? lists.script : lists.native).PushBack(request);
        m_pendingAddsMask.Set(requests[i].componentId);
    }
    // The scratch array has to be emptied, or the next call would find these nodes at its front
    // and queue them again.
    fTruncateUsedArray(fresh, m_frame.idle[EntityManagerFrameLists::kIdleFresh]);
    return true;
}

void EntityManagerImpl::AddPendingRequests(uint64_t token, int32_t n)
{
    m_tokens[token] += n;
}

void EntityManagerImpl::RemovePendingRequest(uint64_t token)
{
    int32_t* count = m_tokens.Find(token);
    if (count && --*count == 0)
        m_tokens.Erase(token);
}

bool EntityManagerImpl::HaveRequestsCompleted(uint64_t token)
{
    m_lock.Lock();
    // A missing entry counts as done because RemovePendingRequest erases a token at zero. A token
    // that was never counted gets the same answer.
    const int32_t* count = m_tokens.Find(token);
    const bool done = !count || *count == 0;
    m_lock.Unlock();
    return done;
}

uint64_t EntityManagerImpl::TakeRequestToken()
{
    m_lock.Lock();
    const uint64_t token = m_nextToken++;
    m_lock.Unlock();
    return token;
}

bool EntityManagerImpl::AddRemoveComponentsRequest(EntityID entity, const ComponentMask& mask)
{
    if (!m_entities.Contains(entity))
        return false;
    m_pendingRemovals.PushBack({entity, mask});
    return true;
}

bool EntityManagerImpl::DestroyEntity(EntityID entity)
{
    m_lock.Lock();
    const bool exists = m_entities.Contains(entity);
    // The record stays in place here, so a second call made while it still exists queues the
    // entity again and also returns true.
    if (exists)
        m_pendingDestroys.PushBack(entity);
    m_lock.Unlock();
    return exists;
}

bool EntityManagerImpl::HasComponent(EntityID entity, uint32_t componentId)
{
    m_lock.Lock();
    const ComponentMask* record = m_entities.Find(entity);
    const bool has = record && record->Test(componentId);
    m_lock.Unlock();
    return has;
}

bool EntityManagerImpl::EntityProvidesFeature(EntityID entity, uint32_t featureId)
{
    // FindAncestorEntityProvidingFeature calls this with the lock already held, which works only
    // because the lock is recursive.
    m_lock.Lock();
    const ComponentMask* record = m_entities.Find(entity);
    const bool provides = record && AnyComponentProvidesFeature(*m_set, *record, featureId);
    m_lock.Unlock();
    return provides;
}

FeatureMask EntityManagerImpl::ComponentFeatures(EntityID entity)
{
    const ComponentMask* record = m_entities.Find(entity);
    return record ? CollectFeatureMask(*m_set, *record) : FeatureMask();
}

FeatureMask EntityManagerImpl::GetActiveFeatures(EntityID entity) const
{
    // Features still waiting for activation are taken out: with A and B in allFeatures and B
    // pending, only A is reported. Without an in-flight state, everything the record provides
    // counts as active.
    if (const EntityAddState* state = FindAddState(entity))
        return AndNot(state->allFeatures, state->featuresPending);
    const ComponentMask* record = m_entities.Find(entity);
    return record ? CollectFeatureMask(*m_set, *record) : FeatureMask();
}

EntityID EntityManagerImpl::FindAncestorEntityProvidingFeature(EntityID entity, uint32_t featureId, uint32_t minimum,
                                                               uint32_t maximum)
{
    if (!m_transformManager)
        return kNoEntity;
    m_lock.Lock();
    EntityID found = kNoEntity;
    uint32_t slot = m_transformManager->FindSlot(entity);
    if (slot != kNoTransform)
    {
        // The hierarchy lock is taken inside the entity lock. Code that needs both must keep this
        // order, or two threads could deadlock.
        m_transformManager->HierarchyLock().AcquireShared();
        // Depth 0 is the entity itself, so minimum 1 and maximum 2 test just the parent and
        // grandparent. The walk stops at the root slot without testing it.
        for (uint32_t d = 0; slot != kNoTransform && slot != TransformManager::kRootSlot && d <= maximum; ++d)
        {
            const EntityID e = m_transformManager->EntityAt(slot);
            if (d >= minimum && EntityProvidesFeature(e, featureId))
            {
                found = e;
                break;
            }
            slot = m_transformManager->ParentSlot(slot);
        }
        m_transformManager->HierarchyLock().ReleaseShared();
    }
    m_lock.Unlock();
    return found;
}

EntityID EntityManagerImpl::FindAncestorWithFeatures(EntityID entity, const FeatureMask& features)
{
    if (!m_transformManager)
        return kNoEntity;
    EntityID found = kNoEntity;
    uint32_t slot = m_transformManager->FindSlot(entity);
    if (slot == kNoTransform)
        return kNoEntity;
    m_transformManager->HierarchyLock().AcquireShared();
    // The walk starts at the parent, so the entity itself is not a candidate.
    for (slot = m_transformManager->ParentSlot(slot); slot != kNoTransform && slot != TransformManager::kRootSlot;
         slot = m_transformManager->ParentSlot(slot))
    {
        const ComponentMask* record = m_entities.Find(m_transformManager->EntityAt(slot));
        // The remainder is what this ancestor lacks: {A, B} minus {A, C} leaves B, so the walk
        // goes on. One ancestor must provide all the features alone, and an empty request matches
        // the nearest ancestor with a record.
        if (record && AndNot(features, CollectFeatureMask(*m_set, *record)).IsEmpty())
        {
            found = m_transformManager->EntityAt(slot);
            break;
        }
    }
    m_transformManager->HierarchyLock().ReleaseShared();
    return found;
}

void EntityManagerImpl::RegisterComponentInterface(ComponentManagerBase* manager, ComponentInterface* object)
{
    const uint32_t type = object->GetInterfaceTypeId();
    const uint32_t id = uint32_t(manager->GetId());
    while (m_interfaces.Count() <= type)
    {
        m_interfaces.EmplaceBack();
        m_interfaces.Back().position.Reserve(m_set->ManagerCount());
    }
    InterfaceSlot& slot = m_interfaces[type];
    slot.implementers.Set(id);
    if (slot.position.Count() <= id)
        slot.position.Resize(id + 1);
    // The index must be read before the push, while Count is still the new object's place. It is
    // kept in one byte, which holds 0 to 255. Entries that Resize adds for other ids carry no
    // meaning; the implementers mask tells which ones are valid.
    slot.position[id] = uint8_t(slot.objects.Count());
    slot.objects.PushBack(object);
}

void* EntityManagerImpl::GetComponentInterface(EntityID entity, uint32_t interfaceTypeId)
{
    if (interfaceTypeId >= m_interfaces.Count())
        return nullptr;
    const ComponentMask* record = m_entities.Find(entity);
    if (!record)
        return nullptr;
    ComponentMask components = *record;
    if (const EntityAddState* state = FindAddState(entity))
        components = AndNot(components, state->activationPending);
    const InterfaceSlot& slot = m_interfaces[interfaceTypeId];
    components &= slot.implementers;
    void* found = nullptr;
    // Returning true ends the scan, so the lowest component id wins when several components of the
    // entity implement the interface.
    components.AnyAscending([&](uint32_t id) {
        found = slot.objects[slot.position[id]];
        return true;
    });
    return found;
}

void EntityManagerImpl::TrimInterfaceTable()
{
    for (InterfaceSlot& slot : m_interfaces)
        slot.position.SetCapacity(slot.position.Count());
}

void EntityManagerImpl::OnManagersSetUp()
{
    m_transformId = m_registries->components.FindTransformID();
    m_transformMask = ComponentMask();
    m_transformManager = nullptr;
    // Without a transform component the manager pointer stays null, and both ancestor searches
    // then return kNoEntity.
    if (m_transformId >= 0)
    {
        m_transformMask.Set(uint32_t(m_transformId));
        m_transformManager = static_cast<TransformManager*>(m_set->Manager(uint32_t(m_transformId)));
    }
    const uint64_t n = m_set->ManagerCount();
    m_pendingAdds.Resize(n);
    m_frame.addedLists.Resize(n);
    m_frame.removalLists.Resize(n);
    m_frame.activatedLists.Resize(n);
}

void EntityManagerImpl::ReleaseRequest(PendingAddRequest* request)
{
    if (request->scriptSpec && m_releaseScriptSpec)
        m_releaseScriptSpec(request->scriptSpec);
    request->~PendingAddRequest();
    m_requestPool.Push(request);
}

void EntityManagerImpl::Reset()
{
    m_entities.Clear();
    // The states live in their own pool, so they are freed while the map still holds the pointers
    // to them; clearing first would lose them.
    for (auto& entry : m_inFlight)
        FreeAddState(entry.value);
    m_inFlight.Clear();
    for (PendingLists& lists : m_pendingAdds)
    {
        for (PendingAddRequest* r : lists.native)
            ReleaseRequest(r);
        for (PendingAddRequest* r : lists.script)
            ReleaseRequest(r);
        lists.native.Resize(0);
        lists.script.Resize(0);
    }
    m_pendingAddsMask = ComponentMask();
    m_pendingRemovals.Resize(0);
    m_pendingDestroys.Resize(0);
}
} // namespace Entity
