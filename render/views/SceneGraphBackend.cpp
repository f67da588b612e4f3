// The apply step and the receivers. Binding and flag messages are delivered inside the apply
// step, after the change list, so they see the render objects it created; messages naming a
// handle without a render object (never issued, or removed this frame) are ignored.
#include "render/views/SceneGraphBackend.h"

#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/core/fRenderParameter.h"
#include "render/device/f3dTexture.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"

#include <cstring>

namespace
{
// Turns queued component changes into dense rows of render objects, each with a handle, a
// visibility group, a transform and a flag byte, and passes frame events on to listeners. The
// receivers for transforms and visibility merely keep the data they are sent; Apply folds it into
// the rows after the change list and the binding and flag messages. m_handleToRow leads from
// handle to row and must follow every row move. AttachToWorld has to come before Start, which does
// nothing without a messaging manager. Registered handlers and subsystems belong to the backend,
// which deletes them.
const fTransformQ kSceneIdentity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
} // namespace

SceneGraphBackend::SceneGraphBackend() = default;

SceneGraphBackend::~SceneGraphBackend()
{
    // Receivers are unregistered while the handlers and subsystems they belong to still exist.
    Stop();
    for (PendingParameter& p : m_parameters)
    {
        delete p.first;
        delete p.second;
    }
    m_parameters.Clear();
    // Each post still queued holds the reference PostModelTexture took.
    for (ModelTexturePost& post : m_modelTextures)
        if (post.texture)
            post.texture->Release();
    m_modelTextures.Clear();
    for (uint32_t kind : m_handlerKinds)
        delete *m_handlers.Find(kind);
    m_handlers.Clear();
    // The lighting goes first: its shadow-casting lights are bound to the views.
    delete m_subSystems[kLighting];
    // Cleared so that the loop below deletes a null pointer here and not the lighting a second
    // time.
    m_subSystems[kLighting] = nullptr;
    for (int i = kSubSystemCount - 1; i >= 0; --i)
        delete m_subSystems[i];
    TransformBroadphaseData::Release(m_keptTransforms);
    VisibilityRecord::Release(m_keptVisibility);
    delete m_applyList;
}

void SceneGraphBackend::PostModelTexture(uint32_t handle, f3dTexture* texture)
{
    // The queue's own reference, taken before the post becomes visible to TakeModelTextures.
    if (texture)
        texture->AddRef();
    fScopedLock lock(m_modelTextureLock);
    m_modelTextures.PushBack({handle, texture});
}

// The queue's references pass to the caller with the posts; none is added or released here, so the
// caller has to release them.
void SceneGraphBackend::TakeModelTextures(fArray<ModelTexturePost>& out)
{
    fScopedLock lock(m_modelTextureLock);
    for (const ModelTexturePost& post : m_modelTextures)
        out.PushBack(post);
    m_modelTextures.Clear();
}

uint32_t SceneGraphBackend::PendingModelTextures() const
{
    fScopedLock lock(m_modelTextureLock);
    return uint32_t(m_modelTextures.Count());
}

void SceneGraphBackend::SetSubSystem(SubSystem which, SceneGraphSubSystem* system)
{
    // The old subsystem gives up its receivers before it is deleted, and the new one gets its own
    // at once if the backend is already started.
    if (m_started && m_subSystems[which])
        m_subSystems[which]->UnregisterMessageReceivers();
    delete m_subSystems[which];
    m_subSystems[which] = system;
    if (m_started && system)
        system->RegisterMessageReceivers(m_messaging);
}

void SceneGraphBackend::AttachToWorld(Messaging::Manager* messaging, RenderComponentTable* table, void* world)
{
    m_messaging = messaging;
    m_table = table;
    m_world = world;
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->OnWorldAttach(world);
}

void SceneGraphBackend::AttachRenderer(void* context, SceneRenderPipeline* pipeline, void* second)
{
    m_context = context;
    m_pipeline = pipeline;
    m_second = second;
    // Views come first and particles last; FinalApplyAndDetach detaches in the reverse order.
    for (SubSystem s : {kViews, kLighting, kModels, kParticles})
        if (m_subSystems[s])
            m_subSystems[s]->AttachRenderer(*this);
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->OnRendererAttach(*this, context, second);
}

