// The Particle component and its render rows. Invariant: an entity is in m_handles only after a
// successful add, so a removal touches the table only for rows this manager added.
#include "render/particles/component/ParticleComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleResourceType.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/particles/SceneGraphParticleSystem.h"

#include <cstring>
#include <new>

// One counter per kind modulo 16, shared by all managers, so kinds 1 and 17 add to the same one.
std::atomic<uint64_t> ParticleComponentManager::s_posted[16];

ParticleComponentManager::ParticleComponentManager(Resource::AssetPackageWorld* world)
    : ComponentManagerBase(fStringA("Particle")), m_world(world)
{
}

ParticleComponentManager::~ParticleComponentManager() = default;

void ParticleComponentManager::Configure()
{
    if (ComponentRegistries* r = GetRegistries())
    {
        AddRequiredFeature(r->features.FindOrRegister(fStringA("transform")), false);
        AddProvidedFeature(r->features.FindOrRegister(fStringA("particle")), false, 0);
        // Waited for only where the entity has them: the bounding volume must be there when the
        // row binds its visibility to it, and the symbol source when a trigger reads it.
        static const char* const kOptional[] = {"boundingvolume", "symbolsource"};
        Entity::SpecDefFeatures features;
        features.names[Entity::SpecDefFeatures::RequiredOptional] = kOptional;
        // The count must match the length of kOptional, as the array is handed over as a bare
        // pointer.
        features.counts[Entity::SpecDefFeatures::RequiredOptional] = 2;
        ApplySpecFeatures(features);
    }
}

void ParticleComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!set)
        return;
    // Each pointer is looked up only while it is null, so managers given through Bind before Init
    // are kept. A manager of another type leaves the pointer null, and the code that uses it
    // checks for that.
    if (!m_transforms)
        m_transforms = dynamic_cast<TransformManager*>(set->FindManager(fStringA("Transform")));
    if (!m_packages)
        m_packages = dynamic_cast<Resource::AssetPackageProvider*>(set->FindManager(fStringA("AssetPackageProvider")));
    if (!m_bounds)
        m_bounds = dynamic_cast<BoundingVolumeComponentManager*>(set->FindManager(fStringA("BoundingVolume")));
}

void ParticleComponentManager::Bind(TransformManager* transforms, Resource::AssetPackageProvider* packages,
                                    BoundingVolumeComponentManager* bounds)
{
    m_transforms = transforms;
    m_packages = packages;
    m_bounds = bounds;
}

void ParticleComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend, Messaging::Manager* messaging)
{
    // The first complete call wins: once m_table is set, further calls change nothing, so the rows
    // are registered once.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    m_backend = backend;
    m_messaging = messaging;
    // The rows copy the fallback pointer here, so SetFallbackContext has to come before
    // AttachRender for the render side to see it; ContextFor reads the member anew on each call.
    m_rows = new ParticleRenderRows(backend, m_fallbackContext ? m_fallbackContext
                                             : m_world           ? static_cast<ResourceProvider*>(m_world->GetResourceContext())
                                                                 : nullptr);
    m_kind = backend->RegisterHandler(m_rows, "Particle");
}

// Picks the package's own context, then the fallback, then the world's. The result may be null,
// which Resolve treats as not found. ApplyAdditions prefers the package's context in the same way.
ResourceProvider* ParticleComponentManager::ContextFor(Resource::AssetPackage* package) const
{
    if (package && package->Context())
        return static_cast<ResourceProvider*>(package->Context());
    if (m_fallbackContext)
        return m_fallbackContext;
    return m_world ? static_cast<ResourceProvider*>(m_world->GetResourceContext()) : nullptr;
}

ParticleEffectDef* ParticleRenderRows::Resolve(const char* name, ResourceProvider* context)
{
    ParticleResourceType* type = ParticleResourceType::Get();
    if (!name || !*name || !type || !context)
        return nullptr;
    const ResourceReference reference(type->MakeSymbolKey(name), context);
    auto* effect = static_cast<ParticleEffectDef*>(reference.Data());
    // An effect that is there but has no contents counts as not found.
    return effect && effect->contents ? effect : nullptr;
}

bool ParticleComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // Rows added before a failure stay added and are in m_handles, so RemoveComponentFromEntities
    // can still take them out.
    for (const auto& row : batch)
        if (!AddComponent(row.entity, static_cast<const ParticleSpec*>(row.spec)->effectName, error))
            return false;
    return true;
}

