// Entity manager frame processing: destroys expanded into removals, removals and additions handed
// to the managers stage by stage, the five entity messages, token settling and idle trimming.
// Each addition is settled exactly once: when added (or refused), activated, or cancelled/removed.
#include "kestro/src/core/entity/EntityLog.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Entity
{
template <typename M>
void EntityManagerImpl::PostNow(M* message, const char* name)
{
    if (!message)
    {
        // Nothing is posted in place of a message the pool could not give.
        fLogEntityError("entity message '%s' could not be allocated; receivers miss this frame's report",
                        name);
        return;
    }
    m_messaging->Post(message);
    m_messaging->GetQueue(message->typeIndex).DeliverImmediately();
}

void RunStageAsTask(void*, const char* name, int32_t kind, void (*body)(void*), void* argument)
{
    TaskRecord record;
    record.function = body;
    record.userData = argument;
    record.name = name;
    record.flags = 0x10000000u | (kind == 2 ? kTaskAffinityRender : kTaskAffinityMain);
    TaskCounter counter;
    TaskScheduler::Schedule(&record, &counter);
    TaskScheduler::WaitForCounter(&counter);
}

void EntityManagerImpl::RunStage(const char* name, int32_t kind, void (*body)(void*))
{
    if (m_stageRunner)
        m_stageRunner(m_stageRunnerContext, name, kind, body, this);
    else
        body(this);
}

void EntityManagerImpl::ProcessPendingRequests()
{
    m_lock.Lock();
    m_frame.addStageCursor = 0;
    if (m_transformId >= 0 && m_pendingAddsMask.Test(uint32_t(m_transformId)))
        ProcessPendingAddRequests(uint32_t(m_transformId));
    m_lock.Unlock();

    m_lock.Lock();
    ExpandDestroys();
    m_lock.Unlock();

    m_lock.Lock();
    CollectRemovals();
    m_lock.Unlock();

    const bool removals = m_frame.removalRecords.Count() != 0;
    if (removals)
        PostNow(ComponentsAboutToBeRemovedFromEntitiesMessage::Create(m_messaging, &m_frame.removalLists,
                                                                      &m_frame.removalRecords),
                "ComponentsAboutToBeRemovedFromEntitiesMessage");
    for (const ComponentStage& stage : m_set->RemoveStages())
        RunStage("Entity::EntityManagerImpl::_ProcessPendingRemoveComponentRequests_ScheduleItem", stage.kind,
                 &RemoveStageBody);
    if (removals)
        PostNow(ComponentsHaveBeenRemovedFromEntitiesMessage::Create(m_messaging, &m_frame.removalLists,
                                                                     &m_frame.removalRecords),
                "ComponentsHaveBeenRemovedFromEntitiesMessage");

    m_lock.Lock();
    m_frame.removalRecords.Resize(0);
    for (ComponentEntityList& list : m_frame.removalLists)
        list.entities.Resize(0);
    m_lock.Unlock();

    if (m_frame.destroyedEntities.Count() != 0)
    {
        PostNow(EntitiesAboutToBeDestroyedMessage::Create(m_messaging, &m_frame.destroyedEntities),
                "EntitiesAboutToBeDestroyedMessage");
        m_lock.Lock();
        for (EntityID e : m_frame.destroyedEntities)
        {
            m_entities.Erase(e);
            EraseAddState(e);
        }
        m_frame.destroyedEntities.Resize(0);
        m_lock.Unlock();
    }

    for (const ComponentStage& stage : m_set->AddStages())
        RunStage("Entity::EntityManagerImpl::_ProcessPendingAddComponentRequests_ScheduleItem", stage.kind,
                 &AddStageBody);

    if (!m_frame.nothingAdded)
    {
        PostNow(ComponentsAddedToEntitiesMessage::Create(m_messaging, &m_frame.addedLists),
                "ComponentsAddedToEntitiesMessage");
        m_lock.Lock();
        for (ComponentEntityList& list : m_frame.addedLists)
            list.entities.Resize(0);
        m_frame.nothingAdded = 1;
        m_lock.Unlock();
    }

    m_lock.Lock();
    CompleteActivations();
    m_lock.Unlock();
    if (m_frame.activationRecords.Count() != 0)
    {
        PostNow(ComponentsActivatedForEntitiesMessage::Create(m_messaging, &m_frame.activatedLists,
                                                              &m_frame.activationRecords),
                "ComponentsActivatedForEntitiesMessage");
        m_lock.Lock();
        for (ComponentEntityList& list : m_frame.activatedLists)
            list.entities.Resize(0);
        m_frame.activationRecords.Resize(0);
        m_lock.Unlock();
    }

    m_lock.Lock();
    TrimIdle();
    m_lock.Unlock();
}

void EntityManagerImpl::ExpandDestroys()
{
    // An entity destroyed twice, or below another destroyed entity, is expanded once.
    fHashMap<EntityID, uint8_t> seen;
    for (EntityID e : m_frame.destroyedEntities)
        seen.Insert(e, 1);
    fArray<EntityID> descendants;
    for (EntityID entity : m_pendingDestroys)
    {
        if (seen.Contains(entity) || !m_entities.Contains(entity))
            continue;
        if (m_transformManager && m_transformManager->FindSlot(entity) != kNoTransform)
        {
            descendants.Resize(0);
            m_transformManager->CollectDescendantEntities(entity, descendants);
            for (EntityID d : descendants)
            {
                ComponentMask* record = m_entities.Find(d);
                if (!record || !seen.Insert(d, 1).inserted)
                    continue;
                m_frame.destroyedEntities.PushBack(d);
                // The descendant's transform goes with the destroyed entity's transform.
                m_pendingRemovals.PushBack({d, AndNot(*record, m_transformMask)});
                *record = AndNot(*record, m_transformMask);
            }
        }
        seen.Insert(entity, 1);
        m_frame.destroyedEntities.PushBack(entity);
        m_pendingRemovals.PushBack({entity, *m_entities.Find(entity)});
    }
    m_pendingDestroys.Resize(0);
}

void EntityManagerImpl::CancelPendingAddition(uint32_t c, EntityID entity)
{
    PendingLists& lists = m_pendingAdds[c];
    for (fArray<PendingAddRequest*>* list : {&lists.native, &lists.script})
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            PendingAddRequest* request = (*list)[i];
            if (request->entity != entity)
                continue;
            if (request->token != kNoToken)
                RemovePendingRequest(request->token);
            list->Erase(i);
            ReleaseRequest(request);
            if (lists.native.IsEmpty() && lists.script.IsEmpty())
                m_pendingAddsMask.Clear(c);
            return;
        }
}