void SceneGraphBackend::Start()
{
    if (m_started || !m_messaging)
        return;
    m_started = true;
    m_receivers[0] = {TransformSubsetMessage::kCode, Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnTransformSubset(b); })};
    m_receivers[1] = {VisibilityMessage::kCode, Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnVisibility(b); })};
    m_receivers[2] = {VisibilityBindingMessage::kCode, Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnBindings(b); })};
    m_receivers[3] = {ModifyFlagsMessage::kCode, Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnModifyFlags(b); })};
    m_receivers[4] = {SceneGraphParameterChange::kCode,
                      Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnParameterChanges(b); })};
    // A message type the manager does not know gets no registration. Its receiver object stays in
    // the slot all the same, and Stop releases it.
    for (ReceiverSlot& r : m_receivers)
        if (const MessageTypeInfo* type = m_messaging->FindType(r.type))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&r.receiver, Messaging::ReceiverKind::Render);
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->RegisterMessageReceivers(m_messaging);
    for (SceneGraphSubSystem* s : m_subSystems)
        if (s)
            s->RegisterMessageReceivers(m_messaging);
}

void SceneGraphBackend::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    for (ReceiverSlot& r : m_receivers)
    {
        if (const MessageTypeInfo* type = m_messaging->FindType(r.type))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&r.receiver);
        // Start made a receiver for each slot, registered or not, so each one is released; a later
        // Start makes new ones.
        r.receiver->Release();
        r.receiver = nullptr;
    }
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->UnregisterMessageReceivers(m_messaging);
    for (SceneGraphSubSystem* s : m_subSystems)
        if (s)
            s->UnregisterMessageReceivers();
}

void SceneGraphBackend::Activate()
{
    for (SubSystem s : {kLighting, kModels, kViews})
        if (m_subSystems[s])
            m_subSystems[s]->Activate();
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->OnWorldActivated(*this);
    // Joining the pipeline last, and leaving it first in Deactivate, keeps its frame callbacks
    // away from subsystems and handlers that are not active.
    if (m_pipeline)
        m_pipeline->AddFrameListener(this);
}

void SceneGraphBackend::Deactivate()
{
    if (m_pipeline)
        m_pipeline->RemoveFrameListener(this);
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->OnWorldDeactivated(*this);
    for (SubSystem s : {kViews, kModels, kLighting})
        if (m_subSystems[s])
            m_subSystems[s]->Deactivate();
}

// Applies what is still pending on the calling thread, without going through m_renderThread, so
// handlers see the last additions and removals before OnRendererDetach. Subsystems detach after
// the handlers.
void SceneGraphBackend::FinalApplyAndDetach()
{
    if (m_table)
    {
        ComponentChangeList* list = m_table->DetachPendingChangeList();
        m_table->RecycleReleasedHandles();
        Apply(list);
    }
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->OnRendererDetach(*this);
    for (SubSystem s : {kParticles, kModels, kLighting, kViews})
        if (m_subSystems[s])
            m_subSystems[s]->DetachRenderer(*this);
}

uint32_t SceneGraphBackend::RegisterHandler(SceneGraphComponentHandler* handler, const char* name)
{
    // Kinds are numbered in registration order. m_handlerKinds and m_kindNames grow together,
    // which is why KindName can use one index for both.
    const uint32_t kind = m_nextKind++;
    m_handlers.Insert(kind, handler);
    m_handlerKinds.PushBack(kind);
    m_kindNames.PushBack(name);
    // A handler that comes after the start still gets its receivers.
    if (m_started && handler)
        handler->RegisterMessageReceivers(m_messaging);
    return kind;
}

// Null means either an unknown kind or a kind registered without a name.
const char* SceneGraphBackend::KindName(uint32_t kind) const
{
    for (uint64_t i = 0; i < m_handlerKinds.Count(); ++i)
        if (m_handlerKinds[i] == kind)
            return m_kindNames[i];
    return nullptr;
}

int64_t SceneGraphBackend::KindRecords(uint32_t kind) const
{
    const int64_t* n = m_kindRecords.Find(kind);
    return n ? *n : 0;
}

SceneGraphComponentHandler* SceneGraphBackend::FindHandler(uint32_t kind) const
{
    SceneGraphComponentHandler* const* h = m_handlers.Find(kind);
    return h ? *h : nullptr;
}

void SceneGraphBackend::ApplyTask(void* data)
{
    auto* self = static_cast<SceneGraphBackend*>(data);
    ComponentChangeList* list = self->m_applyList;
    // Cleared before Apply, which deletes the list, so the destructor cannot delete it again.
    self->m_applyList = nullptr;
    self->Apply(list);
}

