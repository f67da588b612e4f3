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
// The messages carry pointers into the frame lists, not the lists themselves.
// ProcessPendingRequests empties those lists soon after this returns, so the message has to be
// delivered here and not left in its queue for later.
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

// The record, the counter and the stage body's argument are used by a task that may run elsewhere.
// Two of them live on this stack frame, so the wait must come before the return; it also keeps the
// stages strictly one after another.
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

// Without a runner the body runs inline on the calling thread. The body gets only this manager,
// not the stage, so it finds its stage through a cursor in m_frame.
void EntityManagerImpl::RunStage(const char* name, int32_t kind, void (*body)(void*))
{
    if (m_stageRunner)
        m_stageRunner(m_stageRunnerContext, name, kind, body, this);
    else
        body(this);
}

// Runs one frame in a fixed order: early transforms, destroys, removals, entity erasure,
// additions, activations, trimming. The lock is held only around work on the shared lists; it is
// dropped for posting messages and running stages, so requests made by receivers can get in
// between.
void EntityManagerImpl::ProcessPendingRequests()
{
    m_lock.Lock();
    m_frame.addStageCursor = 0;
    // Transform additions that are ready go in ahead of the destroys, so that ExpandDestroys and
    // CollectRemovals can find a slot, and the descendants, of an entity whose transform was
    // requested only this frame. Such additions stay in addedLists and are reported later together
    // with the staged ones.
    if (m_transformId >= 0 && m_pendingAddsMask.Test(uint32_t(m_transformId)))
        ProcessPendingAddRequests(uint32_t(m_transformId));
    m_lock.Unlock();

    m_lock.Lock();
    // Must come before CollectRemovals: it turns each destroy into entries of m_pendingRemovals,
    // which that call then consumes.
    ExpandDestroys();
    m_lock.Unlock();

    m_lock.Lock();
    CollectRemovals();
    m_lock.Unlock();

    // Taken once for both messages, so receivers get the "about to" report and the "have been"
    // report as a pair, around the stages that do the removal.
    const bool removals = m_frame.removalRecords.Count() != 0;
    if (removals)
        PostNow(ComponentsAboutToBeRemovedFromEntitiesMessage::Create(m_messaging, &m_frame.removalLists,
                                                                      &m_frame.removalRecords),
                "ComponentsAboutToBeRemovedFromEntitiesMessage");
    // m_lock must not be held here. The stage body locks it itself, and with a runner that uses
    // another thread this thread would wait for a body that waits for the lock.
    for (const ComponentStage& stage : m_set->RemoveStages())
        RunStage("Entity::EntityManagerImpl::_ProcessPendingRemoveComponentRequests_ScheduleItem", stage.kind,
                 &RemoveStageBody);
    if (removals)
        PostNow(ComponentsHaveBeenRemovedFromEntitiesMessage::Create(m_messaging, &m_frame.removalLists,
                                                                     &m_frame.removalRecords),
                "ComponentsHaveBeenRemovedFromEntitiesMessage");

    // The lists can be emptied only now: the stages read removalLists, and the second message
    // points at the same records as the first.
    m_lock.Lock();
    fTruncateUsedArray(m_frame.removalRecords, m_frame.idle[EntityManagerFrameLists::kIdleRemovalRecords]);
    for (ComponentEntityList& list : m_frame.removalLists)
        list.Truncate();
    m_lock.Unlock();

    if (m_frame.destroyedEntities.Count() != 0)
    {
        PostNow(EntitiesAboutToBeDestroyedMessage::Create(m_messaging, &m_frame.destroyedEntities),
                "EntitiesAboutToBeDestroyedMessage");
        m_lock.Lock();
        // The entities lose their records only after all their components are gone and the
        // receivers were told, so lookups by id still work during the three messages above.
        for (EntityID e : m_frame.destroyedEntities)
        {
            m_entities.Erase(e);
            EraseAddState(e);
        }
        fTruncateUsedArray(m_frame.destroyedEntities, m_frame.idle[EntityManagerFrameLists::kIdleDestroyed]);
        m_lock.Unlock();
    }

    for (const ComponentStage& stage : m_set->AddStages())
        RunStage("Entity::EntityManagerImpl::_ProcessPendingAddComponentRequests_ScheduleItem", stage.kind,
                 &AddStageBody);

    // The flag starts at 1 and ProcessPendingAddRequests sets it to 0 once a manager accepts a
    // component. It is put back to 1 here for the next frame.
    if (!m_frame.nothingAdded)
    {
        PostNow(ComponentsAddedToEntitiesMessage::Create(m_messaging, &m_frame.addedLists),
                "ComponentsAddedToEntitiesMessage");
        m_lock.Lock();
        for (ComponentEntityList& list : m_frame.addedLists)
            list.Truncate();
        m_frame.nothingAdded = 1;
        m_lock.Unlock();
    }

    m_lock.Lock();
    // Runs after the additions are reported, so an entity that is added and fully activated in one
    // frame appears first in the added message and then in the activated one.
    CompleteActivations();
    m_lock.Unlock();
    if (m_frame.activationRecords.Count() != 0)
    {
        PostNow(ComponentsActivatedForEntitiesMessage::Create(m_messaging, &m_frame.activatedLists,
                                                              &m_frame.activationRecords),
                "ComponentsActivatedForEntitiesMessage");
        m_lock.Lock();
        for (ComponentEntityList& list : m_frame.activatedLists)
            list.Truncate();
        fTruncateUsedArray(m_frame.activationRecords, m_frame.idle[EntityManagerFrameLists::kIdleActivationRecords]);
        m_lock.Unlock();
    }

    m_lock.Lock();
    TrimIdle();
    m_lock.Unlock();
}