void EntityManagerImpl::DropActivationWait(EntityAddState& state, uint32_t c)
{
    for (uint64_t i = 0; i < state.waits.Count(); ++i)
    {
        ActivationWait& wait = state.waits[i];
        if (!wait.components.Test(c))
            continue;
        if (wait.token != kNoToken)
            RemovePendingRequest(wait.token);
        wait.components.Clear(c);
        if (wait.components.IsEmpty())
            state.waits.Erase(i);
        return;
    }
}

void EntityManagerImpl::ClearTransformFromDescendants(EntityID entity)
{
    fArray<EntityID> descendants;
    m_transformManager->CollectDescendantEntities(entity, descendants);
    for (EntityID d : descendants)
    {
        ComponentMask* record = m_entities.Find(d);
        if (!record)
            continue;
        *record = AndNot(*record, m_transformMask);
        if (EntityAddState* state = FindAddState(d))
        {
            state->requested = AndNot(state->requested, m_transformMask);
            state->activationPending = AndNot(state->activationPending, m_transformMask);
            state->allFeatures = CollectFeatureMask(*m_set, *record);
        }
    }
}

void EntityManagerImpl::CollectRemovals()
{
    for (const EntityComponentMask& request : m_pendingRemovals)
    {
        ComponentMask* record = m_entities.Find(request.entity);
        if (!record)
            continue;
        ComponentMask removal = request.components & *record;
        *record = AndNot(*record, removal);
        if (EntityAddState* state = FindAddState(request.entity))
        {
            state->requested = AndNot(state->requested, removal);
            state->featuresPending = AndNot(state->featuresPending, CollectFeatureMask(*m_set, removal));
            state->allFeatures = CollectFeatureMask(*m_set, *record);
            // Added but still waiting for manual activation: the wait's token completes now.
            AndNot(removal & state->activationPending, state->addPending).ForEachAscending([&](uint32_t c) {
                DropActivationWait(*state, c);
            });
            state->activationPending = AndNot(state->activationPending, removal);
            const ComponentMask cancelled = state->addPending & removal;
            cancelled.ForEachAscending([&](uint32_t c) { CancelPendingAddition(c, request.entity); });
            state->addPending = AndNot(state->addPending, cancelled);
            removal = AndNot(removal, cancelled);
        }
        if (m_transformId >= 0 && removal.Test(uint32_t(m_transformId)) && m_transformManager &&
            m_transformManager->FindSlot(request.entity) != kNoTransform)
            ClearTransformFromDescendants(request.entity);
        removal.ForEachDescending(
            [&](uint32_t c) { m_frame.removalLists[c].entities.PushBack(request.entity); });
        m_frame.removalRecords.PushBack({request.entity, removal});
        m_frame.pendingRemovalMask |= removal;
    }
    m_pendingRemovals.Resize(0);
    m_frame.removeStageCursor = 0;
}

