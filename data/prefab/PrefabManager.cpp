// The creation, addition and removal queues, the parameter map and their processing.
#include "data/prefab/PrefabManager.h"

#include "data/prefab/ContentOverlayContext.h"
#include "data/prefab/PrefabBuildTable.h"
#include "data/prefab/PrefabImage.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabEntityValueType.h"
#include "data/prefab/PropertyValues.h"
#include "data/prefab/PublicProperties.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecResourceNames.h"
#include "data/spec/SpecResourcePins.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"
#include "script/host/LuaSpecValue.h"
#include "script/host/LuaStateHolder.h"

#include <cstring>
#include <utility>
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Prefabs
{
// Collects requests from many threads in three queues and, in a processing run, passes them to the
// entity manager as creations, removals and additions. A request's token is counted in the entity
// manager before the request becomes visible and is completed when the request is handled, merged
// or replaced. Parameter blocks are reference counted: a holder travels with its request, moves
// into the parameter map when the request is accepted, and is released when a removal or
// destruction message arrives. Prefab items follow a similar scheme, with uses counted for base
// prefabs and instances. The parameter lock guards the map, the instances, the items and the
// run-time compiled names.
const uint32_t PrefabManager::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// Scope guard for the entity manager's lock, so an early return still unlocks. Where a parameter
// or addition lock is needed as well, the hold has to be declared first to keep the lock order;
// locals are destroyed in reverse, which releases them the right way round.
class EntityManagerHold
{
public:
    explicit EntityManagerHold(Entity::EntityManagerImpl* em) : m_em(em) { m_em->Lock(); }
    ~EntityManagerHold() { m_em->Unlock(); }
    EntityManagerHold(const EntityManagerHold&) = delete;
    EntityManagerHold& operator=(const EntityManagerHold&) = delete;

private:
    Entity::EntityManagerImpl* m_em;
};

// The data of a loaded resource of that reference name in the provider, or null.
const void* ResolveData(const fStringA& referenceName, ResourceProvider* resources)
{
    // Without a resource context a lookup ends as "not found", and the callers turn that into
    // their error text.
    if (!resources)
        return nullptr;
    ResourceReference reference(referenceName, resources);
    return reference.Data();
}

// A caller that doesn't care about the reason passes null, as CreatePrefabItem does when it looks
// up base prefabs. The text is moved, not copied.
void SetError(fStringA* error, fStringA text)
{
    if (error)
        *error = static_cast<fStringA&&>(text);
}

// The message type can't be deduced and has to be named in the call. It must already be registered
// with the messaging manager, because the result of FindType is used directly.
template <typename M>
Messaging::Queue& QueueOf(Messaging::Manager* messaging)
{
    return messaging->GetQueue(messaging->FindType(M::kCode)->typeIndex);
}

} // namespace

// Members initialise in the order the class declares them, and the property compiler is built from
// *m_compilers. m_compilers must therefore stay declared before m_propertyCompiler, or the
// reference would be made from an unset pointer.
PrefabManager::PrefabManager(Entity::EntityManagerImpl* entityManager, Messaging::Manager* messaging,
                             ComponentManagerSet* managers, ResourceProvider* resources, ContentOverlayContext* overlay,
                             LuaStateHolder* scriptState)
    : m_entityManager(entityManager),
      m_messaging(messaging),
      m_managers(managers),
      m_resources(resources),
      m_overlay(overlay),
      m_scriptState(scriptState),
      m_valueTypes(new SpecValueTypeSet()),
      m_compilers(new SpecFieldCompilerSet(this)),
      m_propertyCompiler(new PublicPropertyCompiler(*m_compilers))
{
    if (m_scriptState)
        m_scriptState->AddRef();
    // The per-node lists are emptied for every entity built; an emptied array keeps at least its
    // reserved capacity, so a node's few entries never reallocate.
    constexpr uint64_t kNodeEntries = 16;
    m_buildList.Reserve(kNodeEntries);
    m_buildRequests.Reserve(kNodeEntries);
    m_buildBlocks.Reserve(kNodeEntries);
    m_buildBlockIds.Reserve(kNodeEntries);
    // Both receivers capture this, so they must be out of the message queues before the manager is
    // gone. They are made here but receive nothing until Start registers them.
    m_removedReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
            OnComponentsRemoved(m);
    });
    m_destroyedReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
            OnEntitiesAboutToBeDestroyed(m);
    });
}