// Turns each pending destroy into a removal of all the entity's components, and does the same for
// its descendants in the transform hierarchy. Example: with 5 and its child 9 both pending, 5
// yields 9 and then 5, and the later request for 9 is skipped because it is already in seen.
void EntityManagerImpl::ExpandDestroys()
{
    if (m_pendingDestroys.Count() == 0)
        return;
    // An entity destroyed twice, or below another destroyed entity, is expanded once.
    fHashMap<EntityID, uint8_t>& seen = m_frame.expanded;
    seen.Clear();
    for (EntityID e : m_frame.destroyedEntities)
        seen.Insert(e, 1);
    fLiteArray<EntityID>& descendants = m_frame.descendants;
    for (EntityID entity : m_pendingDestroys)
    {
        // Ids without a record, such as entities that are already gone, are dropped without a log
        // line.
        if (seen.Contains(entity) || !m_entities.Contains(entity))
            continue;
        if (m_transformManager && m_transformManager->FindSlot(entity) != kNoTransform)
        {
            fTruncateUsedArray(descendants, m_frame.idle[EntityManagerFrameLists::kIdleDescendants]);
            m_transformManager->CollectDescendantEntities(entity, descendants);
            for (EntityID d : descendants)
            {
                ComponentMask* record = m_entities.Find(d);
                if (!record || !seen.Insert(d, 1).inserted)
                    continue;
                // Descendants are pushed ahead of the entity they hang from, so both the destroy
                // list and the removal requests name them first.
                m_frame.destroyedEntities.PushBack(d);
                // The descendant's transform goes with the destroyed entity's transform.
                m_pendingRemovals.PushBack({d, AndNot(*record, m_transformMask)});
                *record = AndNot(*record, m_transformMask);
            }
        }
        seen.Insert(entity, 1);
        m_frame.destroyedEntities.PushBack(entity);
        // The full mask is used here, transform included, unlike for the descendants: this is the
        // removal that takes the whole hierarchy below the entity with it.
        m_pendingRemovals.PushBack({entity, *m_entities.Find(entity)});
    }
    fTruncateUsedArray(m_pendingDestroys, m_pendingDestroysIdle);
}

// Withdraws a request that no manager has received yet. The first match in the native list, then
// the script list, is taken; its token is settled before the request is released, since the token
// is read from it.
void EntityManagerImpl::CancelPendingAddition(uint32_t c, EntityID entity)
{
    PendingLists& lists = m_pendingAdds[c];
    for (fLiteArray<PendingAddRequest*>* list : {&lists.native, &lists.script})
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            PendingAddRequest* request = (*list)[i];
            if (request->entity != entity)
                continue;
            if (request->token != kNoToken)
                RemovePendingRequest(request->token);
            // Erasing in place, not swapping with the last element, keeps the remaining requests
            // in the order they were made.
            list->Erase(list->begin() + i, list->begin() + i + 1);
            ReleaseRequest(request);
            if (lists.native.Count() == 0 && lists.script.Count() == 0)
                m_pendingAddsMask.Clear(c);
            return;
        }
}

// Settles one component's share of a manual activation wait. A wait may cover several components:
// for components 3 and 8, dropping 3 leaves the wait with 8, and dropping 8 then removes the node.
void EntityManagerImpl::DropActivationWait(EntityAddState& state, uint32_t c)
{
    for (auto it = state.waits.begin(); it != state.waits.end(); ++it)
    {
        ActivationWait& wait = *it;
        if (!wait.components.Test(c))
            continue;
        if (wait.token != kNoToken)
            RemovePendingRequest(wait.token);
        wait.components.Clear(c);
        // The iterator's node may be gone after Remove, so the loop must end here and not step on.
        if (wait.components.IsEmpty())
            state.waits.Remove(it.NodePtr());
        return;
    }
}

