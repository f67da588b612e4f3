// Entries in and out of the tree, the per-frame move of changed entries, path category bits and
// the change messages: one per batch or frame, carrying the union of what changed.
#include "simulation/spatial/SpatialDatabase.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/SimulationWorld.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"

// Keeps one shape and one tree leaf per entity and reports changes of volume by message. AddEntry
// fills two maps, from entity to leaf handle and from entity to shape, which removal, the frame
// update and Shutdown use to find both again. Init looks up the other managers and subscribes to
// transform changes; the handler only stores the latest report, and UpdateMovedEntries applies it
// later. Functions that add, remove or move entries hold a WriteScope, whose counter the queries
// check.
KESTRO_LOG_CHANNEL(g_logSpatial, "Spatial");

// A counter rather than a flag, so nested or simultaneous scopes stay visible until the last one
// ends. It blocks nobody; the query functions merely read it.
struct SpatialDatabase::WriteScope
{
    explicit WriteScope(const SpatialDatabase& db) : m_db(db) { m_db.m_writers.fetch_add(1, std::memory_order_acq_rel); }
    ~WriteScope() { m_db.m_writers.fetch_sub(1, std::memory_order_acq_rel); }
    const SpatialDatabase& m_db;
};

uint64_t SpatialDatabase::SubsetFlag()
{
    // The static initialiser runs once, even with several threads, so all databases of the process
    // share one bit.
    static const uint64_t s_flag = TransformManager::TakeSubsetFlagBit();
    return s_flag;
}

SpatialDatabase::SpatialDatabase() : ComponentManagerBase(fStringA("SpatialDatabase")) { SubsetFlag(); }

SpatialDatabase::~SpatialDatabase()
{
    // Shutdown may have run before; the maps are then empty and its loop does nothing.
    Shutdown();
    ReleaseChanges();
}

void SpatialDatabase::ReleaseChanges()
{
    if (m_transformChanges)
        TransformBroadphaseData::Release(m_transformChanges);
    // The null pointer makes a second call harmless.
    m_transformChanges = nullptr;
}

void SpatialDatabase::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // A world, when set, is asked before the manager set. Either way the casts below trust that
    // the manager registered under a name has the matching type. AddEntryForKind and
    // EntityPlacement test the pointers for null before using them.
    auto find = [&](const char* name) -> ComponentManagerBase* {
        if (m_world)
            return m_world->FindComponentManager(name);
        return set ? set->FindManager(fStringA(name)) : nullptr;
    };
    m_transformManager = static_cast<TransformManager*>(find("Transform"));
    m_boxManager = static_cast<SpatialBoxManager*>(find("SpatialBox"));
    m_capsuleManager = static_cast<SpatialCapsuleManager*>(find("SpatialCapsule"));
    m_convexHullManager = static_cast<SpatialConvexHullManager*>(find("SpatialConvexHull"));
    m_modelManager = static_cast<SpatialModelManager*>(find("SpatialModel"));
    m_speedTreeShapeManager = static_cast<SpatialSpeedTreeShapeComponentManager*>(find("SpatialSpeedTreeShape"));
    m_sphereManager = static_cast<SpatialSphereManager*>(find("SpatialSphere"));
    if (Messaging::Manager* messaging = GetMessagingManager())
        if (const MessageTypeInfo* type = messaging->FindType(TransformSubsetMessage::kCode))
            RegisterMessageHandler(type->typeIndex, Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                                       OnTransformSubsetMessage(batch);
                                   }),
                                   Messaging::ReceiverKind::Any);
}

bool SpatialDatabase::EntityPlacement(EntityID e, uint32_t& index, fTransform& world) const
{
    if (!m_transformManager)
        return false;
    index = m_transformManager->GetTransformIndex(e);
    // The id is first turned into a slot, because the world transform is read by slot; either step
    // can find nothing.
    const uint32_t slot = index == kNoTransform ? kNoTransform : m_transformManager->SlotOfId(index);
    if (slot == kNoTransform)
        return false;
    fTransform::FromTransformQ(m_transformManager->GetWorldTransformByIndex(slot), world);
    return true;
}

bool SpatialDatabase::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    WriteScope writing(*this);
    SpatialChangeAccumulator acc;
    bool ok = true;
    for (const auto& row : batch)
    {
        const auto& spec = *static_cast<const SpatialDatabaseSpec*>(row.spec);
        if (spec.shapeKind > 5 || !AddEntryForKind(row.entity, spec, acc, error))
        {
            // The batch stops at the first row that fails. Rows before it keep their entries.
            ok = false;
            break;
        }
    }
    // Posted after a failure too, because the entries added before the failing row already changed
    // the tree.
    SpatialVolumeChangedMessage::Post(GetMessagingManager(), acc);
    return ok;
}