// Shutdown runs from here if the world has not called it. The discards that follow then meet
// emptied maps, but they are still needed for a manager that was never started and queued requests
// all the same.
PrefabManager::~PrefabManager()
{
    if (m_started)
        Shutdown();
    m_creations.ForEachMap([](CreationMap& map) { DiscardCreations(map); });
    m_additions.ForEachMap([](AdditionMap& map) { DiscardAdditions(map); });
    ReleaseAllParams();
    // The items hold Lua tables, so they go before the reference to the script state is given back
    // at the end.
    FreeItems();
    m_removedReceiver->Release();
    m_destroyedReceiver->Release();
    delete m_buildTable;
    delete m_entityValueTypes;
    // The property compiler was built on the field compilers, so it is deleted ahead of them.
    delete m_propertyCompiler;
    delete m_compilers;
    delete m_valueTypes;
    if (m_scriptState)
        m_scriptState->Release();
}

void PrefabManager::Start()
{
    QueueOf<ComponentsHaveBeenRemovedFromEntitiesMessage>(m_messaging).AddReceiver(&m_removedReceiver, Messaging::ReceiverKind::Any);
    QueueOf<EntitiesAboutToBeDestroyedMessage>(m_messaging).AddReceiver(&m_destroyedReceiver, Messaging::ReceiverKind::Any);
    m_started = true;
    const ComponentRegistry& components = m_managers->Registries()->components;
    // An id of ~0u stands for a component that is not registered. The name manager is then not
    // looked up, and OnEntitiesAboutToBeDestroyed skips the transform blocks.
    m_transformId = uint32_t(components.FindTransformID());
    m_entityNameId = uint32_t(components.FindEntityNameID());
    if (m_entityNameId != ~0u)
        m_entityNames = dynamic_cast<EntityNameComponentManager*>(m_managers->Manager(m_entityNameId));
    // The build table needs the name manager found just above, and the entity value type needs the
    // build table, so these steps can't change places.
    if (!m_buildTable)
        m_buildTable = new PrefabBuildTable(m_entityNames, m_entityManager);
    if (!m_entityValueTypes)
    {
        // A second set of value types: entity values resolve through the build table here, while
        // m_valueTypes keeps its standard entity type.
        m_entityValueTypes = new SpecValueTypeSet();
        m_entityValueTypes->Replace(SpecKindEntity, new PrefabEntityValueType(m_buildTable));
    }
    // Script components' values handed over by the builder come back here.
    m_entityManager->SetScriptSpecRelease(&LuaSpecValue::Release);
}

// Frees all prefab items whatever their use counts and drops queued creations. Queued additions
// and the blocks in the parameter map stay until the destructor. Clearing m_started keeps the
// destructor from running this again.
void PrefabManager::Shutdown()
{
    {
        fScopedExclusiveLock hold(m_parameterLock);
        FreeItems();
    }
    m_creations.ForEachMap([](CreationMap& map) { DiscardCreations(map); });
    if (m_started)
    {
        QueueOf<ComponentsHaveBeenRemovedFromEntitiesMessage>(m_messaging).RemoveReceiver(&m_removedReceiver);
        QueueOf<EntitiesAboutToBeDestroyedMessage>(m_messaging).RemoveReceiver(&m_destroyedReceiver);
        m_started = false;
    }
}

// Frees what requests still own: the holder's reference and the script value. It must not see a
// holder that was already passed on, which is why the code that moves one sets the request's
// pointer to null.
void PrefabManager::DiscardAdditions(AdditionMap& additions)
{
    for (auto& node : additions)
        for (const PendingComponent& c : node.Value().components)
        {
            if (c.holder)
                c.holder->Release();
            delete c.entry.scriptValue;
        }
    additions.Clear();
}