// Updates records and add states only: the descendants get no entry in removalLists, as the
// transform manager's removal of the ancestor covers them. It must run before the remove stages,
// while the hierarchy can still be walked.
void EntityManagerImpl::ClearTransformFromDescendants(EntityID entity)
{
    fLiteArray<EntityID>& descendants = m_frame.descendants;
    fTruncateUsedArray(descendants, m_frame.idle[EntityManagerFrameLists::kIdleDescendants]);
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
            // Recomputed from the reduced record rather than subtracted, so a feature that another
            // remaining component also provides stays in the mask.
            state->allFeatures = CollectFeatureMask(*m_set, *record);
        }
    }
}

// Sorts each requested removal into two cases. Components that are still queued for addition are
// cancelled on the spot; the rest, which a manager already holds, go to removalLists for the
// stages.
void EntityManagerImpl::CollectRemovals()
{
    for (const EntityComponentMask& request : m_pendingRemovals)
    {
        ComponentMask* record = m_entities.Find(request.entity);
        if (!record)
            continue;
        // Limits the request to what the entity has, and the record shrinks at once, so repeats
        // fall away. With components 2, 3 and 5, a request for 2 and 3 takes both; a second for 3
        // and 7 is left with nothing.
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
            // The managers never received the cancelled components, so they must not be asked to
            // remove them.
            removal = AndNot(removal, cancelled);
        }
        if (m_transformId >= 0 && removal.Test(uint32_t(m_transformId)) && m_transformManager &&
            m_transformManager->FindSlot(request.entity) != kNoTransform)
            ClearTransformFromDescendants(request.entity);
        // Only collects entities per component; pendingRemovalMask gathers the same ids so that
        // the stages can skip components with an empty list.
        removal.ForEachDescending(
            [&](uint32_t c) { m_frame.removalLists[c].entities.PushBack(request.entity); });
        m_frame.removalRecords.PushBack({request.entity, removal});
        m_frame.pendingRemovalMask |= removal;
    }
    fTruncateUsedArray(m_pendingRemovals, m_pendingRemovalsIdle);
    m_frame.removeStageCursor = 0;
}

// Handles the stage the cursor points at, so this must run once per remove stage and in stage
// order. CollectRemovals sets the cursor back to 0. The cursor moves even when nothing is pending.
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
                self.m_set->Manager(c)->RemoveComponentFromEntities(self.m_frame.removalLists[c].entities);
            });
            // Clearing the group's bits means a component that appears again in a later group or
            // stage is not removed twice.
            self.m_frame.pendingRemovalMask = AndNot(self.m_frame.pendingRemovalMask, group);
        }
    self.m_lock.Unlock();
}

// Counterpart of RemoveStageBody with its own cursor, reset at the start of
// ProcessPendingRequests. Groups run in order, and additions settled in one group can make
// requests in a later group ready within the same frame.
void EntityManagerImpl::AddStageBody(void* argument)
{
    EntityManagerImpl& self = *static_cast<EntityManagerImpl*>(argument);
    self.m_lock.Lock();
    const ComponentStage& stage = self.m_set->AddStages()[self.m_frame.addStageCursor++];
    for (const ComponentMask& group : stage.groups)
        (group & self.m_pendingAddsMask).ForEachAscending([&](uint32_t c) { self.ProcessPendingAddRequests(c); });
    self.m_lock.Unlock();
}