void EntityManagerImpl::RemoveStageBody(void* argument)
{
    EntityManagerImpl& self = *static_cast<EntityManagerImpl*>(argument);
    self.m_lock.Lock();
    const ComponentStage& stage = self.m_set->RemoveStages()[self.m_frame.removeStageCursor++];
    if (!self.m_frame.pendingRemovalMask.IsEmpty())
        for (const ComponentMask& group : stage.groups)
        {
            const ComponentMask ids = group & self.m_frame.pendingRemovalMask;
            if (ids.IsEmpty())
                continue;
            ids.ForEachDescending([&](uint32_t c) {
                fArray<EntityID> entities;
                for (EntityID e : self.m_frame.removalLists[c].entities)
                    entities.PushBack(e);
                self.m_set->Manager(c)->RemoveComponentFromEntities(entities);
            });
            self.m_frame.pendingRemovalMask = AndNot(self.m_frame.pendingRemovalMask, group);
        }
    self.m_lock.Unlock();
}

void EntityManagerImpl::AddStageBody(void* argument)
{
    EntityManagerImpl& self = *static_cast<EntityManagerImpl*>(argument);
    self.m_lock.Lock();
    const ComponentStage& stage = self.m_set->AddStages()[self.m_frame.addStageCursor++];
    for (const ComponentMask& group : stage.groups)
        (group & self.m_pendingAddsMask).ForEachAscending([&](uint32_t c) { self.ProcessPendingAddRequests(c); });
    self.m_lock.Unlock();
}

bool EntityManagerImpl::IsAddReady(uint32_t c, const PendingAddRequest& request) const
{
    ComponentManagerBase* manager = m_set->Manager(c);
    const bool requiresOthers = !manager->RequiredOnAnotherEntity().IsEmpty();
    if (m_set->OrderSatisfied().Test(c) && !requiresOthers)
        return true;
    const EntityAddState* state = FindAddState(request.entity);
    FeatureMask all, pending;
    if (state)
    {
        all = state->allFeatures;
        pending = state->featuresPending;
    }
    else if (const ComponentMask* record = m_entities.Find(request.entity))
        all = CollectFeatureMask(*m_set, *record);
    const FeatureMask required =
        AndNot(m_set->RequiredActiveBeforeAddBy(c), AndNot(manager->Optional(), all));
    if (!AndNot(required, AndNot(all, pending)).IsEmpty())
        return false;
    if (!requiresOthers)
        return true;
    for (const OtherEntityRequirement& r : request.requirements)
        if (!AndNot(r.features, GetActiveFeatures(r.other)).IsEmpty())
            return false;
    return true;
}

void EntityManagerImpl::SettleAddedRequest(uint32_t c, EntityID entity, uint64_t token)
{
    EntityAddState* state = FindAddState(entity);
    const FeatureMask& manual = m_set->ActivatedManuallyBy(c);
    if (!state)
    {
        if (token != kNoToken)
            RemovePendingRequest(token);
        return;
    }
    state->addPending.Clear(c);
    state->featuresPending = AndNot(state->featuresPending, AndNot(m_set->ProvidedBy(c), manual));
    if (manual.IsEmpty())
    {
        state->activationPending.Clear(c);
        if (token != kNoToken)
            RemovePendingRequest(token);
        return;
    }
    if (token == kNoToken)
        return;
    for (ActivationWait& wait : state->waits)
        if (wait.token == token)
            wait.components.Set(c);
    ComponentMask only;
    only.Set(c);
    state->waits.PushBack({only, token});
}

void EntityManagerImpl::RefuseAddedComponent(uint32_t c, EntityID entity)
{
    ComponentMask* record = m_entities.Find(entity);
    if (record)
        record->Clear(c);
    EntityAddState* state = FindAddState(entity);
    if (!state)
        return;
    if (state->activationPending.Test(c))
        DropActivationWait(*state, c);
    state->requested.Clear(c);
    state->activationPending.Clear(c);
    state->featuresPending = AndNot(state->featuresPending, m_set->ProvidedBy(c));
    state->allFeatures = record ? CollectFeatureMask(*m_set, *record) : FeatureMask();
}