// Doubles the capacity: the third component moves the list from its 2 inline slots to a block of
// 4, the fifth to one of 8. The entries are copied as raw bytes, so PendingComponent must stay a
// plain struct whose copy needs no reference counting.
void PrefabManager::PendingComponentList::Grow()
{
    const uint32_t capacity = m_capacity * 2;
    auto* grown = static_cast<PendingComponent*>(MemAllocAligned(16, capacity * sizeof(PendingComponent)));
    if (!grown)
        fContainerOutOfMemory("PendingComponentList growth");
    // begin() still points at the old storage, inline or heap, because m_heap is replaced after
    // the copy.
    std::memcpy(static_cast<void*>(grown), begin(), m_count * sizeof(PendingComponent));
    MemFree(m_heap);
    m_heap = grown;
    m_capacity = capacity;
}

// The queue owns a creation's property values, and Release does not cover them, so they are
// deleted separately first.
void PrefabManager::DiscardCreations(CreationMap& creations)
{
    for (auto& node : creations)
    {
        delete node.Value().propertyValues;
        node.Value().Release();
    }
    creations.Clear();
}

// A negative result means the name is not registered; callers must test for it before casting to
// an unsigned id.
int32_t PrefabManager::FindComponentId(const char* name) const
{
    return m_managers->Registries()->components.FindIdByName(name);
}

// Has no check for an absent token, unlike CompleteRequest, so callers test for kNoRequestToken
// first.
void PrefabManager::AddPendingRequest(int64_t token)
{
    EntityManagerHold hold(m_entityManager);
    m_entityManager->AddPendingRequests(uint64_t(token), 1);
}

// Gives back one count of the token. It takes the entity manager's lock, so it is called after the
// addition and creation locks are dropped. An absent token is ignored, which lets callers pass a
// request's token unchecked.
void PrefabManager::CompleteRequest(int64_t token)
{
    if (token == kNoRequestToken)
        return;
    EntityManagerHold hold(m_entityManager);
    m_entityManager->RemovePendingRequest(uint64_t(token));
}

EntityID PrefabManager::QueueCreateEntity(const EntityCreateParams& request)
{
    // The id and the token's count in one hold of the entity manager's lock. The count is taken
    // before the request is visible: a run that built it first would complete a count not yet
    // added, and the late count would then never be completed.
    EntityID id = request.preassignedId;
    // A preassigned id without a token needs nothing from the entity manager, so its lock is not
    // taken.
    if (id == kNoEntity || request.token != kNoRequestToken)
    {
        EntityManagerHold hold(m_entityManager);
        if (id == kNoEntity)
            id = m_entityManager->CreateEntity();
        if (request.token != kNoRequestToken)
            m_entityManager->AddPendingRequests(uint64_t(request.token), 1);
    }

    // The copy is made before the lock and swapped in under it; afterwards it holds what the slot
    // held. A replaced request would otherwise keep its token waiting for ever and leak its values.
    EntityCreateParams entry;
    entry.Assign(request);
    bool wasReplaced = false;
    {
        fScopedExclusiveLock hold(m_creations.lock);
        CreationMap& map = m_creations.Current();
        // An unchanged size after FindOrAdd means the id was already queued. For id 7 queued with
        // token 3 and then token 4, the size goes from 0 to 1 and then stays at 1: the second call
        // swaps the old request out into entry and completes token 3, while token 4 waits with the
        // new one.
        const uint64_t before = map.Size();
        EntityCreateParams& slot = map.FindOrAdd(id);
        wasReplaced = map.Size() == before;
        std::swap(slot, entry);
    }
    if (wasReplaced)
    {
        // The same values object may have been queued again for this id. The new request in the
        // map then still uses it, so it must not be deleted with the old one.
        if (entry.propertyValues != request.propertyValues)
            delete entry.propertyValues;
        CompleteRequest(entry.token);
    }
    // Releases either the replaced request or the empty content of a new slot; the queued copy
    // keeps its own hold.
    entry.Release();
    return request.descendantsOnly ? kNoEntity : id;
}