void SceneGraphBackend::ApplyLifetimeDataAndUpdateMessages()
{
    if (m_table)
    {
        m_applyList = m_table->DetachPendingChangeList();
        // Handles released in the detached list become free only now. An addition that reuses one
        // goes into a new list and is therefore applied after the removal.
        m_table->RecycleReleasedHandles();
    }
    // The table was dealt with above, on the calling thread; Apply works from the detached list
    // and does not touch m_table.
    if (m_renderThread)
        m_renderThread->RunAndWait(&ApplyTask, this);
    else
        ApplyTask(this);
}

void SceneGraphBackend::DeliverInline(Messaging::Manager* messaging, uint32_t code)
{
    const MessageTypeInfo* type = messaging ? messaging->FindType(code) : nullptr;
    if (!type)
        return;
    Messaging::Queue& q = messaging->GetQueue(type->typeIndex);
    // The swap makes messages posted up to now readable, so they are delivered in this same step.
    // Render receivers are served first, then Main, then Any.
    q.SwapBuffers();
    for (Messaging::ReceiverKind k : {Messaging::ReceiverKind::Render, Messaging::ReceiverKind::Main, Messaging::ReceiverKind::Any})
        if (q.ReceiverCount(k) != 0)
            q.DeliverToReceiverList(k);
    q.ReleaseReadBuffer();
}

void SceneGraphBackend::Apply(ComponentChangeList* list)
{
    // Cleared for all rows before new transforms are written, so after Apply the bit marks the
    // rows that received one in this step.
    for (uint8_t& f : m_rowFlags)
        f &= uint8_t(~kRenderFlag_TransformChanged);
    if (list)
    {
        const uint32_t* handles = list->Handles();
        const uint64_t* offsets = list->PayloadOffsets();
        for (uint64_t start = 0; start < list->Count();)
        {
            // Records are handled in runs; the kind and flags of the first record stand for the
            // whole run.
            const uint64_t end = list->RunEnd(start);
            const uint32_t kind = list->Kinds()[start];
            const uint8_t flags = list->Flags()[start];
            const uint64_t n = end - start;
            SceneGraphComponentHandler* handler = FindHandler(kind);
            // The low four bits hold the operation, zero being an addition, and kLifetime is a
            // separate bit. The count per kind follows: a run of three additions and then one of
            // two removals leaves 1.
            if ((flags & 0x0F) <= ComponentChangeList::kRemoval)
            {
                int64_t& records = m_kindRecords.FindOrAdd(kind)->value;
                records += (flags & 0x0F) == 0 ? int64_t(n) : -int64_t(n);
            }
            if ((flags & 0x0F) == ComponentChangeList::kRemoval)
            {
                // The handler runs before RemoveObjects, while the render objects still have their
                // rows. Additions go the other way round: the rows are made first, so the handler
                // finds them.
                if (handler)
                    handler->ApplyRemovals(handles + start, offsets + start, n, start);
                if (flags & ComponentChangeList::kLifetime)
                    RemoveObjects(handles + start, n);
            }
            else if ((flags & 0x0F) == 0)
            {
                if (flags & ComponentChangeList::kLifetime)
                    AddObjects(handles + start, n);
                if (handler)
                {
                    handler->ApplyAdditions(handles + start, offsets + start, list->Payload(), n);
                    handler->AfterAdditions(offsets + start, list->Payload(), n);
                }
            }
            start = end;
        }
        delete list;
    }
    // Runs for every handler, even when there was no change list.
    for (uint32_t kind : m_handlerKinds)
        (*m_handlers.Find(kind))->AfterApply(m_messaging);
    DeliverInline(VisibilityBindingMessage::kCode);
    // Flags follow bindings, so a flag message has the last word over the visible bit OnBindings
    // set; a group change applied further down can still alter it.
    DeliverInline(ModifyFlagsMessage::kCode);
    // Without a scene renderer no frame applies the parameter changes: the apply step does, so
    // they reach the listeners in posting order and never pile up.
    if (!m_pipeline)
    {
        DeliverInline(SceneGraphParameterChange::kCode);
        ApplyParameterQueue();
    }
    if (m_keptTransforms)
    {
        const TransformBroadphaseData& d = *m_keptTransforms;
        for (uint64_t i = 0; i < d.Count(); ++i)
        {
            // The subset value is the handle that RenderComponentTable stored with SetSubsetValue.
            // Objects removed since the data was produced have no row and are skipped, while those
            // added above already have one and get their transform in this step.
            const uint32_t h = uint32_t(d.values[i]);
            const int32_t row = RowOf(h);
            if (row < 0)
                continue;
            m_rowTransform[uint32_t(row)] = d.transforms[i];
            m_rowFlags[uint32_t(row)] |= kRenderFlag_TransformChanged;
        }
        TransformBroadphaseData::Release(m_keptTransforms);
        m_keptTransforms = nullptr;
    }
    if (m_keptVisibility)
    {
        // Group states are remembered in m_culledGroups even when no object is bound to the group,
        // because OnBindings looks them up for objects that bind later.
        auto apply = [&](const fArray<uint32_t>& groups, bool visible) {
            for (uint32_t g : groups)
            {
                if (visible)
                    m_culledGroups.Erase(g);
                else
                    m_culledGroups.FindOrAdd(g);
                if (const fArray<uint32_t>* bound = m_groups.Find(g))
                    for (uint32_t h : *bound)
                    {
                        // No check for a missing row is needed: OnBindings lists live handles
                        // only, and RemoveObjects unbinds a handle as it dies.
                        uint8_t& f = m_rowFlags[uint32_t(m_handleToRow[h])];
                        f = visible ? uint8_t(f | kRenderFlag_Visible) : uint8_t(f & ~kRenderFlag_Visible);
                    }
            }
        };
        apply(m_keptVisibility->becameVisible, true);
        // Culling is applied second, so a group named in both lists ends up culled.
        apply(m_keptVisibility->becameCulled, false);
        VisibilityRecord::Release(m_keptVisibility);
        m_keptVisibility = nullptr;
    }
    // Listeners run once all rows are final for this step. The first array is indexed by handle
    // and gives the row, or -1; the other two are indexed by row.
    for (SceneTransformListener* l : m_transformListeners)
        l->OnTransforms(m_handleToRow.Data(), m_rowTransform.Data(), m_rowFlags.Data());
}