void EntityManagerImpl::ProcessPendingAddRequests(uint32_t c)
{
    PendingLists& lists = m_pendingAdds[c];
    ComponentManagerBase* manager = m_set->Manager(c);
    EntityManagerFrameLists& f = m_frame;
    if (!manager->RequiredOnAnotherEntity().IsEmpty())
    {
        for (PendingAddRequest* r : lists.native)
            if (!r->prePassDone)
            {
                r->prePassDone = 1;
                f.nativePrePass.PushBack({r->entity, r->nativeSpec, &r->requirements});
            }
        if (f.nativePrePass.Count())
            manager->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(f.nativePrePass);
        f.nativePrePass.Resize(0);
        for (PendingAddRequest* r : lists.script)
            if (!r->prePassDone)
            {
                r->prePassDone = 1;
                f.scriptPrePass.PushBack({r->entity, r->scriptSpec, &r->requirements});
            }
        if (f.scriptPrePass.Count())
            manager->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(f.scriptPrePass);
        f.scriptPrePass.Resize(0);
    }

    // Ready requests leave their lists; their script values are released after the manager call.
    fArray<PendingAddRequest*> taken;
    for (fArray<PendingAddRequest*>* list : {&lists.native, &lists.script})
        for (uint64_t i = 0; i < list->Count();)
        {
            PendingAddRequest* r = (*list)[i];
            if (!IsAddReady(c, *r))
            {
                ++i;
                continue;
            }
            if (r->scriptSpec)
                f.scriptReady.PushBack({r->entity, r->scriptSpec});
            else
                f.nativeReady.PushBack({r->entity, r->nativeSpec});
            SettleAddedRequest(c, r->entity, r->token);
            list->Erase(i);
            taken.PushBack(r);
        }
    if (lists.native.IsEmpty() && lists.script.IsEmpty())
        m_pendingAddsMask.Clear(c);

    fStringA error;
    ComponentEntityList& added = f.addedLists[c];
    if (f.nativeReady.Count())
    {
        manager->AddComponentsToEntitiesPerEntry(f.nativeReady, &error, f.accepted);
        for (uint64_t i = 0; i < f.nativeReady.Count(); ++i)
            if (i < f.accepted.Count() && f.accepted[i])
                added.entities.PushBack(f.nativeReady[i].entity);
            else
                RefuseAddedComponent(c, f.nativeReady[i].entity);
    }
    if (f.scriptReady.Count())
    {
        manager->AddComponentsToEntitiesPerEntry(f.scriptReady, &error, f.accepted);
        for (uint64_t i = 0; i < f.scriptReady.Count(); ++i)
            if (i < f.accepted.Count() && f.accepted[i])
                added.entities.PushBack(f.scriptReady[i].entity);
            else
                RefuseAddedComponent(c, f.scriptReady[i].entity);
    }
    if (error.Length())
        fLogEntityWarn("component '%s' refused additions: %s", manager->GetName().CStr(), error.CStr());
    for (PendingAddRequest* r : taken)
        ReleaseRequest(r);
    if (added.entities.Count())
        f.nothingAdded = 0;
    f.nativeReady.Resize(0);
    f.scriptReady.Resize(0);
}

void EntityManagerImpl::ActivateFeature(EntityID entity, int32_t componentId, const FeatureMask& features)
{
    EntityAddState* state = FindAddState(entity);
    if (!state || componentId < 0)
        return;
    const uint32_t c = uint32_t(componentId);
    state->featuresPending = AndNot(state->featuresPending, features);
    if (m_set->ActivatedManuallyBy(c).Intersects(state->featuresPending))
        return;
    state->activationPending.Clear(c);
    DropActivationWait(*state, c);
}

void EntityManagerImpl::CompleteActivations()
{
    fArray<EntityID> complete;
    for (auto& entry : m_inFlight)
    {
        EntityAddState* state = entry.value;
        if (!state->addPending.IsEmpty() || !state->activationPending.IsEmpty())
            continue;
        m_frame.activationRecords.PushBack({entry.key, state->requested});
        state->requested.ForEachAscending(
            [&](uint32_t c) { m_frame.activatedLists[c].entities.PushBack(entry.key); });
        complete.PushBack(entry.key);
    }
    for (EntityID e : complete)
        EraseAddState(e);
}

void EntityManagerImpl::TrimIdle()
{
    fTrimIdleArray(m_pendingDestroys, m_pendingDestroysIdle);
    fTrimIdleArray(m_pendingRemovals, m_pendingRemovalsIdle);
    EntityManagerFrameLists& f = m_frame;
    fTrimIdleArray(f.nativePrePass, f.idle[0]);
    fTrimIdleArray(f.scriptPrePass, f.idle[1]);
    fTrimIdleArray(f.nativeReady, f.idle[2]);
    fTrimIdleArray(f.scriptReady, f.idle[3]);
    fTrimIdleArray(f.removalRecords, f.idle[4]);
    fTrimIdleArray(f.destroyedEntities, f.idle[5]);
    fTrimIdleArray(f.activationRecords, f.idle[6]);
    ComponentEntityLists::TrimIdle(f.addedLists);
    ComponentEntityLists::TrimIdle(f.removalLists);
    ComponentEntityLists::TrimIdle(f.activatedLists);
}
} // namespace Entity
