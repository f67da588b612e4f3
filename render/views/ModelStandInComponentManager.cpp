// The "Model" stand-in. A payload carries the row's symbol id; the row holds the symbol for as
// long as the component lives, so the id resolves when the apply step reads it.
#include "render/views/ModelStandInComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/SceneModelSlot.h"

#include <new>

// Keeps one row per entity with a model and mirrors it into the bounding volumes and the render
// component table. AddModel stores the row, gives the entity a volume from the model's sphere and,
// once AttachRender has run, queues a record for the render side; AttachRender queues the rows
// that came earlier. RemoveModel takes the entity out of both places and then drops the row.
// ModelRenderHandler later passes the queued records to the backend's model subsystem.
ModelStandInComponentManager::ModelStandInComponentManager(Resource::AssetPackageWorld* world)
    : ComponentManagerBase(fStringA("Model")), m_world(world)
{
}

ModelStandInComponentManager::~ModelStandInComponentManager() = default;

void ModelStandInComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // Volumes given earlier through BindVolumes are kept. If the set has no manager of that type
    // the pointer stays null and models bind no volume.
    if (set && !m_volumes)
        m_volumes = dynamic_cast<BoundingVolumeComponentManager*>(set->FindManager(fStringA("BoundingVolume")));
}

void ModelStandInComponentManager::Shutdown()
{
    // The rows go without RemoveModel, so neither the table nor the volumes receive removals from
    // here.
    m_rows.clear();
    m_table = nullptr;
    m_backend = nullptr;
    m_volumes = nullptr;
    m_world = nullptr;
}

void ModelStandInComponentManager::SetModelSource(ModelBoundsSource* bounds, ResourceProvider* context)
{
    m_bounds = bounds;
    m_context = context;
}

ModelBoundsSource* ModelStandInComponentManager::Bounds() const
{
    // An explicit source wins. Before AttachRender there is no backend to ask, so the result is
    // then null and AddModel binds no volume.
    if (m_bounds || !m_backend)
        return m_bounds;
    auto* models = dynamic_cast<SceneModelSubSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kModels));
    return models ? models->ModelBounds() : nullptr;
}

ResourceProvider* ModelStandInComponentManager::ModelContext() const
{
    if (m_context || !m_world)
        return m_context;
    return m_world->GetResourceContext();
}

bool ModelStandInComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
        AddModel(r.entity, *static_cast<const ModelSpec*>(r.spec));
    return true;
}

void ModelStandInComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveModel(e);
}

void ModelStandInComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    // Only the first complete attachment counts; a repeated call would otherwise queue the
    // existing rows twice.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    m_backend = backend;
    // The kind must be known before the loop, because JoinRenderSide writes it into each record.
    m_kind = backend->RegisterHandler(new ModelRenderHandler(backend), "Model");
    for (const auto& [entity, row] : m_rows)
        JoinRenderSide(entity, row);
}

void ModelStandInComponentManager::AddModel(EntityID entity, const ModelSpec& spec)
{
    // The first specification wins: a second add for the same entity changes nothing, and new
    // values need a RemoveModel first.
    if (m_rows.count(entity))
        return;
    Row& row = m_rows[entity];
    // A null or empty name still makes a row that joins the render side.
    if (spec.modelName && spec.modelName[0])
        row.name = SymbolHandle(spec.modelName);
    row.uniqueMaterials = spec.uniqueMaterials;
    row.scale = spec.scale;
    // Stored in the row, so a model that joins later through AttachRender still uses the context
    // from the time it was added.
    row.context = ModelContext();
    // Only a model that resolves has a sphere to bind. One that does not binds nothing, so a
    // volume the entity's own component adds after this one keeps the sphere it was given.
    float centre[3] = {0, 0, 0}, radius = 0.0f;
    ModelBoundsSource* bounds = Bounds();
    if (m_volumes && bounds && !row.name.IsNull() && bounds->FindModelSphere(row.name.Id(), row.context, centre, &radius))
    {
        // The centre is an offset from the model's origin and has to scale with the radius. At
        // scale 2, centre (0, 1, 0) with radius 3 becomes (0, 2, 0) with radius 6.
        for (float& c : centre)
            c *= spec.scale;
        radius *= spec.scale;
        // A volume that already exists only gets the new sphere. ownsVolume stays false for it, so
        // RemoveModel leaves it to whoever added it.
        if (!m_volumes->HasVolume(entity))
        {
            m_volumes->AddEntity(entity, centre, radius);
            row.ownsVolume = true;
        }
        else
            m_volumes->SetSphere(entity, centre, radius);
    }
    // This comes after the volume step, because JoinRenderSide looks up the entity's volume handle
    // to post the binding.
    if (m_table)
        JoinRenderSide(entity, row);
}

void ModelStandInComponentManager::JoinRenderSide(EntityID entity, const Row& row)
{
    TransformManager* transforms = m_table->Transforms();
    // Without a transform manager the entity still enters the table, with kNoTransform as its
    // index.
    const TransformID t = transforms ? transforms->GetTransformIndex(entity) : kNoTransform;
    const RenderComponentTable::AddResult added = m_table->AddEntity(entity, uint32_t(t));
    ComponentChangeList& list = m_table->PendingChangeList();
    // The record stores an offset into the payload buffer, and ApplyAdditions adds it to the
    // buffer's start. The allocation is aligned because the payload is read back there as a
    // ModelAddPayload.
    const uint64_t offset = list.Payload().AllocAligned(sizeof(ModelAddPayload), alignof(ModelAddPayload));
    ::new (list.Payload().Data() + offset) ModelAddPayload{row.name.Id(), row.context, row.uniqueMaterials, row.scale};
    list.AddRecord(added.handle, m_kind, offset, added.isNew);
    // The render object follows its entity's volume: culling of the render subset hides and shows
    // it. The binding is delivered in the apply step after this record, so the object exists then.
    const uint32_t group = m_volumes ? m_volumes->FindHandle(entity) : BoundingVolumeComponentManager::kNoHandle;
    Messaging::Manager* messaging = m_table->Messaging();
    if (group != BoundingVolumeComponentManager::kNoHandle && messaging)
        if (VisibilityBindingMessage* bind = VisibilityBindingMessage::Create(messaging, added.handle, group))
            messaging->Post(bind);
}

void ModelStandInComponentManager::RemoveModel(EntityID entity)
{
    auto found = m_rows.find(entity);
    if (found == m_rows.end())
        return;
    if (m_table)
    {
        const RenderTransformID h = m_table->FindHandle(entity);
        // An entity that the table does not know has nothing to remove there, but its volume and
        // row still go.
        if (h != kNoRenderTransform)
            m_table->RemoveEntity(m_kind, h);
    }
    if (found->second.ownsVolume && m_volumes)
        m_volumes->RemoveEntity(entity);
    // Erased last, since `found` is still read for ownsVolume above.
    m_rows.erase(found);
}

void ModelRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload,
                                        uint64_t count)
{
    auto* models = dynamic_cast<SceneModelSubSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kModels));
    if (!models)
        return;
    // handles[i] belongs to offsets[i]. The payloads are reached by separate offsets and need not
    // form one array, so each model is added by its own call.
    for (uint64_t i = 0; i < count; ++i)
        models->AddModels(&handles[i], reinterpret_cast<const ModelAddPayload*>(payload.Data() + offsets[i]), 1);
}

void ModelRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    auto* models = dynamic_cast<SceneModelSubSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kModels));
    // Removal needs only the handles, which are already one array, so a single call covers them;
    // an empty batch makes no call.
    if (models && count)
        models->RemoveModels(handles, uint32_t(count));
}