void SceneGraphBackend::AddObjects(const uint32_t* handles, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint32_t h = handles[i];
        const int32_t row = int32_t(m_rowHandle.Count());
        // Handles arrive in issue order, so a never-seen handle is the next number; any gap stays
        // without a render object.
        while (m_handleToRow.Count() <= h)
            m_handleToRow.PushBack(-1);
        // With three entries and handle 5, the loop above adds entries 3, 4 and 5 as -1, and then
        // entry 5 gets the row.
        m_handleToRow[h] = row;
        m_rowHandle.PushBack(h);
        m_rowGroup.PushBack(VisibilityBindingMessage::kNoGroup);
        m_rowTransform.PushBack(kSceneIdentity);
        m_rowFlags.PushBack(kRenderFlag_New);
    }
}

void SceneGraphBackend::RemoveObjects(const uint32_t* handles, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint32_t h = handles[i];
        const int32_t r = RowOf(h);
        if (r < 0)
            continue;
        const uint32_t row = uint32_t(r);
        m_handleToRow[h] = -1;
        // Unbind reads the row's handle and group, so it has to run before the last row is copied
        // over them.
        Unbind(row);
        const uint32_t last = uint32_t(m_rowHandle.Count() - 1);
        // The last row moves into the hole: with five rows, removing row 1 copies row 4 there and
        // points its handle at 1. If the removed row is the last, copying would undo the -1
        // written above and bring the dead handle back.
        if (row != last)
        {
            m_rowHandle[row] = m_rowHandle[last];
            m_rowGroup[row] = m_rowGroup[last];
            m_rowTransform[row] = m_rowTransform[last];
            m_rowFlags[row] = m_rowFlags[last];
            m_handleToRow[m_rowHandle[row]] = int32_t(row);
        }
        m_rowHandle.Erase(last);
        m_rowGroup.Erase(last);
        m_rowTransform.Erase(last);
        m_rowFlags.Erase(last);
    }
}

// Takes the row's handle off its group's list and drops a list that becomes empty, so m_groups
// holds just the groups with bound objects. The culled state in m_culledGroups is kept, as the
// group may be bound again.
void SceneGraphBackend::Unbind(uint32_t row)
{
    const uint32_t g = m_rowGroup[row];
    if (g == VisibilityBindingMessage::kNoGroup)
        return;
    if (fArray<uint32_t>* list = m_groups.Find(g))
    {
        list->RemoveAll(m_rowHandle[row]);
        if (list->IsEmpty())
            m_groups.Erase(g);
    }
    m_rowGroup[row] = VisibilityBindingMessage::kNoGroup;
}