bool SpatialDatabase::AddEntry(EntityID entity, uint32_t transformIndex, fCollisionShape* shape, uint16_t categoryMask,
                               SpatialChangeAccumulator& acc)
{
    // The node is taken before anything else changes, so a failure leaves maps, counters and
    // subset flags as they were. The function owns the shape from the call on and deletes it here
    // when there is no node.
    const uint32_t n = m_tree.TakeNode(SpatialTreeNode::Leaf);
    if (n == SpatialTree::NullIndex)
    {
        delete shape;
        return false;
    }
    // Marks the transform for this database; UpdateMovedEntries skips changes that lack the bit.
    if (m_transformManager)
        m_transformManager->AddSubsetFlags(transformIndex, SubsetFlag());
    const fAABB& b = shape->WorldBounds();
    acc.Add(fVector4(b.min.m), fVector4(b.max.m), categoryMask);
    SpatialLeafHandle& handle = m_entityLeaves[entity];
    SpatialTreeNode& node = m_tree.nodes[n];
    m_tree.SetBounds(n, fVector4(b.min.m), fVector4(b.max.m));
    // The node gets the address of the handle inside the map, not of a copy.
    node.handle = &handle;
    m_tree.Entry(n) = {entity, shape, 0, categoryMask};
    handle = {&m_tree, n};
    // Bounds, handle and entry are complete before the leaf is linked into the tree.
    m_tree.InsertLeaf(n);
    ++m_changeCount;
    ++m_entryCount;
    m_entityShapes.Insert(entity, shape);
    return true;
}

void SpatialDatabase::ClearSubsetFlag(EntityID e)
{
    if (!m_transformManager)
        return;
    const TransformID id = m_transformManager->GetTransformIndex(e);
    // The transform may be gone already, and then there is no flag to clear.
    if (id != kNoTransform)
        m_transformManager->ClearSubsetFlags(id, SubsetFlag());
}

void SpatialDatabase::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    WriteScope writing(*this);
    SpatialChangeAccumulator acc;
    for (EntityID e : entities)
    {
        fCollisionShape* const* shape = m_entityShapes.Find(e);
        SpatialLeafHandle* handle = m_entityLeaves.Find(e);
        // Skips entities without an entry, and also the second mention of an entity listed twice,
        // since the first one erased both map items.
        if (!shape || !handle)
            continue;
        // The old box and categories go into the message first; the box belongs to the shape
        // deleted below, and the categories are read through the leaf.
        const fAABB& b = (*shape)->WorldBounds();
        acc.Add(fVector4(b.min.m), fVector4(b.max.m), m_tree.Entry(handle->leafIndex).categoryMask);
        m_tree.RemoveLeaf(*handle);
        --m_entryCount;
        ++m_changeCount;
        ClearSubsetFlag(e);
        // The shape pointer is read through the map item, so the delete has to come before the
        // erase.
        delete *shape;
        m_entityShapes.Erase(e);
        m_entityLeaves.Erase(e);
    }
    SpatialVolumeChangedMessage::Post(GetMessagingManager(), acc);
}

void SpatialDatabase::Shutdown()
{
    WriteScope writing(*this);
    // The maps are not erased from during the walk; both are cleared after it.
    for (auto* n = m_entityShapes.Begin(); n; n = m_entityShapes.Next(n))
    {
        if (SpatialLeafHandle* handle = m_entityLeaves.Find(n->Key()))
            m_tree.RemoveLeaf(*handle);
        --m_entryCount;
        ++m_changeCount;
        ClearSubsetFlag(n->Key());
        delete n->Value();
    }
    m_entityShapes.Clear();
    m_entityLeaves.Clear();
    // Cleared last, because ClearSubsetFlag needs it in the loop. From here EntityPlacement fails,
    // so no shape can be placed at an entity until Init runs again.
    m_transformManager = nullptr;
}

void SpatialDatabase::OnTransformSubsetMessage(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        auto* message = static_cast<TransformSubsetMessage*>(m);
        // Only the first subset 5 message of the batch counts; the loop returns after it.
        if (message->subset != 5)
            continue;
        TransformBroadphaseData* data = message->data;
        // The database holds one counted reference at most. The same report again changes nothing,
        // a new one is referenced before the old one is released, and a null one just drops the
        // old.
        if (data != m_transformChanges)
        {
            if (data)
                data->AddRef();
            ReleaseChanges();
            m_transformChanges = data;
        }
        return;
    }
}