// Several additions for one entity gather in a single request, which keeps the first token it is
// given. With tokens 5 and then 6, both are counted, the request keeps 5, and 6 is completed at
// once although its component is still queued.
void PrefabManager::QueueAddComponent(EntityID entity, const char* componentName, ComponentParams* params, int64_t token)
{
    const int32_t id = FindComponentId(componentName);
    if (id < 0)
    {
        if (params)
        {
            // The holder arrives without a reference of its own, so going up to one and back to
            // none destroys it. No token has been counted yet, so none has to be completed.
            params->AddRef();
            params->Release();
        }
        return;
    }
    // The holder stays with the request until processing enters it in the parameter map; the
    // token is counted before the request is visible, and given back when the request already
    // has one.
    if (params)
        params->AddRef();
    if (token != kNoRequestToken)
        AddPendingRequest(token);
    bool tokenTaken = false;
    {
        fScopedExclusiveLock hold(m_additions.lock);
        AddRequest& request = m_additions.Current().FindOrAdd(entity);
        request.components.PushBack(
            PendingComponent{ComponentAddEntry{uint32_t(id), params ? params->Block() : nullptr, nullptr}, params});
        if (token != kNoRequestToken && request.token == kNoRequestToken)
        {
            request.token = token;
            tokenTaken = true;
        }
    }
    // Done after the addition lock is released, since completing takes the entity manager's lock,
    // which comes earlier in the lock order.
    if (token != kNoRequestToken && !tokenTaken)
        CompleteRequest(token);
}

// Removals for one entity merge into a component mask, so queuing the same component twice sets
// one bit. An unregistered name is ignored, and no token is involved.
void PrefabManager::QueueRemoveComponent(EntityID entity, const char* componentName)
{
    const int32_t id = FindComponentId(componentName);
    if (id < 0)
        return;
    fScopedExclusiveLock hold(m_removals.lock);
    m_removals.Current().FindOrAdd(entity).Set(uint32_t(id));
}

void PrefabManager::RegisterParams(EntityID entity, uint32_t componentId, ComponentParams* params)
{
    fScopedExclusiveLock hold(m_parameterLock);
    InsertParams(entity, componentId, params);
}

// For callers that keep their own reference: the map gets an additional one. AdoptParams instead
// consumes the reference it is given, so calling the wrong one leaks a block or frees it too
// early.
void PrefabManager::InsertParams(EntityID entity, uint32_t componentId, ComponentParams* params)
{
    params->AddRef();
    AdoptParams(entity, componentId, params);
}

void PrefabManager::AdoptParams(EntityID entity, uint32_t componentId, ComponentParams* params)
{
    // The first holder is the pair's block; a second one for the same pair is still in an entity's
    // list and stays alive with it until the component goes.
    const fHashPair64_32 key{entity, componentId};
    // A slot that was just added reads as null, which is how a pair's first holder is told from a
    // later one. Three additions A, B, C of one pair leave A in m_params and B, C in
    // m_laterParams.
    ComponentParams** first = m_params.FindOrAdd(key);
    if (!first)
        params->Release();  // no entity holds it
    else if (!*first)
        *first = params;
    else
        m_laterParams[key].PushBack(params);
}

void PrefabManager::ReserveParams(uint64_t more, uint64_t moreInstances)
{
    // One growth up front instead of the doublings a large batch would go through.
    m_params.Reserve(m_params.Size() + more);
    if (moreInstances)
        m_instances.Reserve(m_instances.Size() + moreInstances);
}

void PrefabManager::RecordInstance(EntityID entity, const Kestro::PrefabRes::Prefab* prefab)
{
    fScopedExclusiveLock hold(m_parameterLock);
    if (const Kestro::PrefabRes::Prefab** slot = m_instances.FindOrAdd(entity))
        *slot = prefab;
}