void SceneGraphBackend::OnTransformSubset(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* t = static_cast<TransformSubsetMessage*>(m);
        // Subset 2 is the one RenderComponentTable adds render objects' transforms to. The first
        // matching message of the batch is kept and the rest are not looked at.
        if (t->subset != 2 || !t->data)
            continue;
        // The new reference is taken before the old one is released, so data that is already held
        // cannot be freed in between. Data not yet applied is replaced.
        t->data->AddRef();
        TransformBroadphaseData::Release(m_keptTransforms);
        m_keptTransforms = t->data;
        return;
    }
}

void SceneGraphBackend::OnVisibility(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* v = static_cast<VisibilityMessage*>(m);
        if (v->subset != 2 || !v->record)
            continue;
        // Reference first, release second, as for the transforms: the same record may already be
        // held.
        v->record->AddRef();
        VisibilityRecord::Release(m_keptVisibility);
        m_keptVisibility = v->record;
        return;
    }
}

void SceneGraphBackend::OnBindings(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* b = static_cast<VisibilityBindingMessage*>(m);
        const int32_t r = RowOf(b->handle);
        if (r < 0)
            continue;
        const uint32_t row = uint32_t(r);
        // Leaving the old group first keeps a handle on one group's list at most, and once on it,
        // even if the same binding is sent twice.
        Unbind(row);
        // Visibility arrives as changes, so an object takes its group's present state when it
        // binds: one bound after its volume was culled must not stay drawn until the volume next
        // changes. Without a group nothing culls it.
        uint8_t& flags = m_rowFlags[row];
        const bool culled = b->group != VisibilityBindingMessage::kNoGroup && m_culledGroups.Find(b->group);
        flags = culled ? uint8_t(flags & ~kRenderFlag_Visible) : uint8_t(flags | kRenderFlag_Visible);
        if (b->group == VisibilityBindingMessage::kNoGroup)
            continue;
        m_rowGroup[row] = b->group;
        m_groups[b->group].PushBack(b->handle);
    }
}

void SceneGraphBackend::OnModifyFlags(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* f = static_cast<ModifyFlagsMessage*>(m);
        const int32_t r = RowOf(f->handle);
        if (r < 0)
            continue;
        uint8_t& flags = m_rowFlags[uint32_t(r)];
        const uint8_t old = flags;
        // Bits in the mask come from the value and the others stay: 0x05 with mask 0x06 and value
        // 0x02 becomes 0x03. Mask bits above the low eight have no effect.
        flags = uint8_t((old & ~uint8_t(f->mask)) | uint8_t(f->value & f->mask & 0xFF));
        if (m_subSystems[kModels])
            m_subSystems[kModels]->SetRenderFlags(f->handle, old, flags);
    }
}

void SceneGraphBackend::OnParameterChanges(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* p = static_cast<SceneGraphParameterChange*>(m);
        // The queue takes over both parameter pointers; ApplyParameterQueue deletes them, or the
        // destructor if they were never applied.
        m_parameters.PushBack({p->first, p->second, p->value});
    }
}

void SceneGraphBackend::ApplyParameterQueue()
{
    // One listener that is not ready holds back the whole queue, which keeps its order until a
    // later call finds all of them ready.
    for (SceneParameterListener* l : m_parameterListeners)
        if (!l->ReadyForParameters())
            return;
    for (PendingParameter& p : m_parameters)
    {
        // With a second parameter the first is blended from it by the value; without one the first
        // is applied as it stands. An entry without a first parameter just frees the second.
        if (p.second)
        {
            if (p.first)
                p.first->BlendFrom(*p.second, p.value);
            delete p.second;
        }
        if (p.first)
            for (SceneParameterListener* l : m_parameterListeners)
                l->ApplyParameter(*p.first);
        // Listeners receive a reference that ends here, so they must copy whatever they want to
        // keep.
        delete p.first;
    }
    m_parameters.Clear();
}

void SceneGraphBackend::FrameSetUp(double firstTime, double secondTime)
{
    for (SceneFrameListener* l : m_frameListeners)
        l->OnFrameSetUp(firstTime, secondTime, *this);
    ApplyParameterQueue();
}

