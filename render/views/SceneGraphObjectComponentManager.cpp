// Flag bindings. Messages carry (value, mask) and the render side keeps the other bits, so two
// bindings with different masks on one object never disturb each other.
#include "render/views/SceneGraphObjectComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"

#include <algorithm>

namespace
{
// Keeps render flags in step with the entities that currently have a render handle. ModifyFlags
// builds the covered set of a root, posts the bits to it and stores the binding;
// UpdateFlagBindings later rebuilds that set, posts the differences and drops bindings left empty,
// while destroy messages trim or drop them sooner. These entry points take m_lock around
// m_bindings, and the private helpers expect it to be held. Bind has to supply the table first,
// since without one each covered set comes out empty.
bool SgoContains(const fArray<EntityID>& sorted, EntityID e) { return std::binary_search(sorted.begin(), sorted.end(), e); }

bool SgoEqual(const fArray<EntityID>& a, const fArray<EntityID>& b)
{
    // The counts go first because this form of std::equal reads b as far as a reaches.
    return a.Count() == b.Count() && std::equal(a.begin(), a.end(), b.begin());
}
} // namespace

SceneGraphObjectComponentManager::SceneGraphObjectComponentManager() : ComponentManagerBase(fStringA("SceneGraphObject")) {}

// Shutdown may already have run; its flag and null checks make the second pass do nothing.
SceneGraphObjectComponentManager::~SceneGraphObjectComponentManager() { Shutdown(); }

void SceneGraphObjectComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_transforms = set ? static_cast<TransformManager*>(set->FindManager(fStringA("Transform"))) : nullptr;
    m_messaging = GetMessagingManager();
    // The flag keeps a repeated Init from adding the receiver to the queue twice.
    if (m_messaging && !m_destroyRegistered)
    {
        m_destroyReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            // The queue belongs to one message type, which is what makes the static_cast valid.
            for (Messaging::Message* m : batch)
                if (const fLiteArray<EntityID>* list = static_cast<EntitiesAboutToBeDestroyedMessage*>(m)->destroyedEntities)
                    OnEntitiesAboutToBeDestroyed(list->begin(), list->Count());
        });
        if (const MessageTypeInfo* type = m_messaging->FindType(EntitiesAboutToBeDestroyedMessage::kCode))
        {
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_destroyReceiver, Messaging::ReceiverKind::Any);
            m_destroyRegistered = true;
        }
    }
}

void SceneGraphObjectComponentManager::Shutdown()
{
    if (m_destroyRegistered)
    {
        if (const MessageTypeInfo* type = m_messaging->FindType(EntitiesAboutToBeDestroyedMessage::kCode))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_destroyReceiver);
        m_destroyRegistered = false;
    }
    // Checked apart from the flag: Init makes the receiver before it looks up the type, so one can
    // exist without being registered. It leaves the queue before it is released.
    if (m_destroyReceiver)
    {
        m_destroyReceiver->Release();
        m_destroyReceiver = nullptr;
    }
}

void SceneGraphObjectComponentManager::Bind(TransformManager* transforms, RenderComponentTable* table, Messaging::Manager* messaging)
{
    m_transforms = transforms;
    m_table = table;
    m_messaging = messaging;
}

bool SceneGraphObjectComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
        m_members.Insert(r.entity, 1);
    return true;
}

// Only membership ends here; flag bindings on these entities stay until they are cleared, emptied
// or destroyed.
void SceneGraphObjectComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_members.Erase(e);
}

void SceneGraphObjectComponentManager::BuildCovered(EntityID root, bool recursive, fArray<EntityID>& out) const
{
    out.Clear();
    if (!m_table)
        return;
    if (m_table->FindHandle(root) != kNoRenderTransform)
        out.PushBack(root);
    if (recursive && m_transforms)
    {
        fLiteArray<EntityID> below;
        m_transforms->CollectDescendantEntities(root, below);
        for (EntityID e : below)
            if (m_table->FindHandle(e) != kNoRenderTransform)
                out.PushBack(e);
    }
    // SgoContains, SgoEqual and the lower_bound on destruction all rely on ascending order without
    // duplicates: 7, 3, 7 becomes 3, 7.
    std::sort(out.begin(), out.end());
    out.Erase(std::unique(out.begin(), out.end()), out.end());
}