// Each phase is skipped when its queue hands over no map. Creations come first because building a
// root entity may absorb its pending addition through MergePendingAddition, which has to happen
// before the additions are taken.
void PrefabManager::ProcessQueuedRequests()
{
    if (CreationMap* creations = m_creations.Take())
    {
        ProcessCreateRequests(*creations);
        m_creations.Release(*creations, [](CreationMap& map) { DiscardCreations(map); });
    }

    // Removals precede additions so that both for one component in the same frame act as a
    // replacement. With block A in place and B queued, the removal is requested first, B then
    // lines up behind A in the parameter map, and the removal message releases A and moves B up.
    if (RemovalMap* removals = m_removals.Take())
    {
        {
            EntityManagerHold hold(m_entityManager);
            for (auto& node : *removals)
                m_entityManager->AddRemoveComponentsRequest(node.Key(), node.Value());
        }
        m_removals.Release(*removals, [](RemovalMap&) {});
    }

    if (AdditionMap* additions = m_additions.Take())
    {
        {
            fArray<Entity::ComponentAddRequest> requests;
            // The entity manager's lock is taken before the parameter lock, as the lock order
            // demands, and both are held for the whole batch. CompleteRequest below locks the
            // entity manager again inside this hold, so the code relies on that lock admitting its
            // owner a second time.
            EntityManagerHold hold(m_entityManager);
            fScopedExclusiveLock paramHold(m_parameterLock);
            // This counts entities, not components, so requests with several components can still
            // make the map grow.
            ReserveParams(additions->Size());
            for (auto& node : *additions)
            {
                AddRequest& request = node.Value();
                requests.Clear();
                for (const PendingComponent& c : request.components)
                    requests.PushBack(Entity::ComponentAddRequest{c.entry.componentId, c.entry.block, c.entry.scriptValue});
                const bool accepted = m_entityManager->AddComponentsToEntity(
                    node.Key(), requests.Data(), uint32_t(requests.Count()), uint64_t(request.token));
                // A refused request hands nothing over: its blocks go at once. Accepted blocks live
                // in the parameter map until their components are removed: the request's reference
                // moves there, so the holder, last touched by the queueing thread, is not read here.
                for (PendingComponent& c : request.components)
                {
                    if (!c.holder)
                        continue;
                    if (accepted)
                        AdoptParams(node.Key(), c.entry.componentId, c.holder);
                    else
                        c.holder->Release();
                    // The reference now belongs to the map or is gone, so the request must not
                    // keep a pointer that a later discard would release again.
                    c.holder = nullptr;
                }
                // Ends the count taken at queueing, whether the request was accepted or refused.
                CompleteRequest(request.token);
            }
        }
        m_additions.Release(*additions, [](AdditionMap&) {});
    }
}

// The position in the removal lists is the component id. Each removal releases one holder of the
// pair. With A in m_params and B, C waiting, the first removal frees A and leaves B with C
// waiting, the second frees B and leaves C, and the third erases the pair.
void PrefabManager::OnComponentsRemoved(const void* message)
{
    const auto* m = static_cast<const ComponentsHaveBeenRemovedFromEntitiesMessage*>(message);
    if (!m->removalLists)
        return;
    fScopedExclusiveLock hold(m_parameterLock);
    const fArray<ComponentEntityList>& lists = *m->removalLists;
    for (uint32_t c = 0; c < lists.Count(); ++c)
        for (EntityID e : lists[c].entities)
        {
            const fHashPair64_32 key{e, c};
            ComponentParams** first = m_params.Find(key);
            // Components without a parameter block were never entered, so there is nothing to
            // release.
            if (!first)
                continue;
            // The removed component's block is the oldest; a re-addition's block stays.
            (*first)->Release();
            fArray<ComponentParams*>* later = m_laterParams.Find(key);
            if (!later)
            {
                m_params.Erase(key);
                continue;
            }
            *first = (*later)[0];
            later->Erase(uint64_t(0));
            // m_laterParams holds no empty lists: a missing entry is what tells the code above
            // that the pair has no further holder.
            if (later->IsEmpty())
                m_laterParams.Erase(key);
        }
}