void SpatialDatabase::UpdateMovedEntries()
{
    WriteScope writing(*this);
    // After many additions and removals the nodes are renumbered in walk order; the tree and its
    // walk stay the same.
    m_tree.RelayoutIfChurned();
    if (!m_transformChanges || m_transformChanges->Count() == 0)
        return;
    SpatialChangeAccumulator acc;
    const TransformBroadphaseData& changes = *m_transformChanges;
    // The boxes are set first and the tree refitted for all of them at once, which overlaps the
    // refits' cache misses; without room for the list each leaf is refitted at once.
    m_movedLeaves.Resize(0);
    const bool batched = m_movedLeaves.Reserve(changes.Count());
    for (uint64_t i = 0; i < changes.Count(); ++i)
    {
        // The report also lists transforms that changed for other consumers of the subset.
        if (!(changes.values[i] & SubsetFlag()))
            continue;
        fCollisionShape* const* shape = m_entityShapes.Find(changes.entities[i]);
        SpatialLeafHandle* handle = m_entityLeaves.Find(changes.entities[i]);
        if (!shape || !handle)
            continue;
        fTransform entityWorld;
        fTransform::FromTransformQ(changes.transforms[i], entityWorld);
        // This must be a copy: the next statement moves the shape, and a reference could then show
        // the new box instead of the old.
        const fAABB old = (*shape)->WorldBounds();
        (*shape)->SetWorldTransform(fComposeTransforms((*shape)->RelativeTransform(), entityWorld));
        const fAABB& now = (*shape)->WorldBounds();
        acc.Add(fVector4(old.min.m), fVector4(old.max.m), m_tree.Entry(handle->leafIndex).categoryMask);
        // Both the place left and the place reached count as changed. The categories are already
        // in through the old box, so the new one adds none.
        acc.Add(fVector4(now.min.m), fVector4(now.max.m), 0);
        m_tree.SetBounds(handle->leafIndex, fVector4(now.min.m), fVector4(now.max.m));
        // Leaf indices are collected after the renumbering above, so they still name the right
        // nodes in the joint refit.
        if (batched)
            m_movedLeaves.PushBack(handle->leafIndex);
        else
            m_tree.Refit(handle->leafIndex);
        ++m_changeCount;
    }
    // Without batching the list is empty here, as the leaves were refitted in the loop.
    m_tree.RefitLeaves(m_movedLeaves.Data(), m_movedLeaves.Count());
    SpatialVolumeChangedMessage::Post(GetMessagingManager(), acc);
}

void SpatialDatabase::SetPathCategoryBits(EntityID entity, uint16_t bits)
{
    SpatialLeafHandle* handle = m_entityLeaves.Find(entity);
    if (!handle)
        return;
    SpatialEntry& leaf = m_tree.Entry(handle->leafIndex);
    if ((leaf.categoryMask & 0x301) == bits)
        return;
    // 0xFCFE is the complement of 0x301. A mask of 0x0105 given bits 0x0200 keeps 0x0004 and
    // becomes 0x0204. The caller must pass path bits only, since others would be merged in as
    // well.
    leaf.categoryMask = uint16_t(bits | (leaf.categoryMask & 0xFCFE));
    SpatialChangeAccumulator acc;
    // All three path bits are reported, whichever changed, so a bit that was just taken away is
    // announced too.
    acc.Add(m_tree.BoundsMin(handle->leafIndex), m_tree.BoundsMax(handle->leafIndex), 0x301);
    SpatialVolumeChangedMessage::Post(GetMessagingManager(), acc);
}

void SpatialDatabase::Query(SpatialQuery& query) const
{
    // The overlap is only logged; the query still runs.
    if (m_writers.load(std::memory_order_acquire) != 0)
        fLogError(g_logSpatial, "Spatial", "A spatial query overlaps a change of the database");
    RunSpatialQuery(m_tree, m_entityShapes, query);
}

void SpatialDatabase::QueryConvexPoints(const fVector3* points, uint64_t count, uint16_t categoryMask,
                                        SpatialEntryVisitor visit, void* context, EntityID skipped) const
{
    if (m_writers.load(std::memory_order_acquire) != 0)
        fLogError(g_logSpatial, "Spatial", "A spatial query overlaps a change of the database");
    RunSpatialConvexPointsQuery(m_tree, points, count, categoryMask, visit, context, skipped);
}

void SpatialDatabase::QueryConvexPointSets(const SpatialPointSet* sets, uint64_t count, uint16_t categoryMask,
                                           SpatialBatchEntryVisitor visit, void* context) const
{
    // One check covers all the sets, which also share one category mask.
    if (m_writers.load(std::memory_order_acquire) != 0)
        fLogError(g_logSpatial, "Spatial", "A spatial query overlaps a change of the database");
    RunSpatialConvexPointsQueries(m_tree, sets, count, categoryMask, visit, context);
}