void SceneGraphBackend::FrameSecond()
{
    for (SceneFrameListener* l : m_frameListeners)
        l->OnFrameSecond();
    // A second chance within the frame for parameters that a listener was not ready for in
    // FrameSetUp.
    ApplyParameterQueue();
}

void SceneGraphBackend::FrameViewsKnown(const SceneViewInfo* views, uint32_t count)
{
    // The table is written from its third entry on and its first two are left alone, so the
    // pipeline's array needs room for 2 + 512 values.
    if (m_pipeline)
        if (uint32_t* table = m_pipeline->ViewClassTable())
            BuildViewClassTable(views, count, table + 2);
    for (SceneViewPassListener* l : m_viewPassListeners)
        l->OnViews(views, count);
}

void SceneGraphBackend::FrameViewValue(float value)
{
    for (SceneViewPassListener* l : m_viewPassListeners)
        l->OnViewValue(value);
}

void SceneGraphBackend::FrameThird()
{
    for (SceneFrameListener* l : m_frameListeners)
        l->OnFrameThird();
}

void SceneGraphBackend::FrameEnd()
{
    for (SceneFrameListener* l : m_frameListeners)
        l->OnFrameEnd();
}

void SceneGraphBackend::BuildViewClassTable(const SceneViewInfo* views, uint32_t count, uint32_t table[512])
{
    uint32_t masks[9] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        const SceneViewInfo& v = views[i];
        // Each view joins one class at most, and the order of the tests decides: flags 0x48 give
        // class 1 through 0x40, although 0x08 alone would give class 5. A view that matches
        // nothing stays at -1 and adds to no mask.
        int c = -1;
        if (v.settingsFlags & 0x20)
            c = 6;
        else if (v.flags & 0xFFE0)
            c = (v.flags & 0x20) ? 0 : (v.flags & 0x40) ? 1 : (v.flags & 0x80) ? 2 : (v.flags & 0x100) ? 3 : 4;
        else if (v.flags & 0x08)
            c = 5;
        else if (v.flags & 0x10)
            c = 8;
        else if (v.flags & 0x03)
            c = 7;
        if (c >= 0)
            masks[c] |= v.viewMask;
    }
    // Entry j is the union of the masks of the classes whose bits j has: the entries with class c
    // as their highest bit are those below 1 << c with its mask added, one pass per class, four
    // entries at a time from class 2 on.
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    // The first four entries are written singly because the loop copies four at a time and needs a
    // lower half of at least that size.
    table[0] = 0;
    table[1] = masks[0];
    table[2] = masks[1];
    table[3] = masks[0] | masks[1];
    for (uint32_t c = 2; c < 9; ++c)
    {
        const uint32_t half = 1u << c;
        const Lanes mask = {masks[c], masks[c], masks[c], masks[c]};
        for (uint32_t j = 0; j < half; j += 4)
        {
            Lanes low;
            // Copied with memcpy because the table need not be 16-byte aligned; FrameViewsKnown
            // passes one that starts two entries into an array.
            std::memcpy(&low, table + j, sizeof low);
            low |= mask;
            // For class 2, entries 4 to 7 are entries 0 to 3 with masks[2] added, so entry 5
            // becomes masks[0] | masks[2]. The last pass, class 8, fills entries 256 to 511.
            std::memcpy(table + half + j, &low, sizeof low);
        }
    }
}

// Rotates the local point by the object's orientation and then adds its position. For a handle
// without a render object it returns false and leaves out untouched.
bool SceneGraphBackend::WorldHighlightCentre(uint32_t handle, const float c[3], float out[3]) const
{
    const int32_t r = RowOf(handle);
    if (r < 0)
        return false;
    const fTransformQ& t = m_rowTransform[uint32_t(r)];
    const fVector4 p = frRotatePoint(t.orientation, c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = p.f[i] + t.position.f[i];
    return true;
}

uint32_t SceneGraphBackend::BoundObjects() const
{
    uint32_t n = 0;
    for (uint32_t g : m_rowGroup)
        n += g != VisibilityBindingMessage::kNoGroup;
    return n;
}

uint32_t SceneGraphBackend::CulledBoundObjects() const
{
    uint32_t n = 0;
    // Objects without a group are left out even if a flag message cleared their visible bit; the
    // result is therefore never above BoundObjects.
    for (uint64_t r = 0; r < m_rowGroup.Count(); ++r)
        n += m_rowGroup[r] != VisibilityBindingMessage::kNoGroup && !(m_rowFlags[r] & kRenderFlag_Visible);
    return n;
}