void SceneGraphObjectComponentManager::PostOne(EntityID entity, uint32_t value, uint32_t mask) const
{
    // The handle is looked up at posting time, so a covered entity that has lost its render object
    // since is skipped.
    const RenderTransformID h = m_table ? m_table->FindHandle(entity) : kNoRenderTransform;
    if (h != kNoRenderTransform)
        ModifyFlagsMessage::Post(m_messaging, h, value, mask);
}

void SceneGraphObjectComponentManager::Post(const fArray<EntityID>& entities, uint32_t value, uint32_t mask) const
{
    for (EntityID e : entities)
        PostOne(e, value, mask);
}

int64_t SceneGraphObjectComponentManager::FindBinding(EntityID root, uint32_t mask) const
{
    for (uint64_t i = 0; i < m_bindings.Count(); ++i)
        if (m_bindings[i].root == root && m_bindings[i].mask == mask)
            return int64_t(i);
    return -1;
}

// Fills the gap with the last binding, so order is not kept: removing index 1 of 4 moves binding 3
// there. The index must be valid, and loops must look at the same index again.
void SceneGraphObjectComponentManager::RemoveBinding(uint64_t index)
{
    const uint64_t last = m_bindings.Count() - 1;
    if (index != last)
        m_bindings[index] = std::move(m_bindings[last]);
    m_bindings.Erase(last);
}

const fArray<EntityID>* SceneGraphObjectComponentManager::Covered(EntityID root, uint32_t mask) const
{
    fScopedLock hold(m_lock);
    const int64_t i = FindBinding(root, mask);
    return i < 0 ? nullptr : &m_bindings[uint64_t(i)].covered;
}

void SceneGraphObjectComponentManager::ModifyFlags(EntityID entity, uint32_t mask, bool set, bool recursive)
{
    fScopedLock hold(m_lock);
    const int64_t found = FindBinding(entity, mask);
    if (set)
    {
        // A repeated set posts nothing and leaves the stored binding, including its recursive
        // choice, as it was.
        if (found >= 0)
            return;
        Binding b{entity, mask, recursive, {}};
        BuildCovered(entity, recursive, b.covered);
        Post(b.covered, mask, mask);
        // Stored even when nothing is covered yet; the next update drops it if that is still so.
        m_bindings.PushBack(std::move(b));
        return;
    }
    if (found < 0)
        return;
    // Clears from the stored set, not a fresh one, so entities that left the subtree since the
    // last update are reached too. For mask 4 the set posted (4, 4) and this posts (0, 4).
    Post(m_bindings[uint64_t(found)].covered, 0, mask);
    RemoveBinding(uint64_t(found));
}

void SceneGraphObjectComponentManager::UpdateFlagBindings()
{
    fScopedLock hold(m_lock);
    fArray<EntityID> now;
    for (uint64_t i = 0; i < m_bindings.Count();)
    {
        Binding& b = m_bindings[i];
        BuildCovered(b.root, b.recursive, now);
        if (now.IsEmpty())
        {
            Post(b.covered, 0, b.mask);
            RemoveBinding(i);
            continue;
        }
        if (!SgoEqual(now, b.covered))
        {
            // With 3, 5, 9 covered before and 3, 9, 12 now, 5 is cleared and then all three
            // current entities are set. The old set must be read before Assign replaces it.
            for (EntityID e : b.covered)
                if (!SgoContains(now, e))
                    PostOne(e, 0, b.mask);
            b.covered.Assign(now);
            Post(b.covered, b.mask, b.mask);
        }
        ++i;
    }
}

void SceneGraphObjectComponentManager::OnEntitiesAboutToBeDestroyed(const EntityID* entities, uint64_t count)
{
    fScopedLock hold(m_lock);
    for (uint64_t k = 0; k < count; ++k)
    {
        const EntityID e = entities[k];
        for (uint64_t i = 0; i < m_bindings.Count();)
        {
            Binding& b = m_bindings[i];
            if (b.root == e)
            {
                // Losing the root clears the flag on the whole covered set, including descendants
                // that live on. RemoveBinding then changes what b refers to, so it comes last.
                Post(b.covered, 0, b.mask);
                RemoveBinding(i);
                continue;
            }
            EntityID* it = std::lower_bound(b.covered.begin(), b.covered.end(), e);
            if (it != b.covered.end() && *it == e)
            {
                PostOne(e, 0, b.mask);
                // Erasing keeps the order. A set emptied here stays bound until the next update.
                b.covered.Erase(it, it + 1);
            }
            ++i;
        }
    }
}
