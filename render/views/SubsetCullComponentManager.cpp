// Subset records and the per-frame culling messages.
#include "render/views/SubsetCullComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/frCamera.h"

// Assigns entities to culling subsets and gathers their spheres, frusta and boxes into one message
// per subset in use. AddEntity stores a record with the subset and transform index, and a counter
// per subset follows the number of records. BuildCullingMessages acquires messages for the subsets
// with a nonzero counter, sorts the volumes of the three bound managers into them by record, and
// posts them. Init or Bind must supply the managers first, since transform indices are looked up
// when an entity is added.
void SubsetCullComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!set)
        return;
    // A volume manager that is absent or of another type becomes null here, and
    // BuildCullingMessages skips it.
    Bind(static_cast<TransformManager*>(set->FindManager(fStringA("Transform"))), GetMessagingManager(),
         dynamic_cast<CullingSphereComponentManager*>(set->FindManager(fStringA("CullingSphere"))),
         dynamic_cast<CullingFrustumComponentManager*>(set->FindManager(fStringA("CullingFrustum"))),
         dynamic_cast<CullingBoxComponentManager*>(set->FindManager(fStringA("CullingBox"))));
}

void SubsetCullComponentManager::Bind(TransformManager* transforms, Messaging::Manager* messaging,
                                      CullingSphereComponentManager* spheres, CullingFrustumComponentManager* frusta,
                                      CullingBoxComponentManager* boxes)
{
    m_transforms = transforms;
    m_messaging = messaging;
    m_spheres = spheres;
    m_frusta = frusta;
    m_boxes = boxes;
}

void SubsetCullComponentManager::Shutdown()
{
    // Records and counters are reset together because each counter must equal the number of
    // records in its subset.
    m_records.Clear();
    for (auto& c : m_counts)
        c.store(0, std::memory_order_relaxed);
}

bool SubsetCullComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // The mask comes before the range check: 258 (0x102) becomes subset 2, while -1 becomes 255
    // and is refused. A refused entity does not fail the batch.
    for (const auto& r : batch)
        AddEntity(r.entity, uint32_t(static_cast<const SubsetCullSpec*>(r.spec)->subset) & 0xFFu);
    return true;
}

void SubsetCullComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveEntity(e);
}

bool SubsetCullComponentManager::AddEntity(EntityID entity, uint32_t subset)
{
    // This check keeps every later use of a record's subset as an array index in range, and keeps
    // a repeated add from being counted twice.
    if (subset >= kSubsetCount || m_records.Contains(entity))
        return false;
    const uint32_t transform = m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform;
    m_records.Insert(entity, {transform, uint8_t(subset)});
    // Relaxed order is enough for the number itself, but it does not publish the record to another
    // thread.
    m_counts[subset].fetch_add(1, std::memory_order_relaxed);
    return true;
}

void SubsetCullComponentManager::RemoveEntity(EntityID entity)
{
    const Record* r = m_records.Find(entity);
    if (!r)
        return;
    // The counter is lowered first, since r points into the map entry that is erased next.
    m_counts[r->subset].fetch_sub(1, std::memory_order_relaxed);
    m_records.Erase(entity);
}

void SubsetCullComponentManager::MoveToRenderSubset(EntityID entity)
{
    Record* r = m_records.Find(entity);
    if (!r || r->subset == kRenderSubset)
        return;
    // The old subset must be read before it is overwritten below. Moving from subset 4 takes one
    // off counter 4 and adds one to counter 2.
    m_counts[r->subset].fetch_sub(1, std::memory_order_relaxed);
    m_counts[kRenderSubset].fetch_add(1, std::memory_order_relaxed);
    r->subset = kRenderSubset;
}

int32_t SubsetCullComponentManager::SubsetOf(EntityID entity) const
{
    const Record* r = m_records.Find(entity);
    return r ? int32_t(r->subset) : -1;
}

uint32_t SubsetCullComponentManager::BuildCullingMessages()
{
    CullingMessage* messages[kSubsetCount] = {};
    // The counter reflects records, not volumes, so an entity without any volume still causes an
    // empty message for its subset.
    for (uint32_t s = 0; s < kSubsetCount; ++s)
        if (m_counts[s].load(std::memory_order_relaxed) != 0)
            messages[s] = CullingMessage::Acquire(m_messaging, uint8_t(s));
    // Null means that the entity has no record or its subset got no message; callers then drop the
    // volume. The transform index is meaningful only with a non-null result.
    auto messageOf = [&](EntityID e, uint32_t& transform) -> CullingMessage* {
        const Record* r = m_records.Find(e);
        if (!r)
            return nullptr;
        transform = r->transformIndex;
        return messages[r->subset];
    };
    uint32_t transform = 0;
    if (m_spheres)
        for (uint64_t i = 0; i < m_spheres->rows.Count(); ++i)
            if (CullingMessage* m = messageOf(m_spheres->rows.Entity(i), transform))
                m->spheres.PushBack({transform, m_spheres->rows.At(i)});
    if (m_frusta)
        for (uint64_t i = 0; i < m_frusta->rows.Count(); ++i)
        {
            const CullingFrustumComponentManager::Frustum& f = m_frusta->rows.At(i);
            if (CullingMessage* m = messageOf(m_frusta->rows.Entity(i), transform))
            {
                CullingFrustumEntry entry;
                entry.transformIndex = transform;
                // The frustum stays in local space and travels with its transform index.
                frBuildLocalFrustum(entry.frustum, f.fieldOfView, f.aspect, f.zNear, f.zFar);
                m->frusta.PushBack(entry);
            }
        }
    if (m_boxes)
        for (uint64_t i = 0; i < m_boxes->rows.Count(); ++i)
            if (CullingMessage* m = messageOf(m_boxes->rows.Entity(i), transform))
            {
                const CullingBoxSpec& b = m_boxes->rows.At(i);
                m->boxes.PushBack({transform, {b.minimum[0], b.minimum[1], b.minimum[2]}, {b.maximum[0], b.maximum[1], b.maximum[2]}});
            }
    uint32_t posted = 0;
    // Posting waits for all three passes, because one message collects every kind of volume of its
    // subset.
    for (CullingMessage* m : messages)
        if (m)
        {
            m_messaging->Post(m);
            ++posted;
        }
    return posted;
}