// Tells whether the features that component c needs are active, first on the entity itself and
// then on the other entities named by the request. A false answer only postpones the request: it
// stays queued and is tested again on a later pass.
bool EntityManagerImpl::IsAddReady(uint32_t c, PendingAddRequest& request) const
{
    ComponentManagerBase* manager = m_set->Manager(c);
    const bool requiresOthers = !manager->RequiredOnAnotherEntity().IsEmpty();
    if (m_set->OrderSatisfied().Test(c) && !requiresOthers)
        return true;
    // An entity without an add state has nothing in flight, so all features of its recorded
    // components count as active and pending stays empty.
    const EntityAddState* state = FindAddState(request.entity);
    FeatureMask all, pending;
    if (state)
    {
        all = state->allFeatures;
        pending = state->featuresPending;
    }
    else if (const ComponentMask* record = m_entities.Find(request.entity))
        all = CollectFeatureMask(*m_set, *record);
    // Optional features count only if the entity has them. Example: needed 1, 2, 3 with 3
    // optional, present 1, 2, pending 2. Feature 3 drops out, leaving 1 and 2 required; only 1 is
    // active, so 2 is missing and the add waits.
    const FeatureMask required =
        AndNot(m_set->RequiredActiveBeforeAddBy(c), AndNot(manager->Optional(), all));
    if (!AndNot(required, AndNot(all, pending)).IsEmpty())
        return false;
    if (!requiresOthers)
        return true;
    // The requirements were handed to the manager in the pre-pass of ProcessPendingAddRequests, so
    // that pass has to come before this test.
    for (const OtherEntityRequirement& r : request.requirements)
        if (!AndNot(r.features, GetActiveFeatures(r.other)).IsEmpty())
            return false;
    return true;
}

// Moves a request from waiting for addition to its next state. Without manual features the
// component is active at once and its token completes; otherwise the token is kept until
// ActivateFeature or a removal ends the wait.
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
    // Features that c provides automatically become active here, which can unblock other
    // additions. The manual ones stay pending until ActivateFeature names them.
    state->featuresPending = AndNot(state->featuresPending, AndNot(m_set->ProvidedBy(c), manual));
    if (manual.IsEmpty())
    {
        state->activationPending.Clear(c);
        if (token != kNoToken)
            RemovePendingRequest(token);
        return;
    }
    // No token means nobody to notify, so no wait is stored. The bit in activationPending still
    // keeps the entity in flight.
    if (token == kNoToken)
        return;
    for (ActivationWait& wait : state->waits)
        if (wait.token == token)
            wait.components.Set(c);
    ComponentMask only;
    only.Set(c);
    if (!state->waits.PushBack({only, token}))
    {
        // Without a wait the token could never complete: it completes with the addition instead.
        fLogEntityError("no activation wait node for entity %llu; its token completes before activation",
                        (unsigned long long)entity);
        RemovePendingRequest(token);
    }
}

// Undoes what was recorded for a component its manager did not accept. SettleAddedRequest has
// already cleared the addPending bit and may have stored a wait, so only the activation side and
// the feature masks are left to put right.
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