// Clears what the manager remembers about each destroyed entity: its transform blocks and the
// record of the prefab it came from. Blocks of other components are left to OnComponentsRemoved.
void PrefabManager::OnEntitiesAboutToBeDestroyed(const void* message)
{
    const auto* m = static_cast<const EntitiesAboutToBeDestroyedMessage*>(message);
    if (!m->destroyedEntities)
        return;
    fScopedExclusiveLock hold(m_parameterLock);
    for (EntityID e : *m->destroyedEntities)
    {
        // A destroyed entity below another one loses its transform with its ancestor's, so no
        // removal names it under Transform: its transform block (and any re-addition's) goes here.
        if (m_transformId != ~0u)
            ReleasePairParams(fHashPair64_32{e, m_transformId});
        const Kestro::PrefabRes::Prefab* const* prefab = m_instances.Find(e);
        if (!prefab)
            continue;
        // A use is given back only for prefabs whose instances are counted. This may free the
        // prefab's item and image, so the prefab is not touched afterwards and just the entity's
        // entry is erased.
        if (*prefab && IsInstanceCounted(*prefab))
            ReleasePrefab(*prefab);
        m_instances.Erase(e);
    }
}

void PrefabManager::ReleasePairParams(const fHashPair64_32& key)
{
    ComponentParams** first = m_params.Find(key);
    if (!first)
        return;
    (*first)->Release();
    m_params.Erase(key);
    if (fArray<ComponentParams*>* later = m_laterParams.Find(key))
    {
        for (ComponentParams* p : *later)
            p->Release();
        m_laterParams.Erase(key);
    }
}

// Takes no lock and sends no messages; the destructor calls it when no other thread may use the
// manager any more.
void PrefabManager::ReleaseAllParams()
{
    m_params.ForEach([](const fHashPair64_32&, ComponentParams* p) { p->Release(); });
    for (auto& node : m_laterParams)
        for (ComponentParams* p : node.Value())
            p->Release();
    m_params.Clear();
    m_laterParams.Clear();
}

const void* PrefabManager::FindEnumNamer(const fStringA& name, fStringA* error)
{
    const void* data = ResolveData(MakeEnumNamerName(name), m_resources);
    if (!data)
        SetError(error, fStringA("Resource not found."));
    return data;
}

const ComponentSpec* PrefabManager::FindSpecDef(const fStringA& name, fStringA* error)
{
    const void* data = ResolveData(MakeSpecDefName(name), m_resources);
    if (!data)
        SetError(error, String::Format("SpecDef %s not found.", name.CStr()));
    return static_cast<const ComponentSpec*>(data);
}

// A run-time compiled prefab hides a resource of the same name. A name whose compiled prefab was
// released stays in the map with a null value and falls through to the resources. The lock is
// dropped before the resource lookup.
const Kestro::PrefabRes::Prefab* PrefabManager::FindPrefab(const fStringA& name, fStringA* error)
{
    {
        fScopedExclusiveLock hold(m_parameterLock);
        const Kestro::PrefabRes::Prefab* const* compiled = m_compiledPrefabs.Find(name);
        if (compiled && *compiled)
            return *compiled;
    }
    const void* data = ResolveData(MakePrefabName(name), m_resources);
    if (!data)
        SetError(error, String::Format("Prefab %s not found.", name.CStr()));
    return static_cast<const Kestro::PrefabRes::Prefab*>(data);
}

// The item is made on the first request and keeps the name used then. It starts without uses;
// asking for the table does not add one.
LuaRef PrefabManager::GetPrefabTable(const fStringA& name, fStringA* error)
{
    const Kestro::PrefabRes::Prefab* prefab = FindPrefab(name, error);
    if (!prefab)
        return LuaRef();
    fScopedExclusiveLock hold(m_parameterLock);
    PrefabItem* item = FindItem(prefab);
    if (!item)
        item = CreatePrefabItem(prefab, LuaRef(), name);
    return item->table;
}