bool ParticleComponentManager::AddComponent(EntityID entity, const char* effectName, fStringA* error)
{
    const char* name = effectName ? effectName : "";
    Resource::AssetPackage* package = m_packages ? m_packages->FindForEntity(entity) : nullptr;
    // This reference keeps the package for the length of the call; the payload takes its own
    // further down, and both return paths below give this one back.
    if (package)
        package->AddRef();
    // The check comes before any table work, so a bad name leaves neither a row nor an entry in
    // m_handles. Only the yes or no is used: the render side resolves the name again when the
    // record is applied.
    if (!ParticleRenderRows::Resolve(name, ContextFor(package)))
    {
        if (error)
            error->Append(String::Format("Failed to find particle effect '%s' for entity %llu.", name,
                                         static_cast<unsigned long long>(entity)));
        if (package)
            package->Release();
        return false;
    }
    // Without a table the component is only recorded, with 0xFFFFFFFF as its handle: HasComponent
    // is then true, but CreateParameterUpdate returns null.
    if (m_table)
    {
        TransformManager* transforms = m_table->Transforms() ? m_table->Transforms() : m_transforms;
        const TransformID t = transforms ? transforms->GetTransformIndex(entity) : kNoTransform;
        const RenderComponentTable::AddResult added = m_table->AddEntity(entity, uint32_t(t));
        ComponentChangeList& list = m_table->PendingChangeList();
        // The record stores an offset into the payload buffer, not a pointer; ApplyAdditions and
        // AfterAdditions add it to the buffer's start.
        const uint64_t offset = list.Payload().AllocAligned(sizeof(ParticleAddPayload), alignof(ParticleAddPayload));
        // This second reference belongs to the payload. AfterAdditions gives it back, so the
        // package is still held when ApplyAdditions resolves the effect through it.
        if (package)
            package->AddRef();
        ::new (list.Payload().Data() + offset) ParticleAddPayload{SymbolHandle(name), {}, package};
        list.AddRecord(added.handle, m_kind, offset, added.isNew);
        m_handles[entity] = added.handle;
        // The render side culls the effect by a sphere of 5 m round the entity.
        const uint32_t volume = m_bounds ? m_bounds->FindHandle(entity) : 0xFFFFFFFFu;
        // Without a bounding volume the row gets no visibility binding and no sphere from here.
        if (volume != 0xFFFFFFFFu)
        {
            if (VisibilityBindingMessage* m = VisibilityBindingMessage::Create(m_messaging, added.handle, volume))
                m_messaging->Post(m);
            const float centre[3] = {0.0f, 0.0f, 0.0f};
            m_bounds->SetSphere(entity, centre, 5.0f);
        }
    }
    else
        m_handles[entity] = 0xFFFFFFFFu;
    if (package)
        package->Release();
    return true;
}

void ParticleComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        auto found = m_handles.find(e);
        if (found == m_handles.end())
            continue;
        // The entry goes whether or not a row is found, so a second removal of the same entity is
        // skipped above.
        m_handles.erase(found);
        // An entity whose row is already gone (its batch failed before the row was made, or the
        // table let it go) has no handle to give back.
        const RenderTransformID h = m_table ? m_table->FindHandle(e) : kNoRenderTransform;
        if (h != kNoRenderTransform)
            m_table->RemoveEntity(m_kind, h);
    }
}

ParticleParameterUpdate* ParticleComponentManager::CreateParameterUpdate(EntityID entity, uint32_t kind)
{
    auto found = m_handles.find(entity);
    if (found == m_handles.end() || found->second == 0xFFFFFFFFu || !m_messaging)
        return nullptr;
    ParticleParameterUpdate* m = m_messaging->Create<ParticleParameterUpdate>();
    if (!m)
        return nullptr;
    m->handle = found->second;
    m->kind = kind;
    return m;
}

bool ParticleComponentManager::PostParameterUpdate(EntityID entity, uint32_t kind, const void* payload, uint32_t bytes)
{
    ParticleParameterUpdate* m = CreateParameterUpdate(entity, kind);
    if (!m)
        return false;
    // At most the size of the message's payload is copied and longer data is cut off there. With
    // no payload the message's bytes stay as Create left them.
    if (payload && bytes)
        std::memcpy(m->payload, payload, bytes < sizeof m->payload ? bytes : sizeof m->payload);
    m_messaging->Post(m);
    // Counted only once a message was posted, so refused updates do not show.
    s_posted[kind & 15].fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t ParticleComponentManager::PostedUpdates(uint32_t kind) { return s_posted[kind & 15].load(std::memory_order_relaxed); }

uint64_t ParticleComponentManager::PostedUpdates()
{
    uint64_t n = 0;
    // The counters are read one after another while other threads may add to them, so the sum is
    // not a snapshot of one moment.
    for (const auto& c : s_posted)
        n += c.load(std::memory_order_relaxed);
    return n;
}

void ParticleRenderRows::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    auto* side = m_backend ? static_cast<SceneGraphParticleSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kParticles)) : nullptr;
    // The payload's references are left alone here; AfterAdditions gives them back without asking
    // for the particle side.
    if (!side)
        return;
    for (uint64_t i = 0; i < count; ++i)
    {
        const auto* p = reinterpret_cast<const ParticleAddPayload*>(payload.Data() + offsets[i]);
        ResourceContext* context = p->package ? p->package->Context() : nullptr;
        ResourceProvider* provider = context ? static_cast<ResourceProvider*>(context) : m_fallback;
        ParticleEffectDef* effect = Resolve(p->name.GetText(), provider);
        // A name that does not resolve here is skipped without an error. context is passed on as
        // it is, so it is null when the fallback supplied the effect.
        if (effect)
            side->AddParticles(&handles[i], &effect, context, 1);
    }
}

void ParticleRenderRows::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    auto* side = m_backend ? static_cast<SceneGraphParticleSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kParticles)) : nullptr;
    if (side)
        side->RemoveParticles(handles, count);
}

void ParticleRenderRows::AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        auto* p = reinterpret_cast<ParticleAddPayload*>(const_cast<uint8_t*>(payload.Data()) + offsets[i]);
        if (p->package)
            p->package->Release();
        // A null package and a fresh empty name leave the payload valid but holding nothing, so a
        // second pass over it would not release the package again.
        p->package = nullptr;
        p->name.~SymbolHandle();
        ::new (&p->name) SymbolHandle();
    }
}