// Adds component c to every entity whose request is ready, in four steps: the pre-pass, the split
// into ready and waiting, the manager calls, and the clean-up. Callers hold m_lock.
void EntityManagerImpl::ProcessPendingAddRequests(uint32_t c)
{
    PendingLists& lists = m_pendingAdds[c];
    ComponentManagerBase* manager = m_set->Manager(c);
    EntityManagerFrameLists& f = m_frame;
    if (!manager->RequiredOnAnotherEntity().IsEmpty())
    {
        // A request can wait here for several frames; the flag makes sure that its manager is
        // asked about other entities only once.
        for (PendingAddRequest* r : lists.native)
            if (!r->prePassDone)
            {
                r->prePassDone = 1;
                f.nativePrePass.PushBack({r->entity, r->nativeSpec, &r->requirements});
            }
        if (f.nativePrePass.Count())
            manager->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(f.nativePrePass);
        fTruncateUsedArray(f.nativePrePass, f.idle[EntityManagerFrameLists::kIdleNativePrePass]);
        for (PendingAddRequest* r : lists.script)
            if (!r->prePassDone)
            {
                r->prePassDone = 1;
                f.scriptPrePass.PushBack({r->entity, r->scriptSpec, &r->requirements});
            }
        if (f.scriptPrePass.Count())
            manager->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(f.scriptPrePass);
        fTruncateUsedArray(f.scriptPrePass, f.idle[EntityManagerFrameLists::kIdleScriptPrePass]);
    }

    // Ready requests leave their lists (the rest keep their order); their script values are
    // released after the manager call.
    fLiteArray<PendingAddRequest*>& taken = f.takenRequests;
    for (fLiteArray<PendingAddRequest*>* list : {&lists.native, &lists.script})
    {
        // Compacts the list in place. With r1, r2, r3 and only r2 not ready, r2 moves to slot 0,
        // kept is 1, and Resize drops the rest. Writing is never ahead of reading, as kept cannot
        // exceed i.
        uint64_t kept = 0;
        for (uint64_t i = 0; i < list->Count(); ++i)
        {
            PendingAddRequest* r = (*list)[i];
            if (!IsAddReady(c, *r))
            {
                (*list)[kept++] = r;
                continue;
            }
            if (r->scriptSpec)
                f.scriptReady.PushBack({r->entity, r->scriptSpec});
            else
                f.nativeReady.PushBack({r->entity, r->nativeSpec});
            // Settled before the manager call, so RefuseAddedComponent must find and undo this
            // state for entries that the manager turns down.
            SettleAddedRequest(c, r->entity, r->token);
            taken.PushBack(r);
        }
        list->Resize(kept);
    }
    // The bit stays set while any request waits; AddStageBody relies on it to come back to this
    // component next frame.
    if (lists.native.Count() == 0 && lists.script.Count() == 0)
        m_pendingAddsMask.Clear(c);

    fStringA error;
    ComponentEntityList& added = f.addedLists[c];
    if (f.nativeReady.Count())
    {
        manager->AddComponentsToEntitiesPerEntry(f.nativeReady, &error, f.accepted);
        // accepted is read by the same index as the entries. An entry beyond its end counts as
        // refused, so a manager that reports too few results adds nothing by accident.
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
    // The ready entries carry spec pointers taken from these requests, so the requests must
    // outlive both manager calls.
    for (PendingAddRequest* r : taken)
        ReleaseRequest(r);
    fTruncateUsedArray(taken, f.idle[EntityManagerFrameLists::kIdleTaken]);
    // Only ever set to 0 here: another component's empty pass must not hide what an earlier one
    // added.
    if (added.entities.Count())
        f.nothingAdded = 0;
    fTruncateUsedArray(f.nativeReady, f.idle[EntityManagerFrameLists::kIdleNativeReady]);
    fTruncateUsedArray(f.scriptReady, f.idle[EntityManagerFrameLists::kIdleScriptReady]);
}

// Marks features of one component as active. Example: if c has manual features 4 and 5, a call
// with 4 returns early because 5 is still pending; the call with 5 clears the activation bit and
// settles the wait's token. A negative id, the registry's answer for an unknown name, is ignored.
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

// An entity stays in flight until no component waits for addition or activation, and is then
// reported once with everything requested. One slow component therefore holds back the whole
// entity's activation record.
void EntityManagerImpl::CompleteActivations()
{
    for (auto* node = m_inFlight.Begin(); node != m_inFlight.End();)
    {
        EntityAddState* state = node->value;
        if (!state->addPending.IsEmpty() || !state->activationPending.IsEmpty())
        {
            node = m_inFlight.Next(node);
            continue;
        }
        // An entity whose every request was refused activated nothing: it gets no record.
        if (!state->requested.IsEmpty())
        {
            const EntityID entity = node->key;
            m_frame.activationRecords.PushBack({entity, state->requested});
            state->requested.ForEachAscending(
                [&](uint32_t c) { m_frame.activatedLists[c].entities.PushBack(entity); });
        }
        // The entity id and the requested mask were copied out above, so the state can be freed
        // before its node is erased; Erase supplies the node to go on with.
        FreeAddState(state);
        node = m_inFlight.Erase(node);
    }
}

// Comes last in the frame, once the lists have been emptied. Each array must be paired with the
// same idle counter that its fTruncateUsedArray call uses, or one list's use would be judged by
// another's.
void EntityManagerImpl::TrimIdle()
{
    fTrimIdleArray(m_pendingDestroys, m_pendingDestroysIdle);
    fTrimIdleArray(m_pendingRemovals, m_pendingRemovalsIdle);
    EntityManagerFrameLists& f = m_frame;
    using L = EntityManagerFrameLists;
    fTrimIdleArray(f.nativePrePass, f.idle[L::kIdleNativePrePass]);
    fTrimIdleArray(f.scriptPrePass, f.idle[L::kIdleScriptPrePass]);
    fTrimIdleArray(f.nativeReady, f.idle[L::kIdleNativeReady]);
    fTrimIdleArray(f.scriptReady, f.idle[L::kIdleScriptReady]);
    fTrimIdleArray(f.removalRecords, f.idle[L::kIdleRemovalRecords]);
    fTrimIdleArray(f.destroyedEntities, f.idle[L::kIdleDestroyed]);
    fTrimIdleArray(f.activationRecords, f.idle[L::kIdleActivationRecords]);
    fTrimIdleArray(f.takenRequests, f.idle[L::kIdleTaken]);
    fTrimIdleArray(f.descendants, f.idle[L::kIdleDescendants]);
    fTrimIdleArray(m_freshRequests, f.idle[L::kIdleFresh]);
    ComponentEntityLists::TrimIdle(f.addedLists);
    ComponentEntityLists::TrimIdle(f.removalLists);
    ComponentEntityLists::TrimIdle(f.activatedLists);
}
} // namespace Entity