// Lets a new root entity receive its queued components in the same request that creates it. If
// entity 9 has a creation and an addition queued without tokens, the addition's components join
// the creation's list and the addition phase no longer finds entity 9.
bool PrefabManager::MergePendingAddition(EntityID entity, int64_t token, fArray<ComponentAddEntry>& list)
{
    int64_t mergedToken = kNoRequestToken;
    {
        fScopedExclusiveLock hold(m_additions.lock);
        AddRequest* pending = m_additions.Current().FindValue(entity);
        // An addition under another token stays queued and is handled in the addition phase, so
        // that its own requester is answered separately.
        if (!pending || pending->token != token)
            return false;
        for (PendingComponent& c : pending->components)
        {
            list.PushBack(c.entry);
            // The holder joins the creation's own blocks: it enters the parameter map only if the
            // entity manager accepts the merged request, and goes at once if it is refused.
            if (c.holder)
            {
                m_buildBlocks.PushBack(c.holder);
                m_buildBlockIds.PushBack(c.entry.componentId);
                c.holder = nullptr;
            }
        }
        // The token is copied out because erasing the entry destroys the request that pending
        // points to. The holders were set to null above, so the erased request owns no block.
        mergedToken = pending->token;
        m_additions.Current().EraseKey(entity);
    }
    CompleteRequest(mergedToken);
    return true;
}

// Named and unnamed requests share one counter: a first request for "Oak" gives "Prefab Oak 1",
// and a following one without a name gives "Prefab 2".
fStringA PrefabManager::GenerateEntityName(const fStringA& prefabName)
{
    ++m_nameCounter;
    if (!prefabName.IsEmpty())
        return String::Format("Prefab %s %zi", prefabName.CStr(), size_t(m_nameCounter));
    return String::Format("Prefab %zi", size_t(m_nameCounter));
}

// The index maps to a position, not to the item, because ReleasePrefab moves items within the
// array.
PrefabItem* PrefabManager::FindItem(const Kestro::PrefabRes::Prefab* prefab)
{
    const uint32_t* index = m_itemIndex.Find(prefab);
    return index ? m_items[*index] : nullptr;
}

// The item is entered in the index before its bases are followed, so prefabs that name each other
// as bases find the existing item and the recursion ends. A given table is used with the given
// base names; without one, both come from the prefab's script module. FindPrefab takes the
// parameter lock that the caller already holds, so the lock must admit its owner again.
PrefabItem* PrefabManager::CreatePrefabItem(const Kestro::PrefabRes::Prefab* prefab, const LuaRef& table,
                                            const fStringA& name, const fArray<fStringA>* baseNames)
{
    auto* item = new PrefabItem();
    item->prefab = prefab;
    item->name = name;
    m_itemIndex[prefab] = uint32_t(m_items.Count());
    m_items.PushBack(item);
    fArray<fStringA> loadedNames;
    LuaRef definition = table;
    if (!definition.Impl())
    {
        definition = LoadDefinitionTable(prefab, loadedNames);
        baseNames = &loadedNames;
    }
    if (baseNames)
        for (const fStringA& baseName : *baseNames)
        {
            // A base that is not found is left out; one without an item gets its own before it is
            // counted, so the use has an owner to release it.
            const Kestro::PrefabRes::Prefab* base = FindPrefab(baseName, nullptr);
            if (!base)
                continue;
            if (!FindItem(base))
                CreatePrefabItem(base, LuaRef(), baseName);
            item->bases.PushBack(base);
            AddPrefabUse(base);
        }
    item->table = definition;
    return item;
}

// A prefab without an item is not counted, so the item has to exist before a use is added.
void PrefabManager::AddPrefabUse(const Kestro::PrefabRes::Prefab* prefab)
{
    if (PrefabItem* item = FindItem(prefab))
        ++item->uses;
}

void PrefabManager::ReleasePrefab(const Kestro::PrefabRes::Prefab* prefab)
{
    const uint32_t* found = m_itemIndex.Find(prefab);
    if (!found)
        return;
    // The position is copied because the index map is written to below.
    const uint32_t index = *found;
    PrefabItem* item = m_items[index];
    if (--item->uses > 0)
        return;
    // The last item fills the gap, so the array stays dense. Releasing A from [A, B, C] puts C at
    // position 0 and leaves [C, B]. If the released item is itself the last, its index is
    // rewritten to the same value and then erased, which is why the erase comes after the move.
    PrefabItem* last = m_items[m_items.Count() - 1];
    m_items[index] = last;
    m_itemIndex[last->prefab] = index;
    m_items.Resize(m_items.Count() - 1);
    m_itemIndex.Erase(prefab);
    if (IsRunTimeCompiled(prefab))
    {
        // One prefab may be listed under several names, so the whole map is searched. The values
        // become null rather than being erased, which keeps the loop over the map valid; lookups
        // treat null as absent.
        for (auto& node : m_compiledPrefabs)
            if (node.Value() == prefab)
                node.Value() = nullptr;
        MemFree(const_cast<Kestro::PrefabRes::Prefab*>(prefab));
    }
    // The item has already left the array and the index, so the recursion can rearrange both
    // without touching it. Its base list remains valid until the item is deleted below.
    for (const Kestro::PrefabRes::Prefab* base : item->bases)
        ReleasePrefab(base);
    delete item->pins;
    delete item;
}

uint64_t PrefabManager::PrefabItemCount()
{
    fScopedExclusiveLock hold(m_parameterLock);
    return m_items.Count();
}

// Ignores use counts and does not follow bases, since all items in the array go together. Images
// compiled at run time are freed through their item; one that was added by name without an item
// remains its caller's.
void PrefabManager::FreeItems()
{
    for (PrefabItem* item : m_items)
    {
        if (IsRunTimeCompiled(item->prefab))
            MemFree(const_cast<Kestro::PrefabRes::Prefab*>(item->prefab));
        delete item->pins;
        delete item;
    }
    m_items.Clear();
    m_itemIndex.Clear();
    m_compiledPrefabs.Clear();
}

// Appends to names without clearing it or dropping duplicates, so a name that is both compiled and
// in the overlay appears twice. The filter ignores case: "tree" accepts "OakTree", while
// "OakTree/Leaf" is refused for its slash.
void PrefabManager::EnumerateRootPrefabs(const fStringA& filter, fArray<fStringA>& names)
{
    auto accept = [&](const char* name) {
        if (std::strchr(name, '/'))
            return;
        if (!filter.IsEmpty() && fStringFindNoCase(name, 0, std::strlen(name), filter.CStr(), filter.Length()) < 0)
            return;
        names.PushBack(fStringA(name));
    };
    {
        // The lock covers the compiled names and is released before the overlay is walked.
        fScopedExclusiveLock hold(m_parameterLock);
        for (auto& node : m_compiledPrefabs)
            if (node.Value())
                accept(node.Key().CStr());
    }
    if (!m_overlay)
        return;
    struct Visitor final : ContentOverlayVisitor
    {
        explicit Visitor(decltype(accept)& a) : take(a) {}
        void VisitResource(const char* typeTag, const char* name) override
        {
            if (typeTag && name && std::strcmp(typeTag, "prefab") == 0)
                take(name);
        }
        decltype(accept)& take;
    } visitor(accept);
    m_overlay->EnumerateResources(visitor);
}

// Replaces an earlier prefab of that name without releasing it and creates no item.
void PrefabManager::AddCompiledPrefab(const fStringA& name, const Kestro::PrefabRes::Prefab* prefab)
{
    fScopedExclusiveLock hold(m_parameterLock);
    m_compiledPrefabs[name] = prefab;
}

uint64_t PrefabManager::ParameterHolderCount(EntityID entity, uint32_t componentId)
{
    fScopedExclusiveLock hold(m_parameterLock);
    const fHashPair64_32 key{entity, componentId};
    if (!m_params.Contains(key))
        return 0;
    const fArray<ComponentParams*>* later = m_laterParams.Find(key);
    // The pair's own block counts as one and waiting re-additions are added to it: a component
    // with one re-addition pending gives 2.
    return 1 + (later ? later->Count() : 0);
}

bool PrefabManager::HasInstance(EntityID entity)
{
    fScopedExclusiveLock hold(m_parameterLock);
    return m_instances.Contains(entity);
}
} // namespace Prefabs
