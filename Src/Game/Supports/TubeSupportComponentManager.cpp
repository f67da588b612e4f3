// The TubeSupport manager: the component's batches, the support-set requirement, the message
// hand-over and the frame task around the tube-support system.
#include "Src/Game/Supports/TubeSupportComponentManager.h"

#include "Src/Game/Supports/SupportSetComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"

namespace Game::Supports
{
namespace
{
// Carries tube supports between the entity world and a TubeSupportSystem that does the actual
// building. Component adds and removes go straight to the system and are followed by a rebuild of
// the dirty supports. Transform and volume messages are instead parked under m_messageLock until
// Update drains them, rebuilds and asks for another transform subset. The system reaches the world
// through a services object, either supplied from outside or created in Init, and must be dropped
// before those services go. The subset bit below is taken once during static initialisation and
// marks the transforms whose moves matter here.
const uint64_t g_tubeSupportSubsetBit = TransformManager::TakeSubsetFlagBit();

class WorldTubeSupportServices final : public TubeSupportServices
{
public:
    // Both managers are looked up once, by name, and either may come back null; the queries below
    // then answer as if nothing were there. The casts are unchecked, so each name must belong to a
    // manager of the type it is cast to.
    explicit WorldTubeSupportServices(World& world) : m_world(world)
    {
        m_terrain = static_cast<const Terrain::VoxelTerrainComponentManager*>(world.FindComponentManager("VoxelTerrain"));
        m_spatial = static_cast<const SpatialDatabase*>(world.FindComponentManager("SpatialDatabase"));
    }
    float RayCastTerrain(const fVector3& origin, const fVector3& direction, float length) const override
    {
        Terrain::VoxelTerrainRayHit hit{};
        // A missing terrain and a ray that hits nothing both become -1, the solver's value for no
        // hit, so a caller has to test the sign before using the distance.
        if (!m_terrain || !m_terrain->RayCastAll(origin, direction, length, hit))
            return -1.0f;
        return hit.distance;
    }
    bool CapsuleHitsShapes(const fVector3& from, const fVector3& to, float radius, uint32_t mask) const override
    {
        // Without a spatial database nothing can block, so a column or brace is treated as clear.
        if (!m_spatial)
            return false;
        // The query takes a 16-bit mask, so category bits above bit 15 would be lost here.
        // kSupportBlockingShapes (0x221) fits.
        SpatialCapsuleQuery query(uint16_t(mask), fVector4(from.X(), from.Y(), from.Z(), 0.0f),
                                  fVector4(to.X(), to.Y(), to.Z(), 0.0f), radius);
        m_spatial->Query(query);
        return query.hits.Count() != 0;
    }
    EntityID QueueCreateEntity(const char* prefab) override
    {
        Prefabs::PrefabManager* prefabs = m_world.GetPrefabManager();
        if (!prefabs || !prefab)
            return kNoEntity;
        Prefabs::EntityCreateParams p;
        p.prefabName = fStringA(prefab);
        return prefabs->QueueCreateEntity(p);
    }
    bool WorldTransform(EntityID entity, fTransformQ& out) override
    {
        TransformManager* transforms = m_world.GetTransformManager();
        // On false, out is left untouched, so callers must not read it.
        if (!transforms || transforms->GetTransformIndex(entity) == kNoTransform)
            return false;
        out = transforms->GetWorldTransform(entity);
        return true;
    }
    void AddSubsetFlags(EntityID entity, uint64_t bits) override
    {
        // An entity without a transform is skipped silently, here and in the clear below, so a
        // support can be unwatched after its transform has gone.
        if (TransformManager* transforms = m_world.GetTransformManager())
        {
            const TransformID id = transforms->GetTransformIndex(entity);
            if (id != kNoTransform)
                transforms->AddSubsetFlags(id, bits);
        }
    }
    void ClearSubsetFlags(EntityID entity, uint64_t bits) override
    {
        if (TransformManager* transforms = m_world.GetTransformManager())
        {
            const TransformID id = transforms->GetTransformIndex(entity);
            if (id != kNoTransform)
                transforms->ClearSubsetFlags(id, bits);
        }
    }
    void MarkTransformDirty(EntityID entity) override
    {
        if (TransformManager* transforms = m_world.GetTransformManager())
        {
            // MarkDirty is given the slot from FindSlot, whereas the flag calls above use the
            // TransformID from GetTransformIndex; the two lookups are not interchangeable.
            const uint32_t slot = transforms->FindSlot(entity);
            if (slot != kNoTransform)
                transforms->MarkDirty(slot);
        }
    }
    void RequestTransformSubset() override
    {
        if (TransformManager* transforms = m_world.GetTransformManager())
            transforms->RequestSubset(TubeSupportComponentManager::kTransformSubset);
    }

private:
    World& m_world;
    const Terrain::VoxelTerrainComponentManager* m_terrain = nullptr;
    const SpatialDatabase* m_spatial = nullptr;
};
} // namespace

// The result keeps a reference to the world and raw pointers to two of its managers, so it must
// not outlive them.
std::unique_ptr<TubeSupportServices> MakeWorldTubeSupportServices(World& world)
{
    return std::make_unique<WorldTubeSupportServices>(world);
}

uint64_t TubeSupportComponentManager::SubsetBit()
{
    return g_tubeSupportSubsetBit;
}

TubeSupportComponentManager::TubeSupportComponentManager() : ComponentManagerBase(fStringA(kName)) {}

TubeSupportComponentManager::~TubeSupportComponentManager()
{
    // The system holds references to the services and to this manager, so it goes first, while
    // both still exist. A subset that was handed over but not applied still carries one reference,
    // which is given back below.
    m_system.reset();
    if (m_pendingSubset)
        TransformBroadphaseData::Release(m_pendingSubset);
}

void TubeSupportComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    const uint32_t transform = registries->features.FindOrRegister(fStringA("transform"));
    const uint32_t supportSet = registries->features.FindOrRegister(fStringA("supportset"));
    AddRequiredFeature(transform, false);
    AddRequiredFeatureOnAnotherEntity(supportSet, false);
    // The same feature id is kept as a mask, because
    // AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent pairs it with the concrete set entity
    // for each request.
    m_setRequirement = FeatureMask();
    m_setRequirement.Set(supportSet);
}

// The services stay owned by the caller and must live until Shutdown or a later replacement. Any
// existing system is discarded along with the supports it tracks, so call this before adding any.
void TubeSupportComponentManager::SetServices(TubeSupportServices* services, SupportSetComponentManager* sets)
{
    m_services = services;
    m_sets = sets;
    MakeSystem();
    RegisterHandlers();
}

void TubeSupportComponentManager::MakeSystem()
{
    // The old system is destroyed before a new one is built. With no services there is none at
    // all, and every add then fails with the could-not-load message.
    m_system.reset();
    // TubeSupportWorld is a private base, so the conversion has to happen inside this member;
    // make_unique could not perform it.
    TubeSupportWorld& world = *this;
    if (m_services)
        m_system = std::make_unique<TubeSupportSystem>(*m_services, world);
}

void TubeSupportComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    if (!world)
        return;
    // Only what SetServices left empty is filled in, so injected services and set manager win over
    // the world's own.
    if (!m_sets)
        m_sets = static_cast<SupportSetComponentManager*>(world->FindComponentManager(SupportSetComponentManager::kName));
    if (!m_services)
    {
        m_ownServices = MakeWorldTubeSupportServices(*world);
        m_services = m_ownServices.get();
    }
    MakeSystem();
    RegisterHandlers();
}

void TubeSupportComponentManager::RegisterHandlers()
{
    Messaging::Manager* messaging = GetMessagingManager();
    if (!messaging)
        return;
    // A message type the messaging manager does not know is skipped, and the other handler is
    // still registered.
    if (const MessageTypeInfo* subsets = messaging->FindType(TransformSubsetMessage::kCode))
        RegisterMessageHandler(subsets->typeIndex, Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                                   // The first subset-5 report of the batch.
                                   for (Messaging::Message* m : batch)
                                   {
                                       auto* message = static_cast<TransformSubsetMessage*>(m);
                                       if (message->subset == kTransformSubset && message->data)
                                       {
                                           OnTransformSubset(message->data);
                                           return;
                                       }
                                   }
                               }),
                               Messaging::ReceiverKind::Any);
    if (const MessageTypeInfo* volumes = messaging->FindType(SpatialVolumeChangedMessage::kCode))
        RegisterMessageHandler(volumes->typeIndex, Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
                                   for (Messaging::Message* m : batch)
                                   {
                                       const auto* message = static_cast<const SpatialVolumeChangedMessage*>(m);
                                       // Only x, y and z are taken from the message; the fourth
                                       // lane is set to zero.
                                       const BoundsTreeBox box{
                                           {message->boundsMin.X(), message->boundsMin.Y(), message->boundsMin.Z(), 0.0f},
                                           {message->boundsMax.X(), message->boundsMax.Y(), message->boundsMax.Z(), 0.0f}};
                                       OnSpatialVolumeChanged(message->kind, message->categories, box);
                                   }
                               }),
                               Messaging::ReceiverKind::Any);
}

void TubeSupportComponentManager::Shutdown()
{
    // The system shuts down while m_services is still set, because its calls back into
    // WatchTransform need the services to clear flags. Pending messages are then drained so that
    // the held subset reference is released, and the services go last.
    if (m_system)
        m_system->Shutdown();
    m_system.reset();
    TransformBroadphaseData* subset = nullptr;
    std::vector<ChangedVolume> volumes;
    TakeMessages(subset, volumes);
    if (subset)
        TransformBroadphaseData::Release(subset);
    m_services = nullptr;
    m_ownServices.reset();
    m_sets = nullptr;
}

void TubeSupportComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    if (!m_system)
        return;
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const TubeSupportSpec*>(request.spec);
        // A missing spec or type name is looked up as the empty name, the same fallback
        // AddTubeSupport uses, so both steps refer to the same set entry.
        SupportSetCacheEntry* entry = m_system->FindOrCreateSupportSetEntry(spec && spec->supportType ? spec->supportType : "");
        // No requirement on a set entity that could not be queued: the add goes ahead and fails
        // with the set's name rather than waiting for ever.
        if (entry && entry->entity != kNoEntity && request.requirements)
            request.requirements->PushBack({entry->entity, m_setRequirement});
    }
}

bool TubeSupportComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    bool ok = true;
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const TubeSupportSpec*>(request.spec);
        const fVector3 curvature = spec ? fVector3(spec->curvature[0], spec->curvature[1], spec->curvature[2], 0.0f)
                                        : fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        // The batch stops at the first failure. With three requests where the second fails, the
        // first stays added, the third is never tried, and the call returns false.
        if (!AddTubeSupport(request.entity, spec ? spec->supportType : nullptr, curvature, error))
        {
            ok = false;
            break;
        }
    }
    // Runs after a failure too, so supports added before it are still built.
    RebuildDirty();
    return ok;
}

void TubeSupportComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // Its change flag cleared (the record's release stops watching it), the entity's transform is
    // marked changed.
    for (EntityID entity : entities)
    {
        RemoveTubeSupport(entity);
        if (m_services)
            m_services->MarkTransformDirty(entity);
    }
    RebuildDirty();
}

bool TubeSupportComponentManager::AddTubeSupport(EntityID entity, const char* setName, const fVector3& curvature,
                                                 fStringA* error)
{
    const char* name = setName ? setName : "";
    if (!m_system)
    {
        // The error pointer is optional; the return value alone reports failure.
        if (error)
            *error = String::Format("Could not load support set '%s'", name);
        return false;
    }
    std::string text;
    if (m_system->AddTubeSupport(entity, name, curvature, text))
        return true;
    if (error)
        *error = fStringA(text.c_str());
    return false;
}

void TubeSupportComponentManager::RemoveTubeSupport(EntityID entity)
{
    if (m_system)
        m_system->RemoveTubeSupport(entity);
}

EntityID TubeSupportComponentManager::CreateSupportSetEntity(const char* name)
{
    return m_services ? m_services->QueueCreateEntity(name) : kNoEntity;
}

const RuntimeSupportSet* TubeSupportComponentManager::FindSupportSet(EntityID entity)
{
    return m_sets && entity != kNoEntity ? m_sets->FindSupportSet(entity) : nullptr;
}

bool TubeSupportComponentManager::WorldTransform(EntityID entity, fTransformQ& out)
{
    return m_services && m_services->WorldTransform(entity, out);
}

void TubeSupportComponentManager::WatchTransform(EntityID entity, bool watch)
{
    if (!m_services)
        return;
    // This bit is what OnTransformsChanged filters on, so an entity whose bit is cleared no longer
    // reports its moves to the system.
    if (watch)
        m_services->AddSubsetFlags(entity, g_tubeSupportSubsetBit);
    else
        m_services->ClearSubsetFlags(entity, g_tubeSupportSubsetBit);
}

void TubeSupportComponentManager::OnTransformSubset(TransformBroadphaseData* data)
{
    if (!data)
        return;
    // The reference is taken before the pointer is published, since the frame task may pick it up
    // and release it as soon as the lock is free.
    data->AddRef();
    TransformBroadphaseData* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_messageLock);
        old = m_pendingSubset;
        m_pendingSubset = data;
    }
    // Only the latest subset is kept. The replaced one is released outside the lock, so other
    // handlers do not wait on its destruction.
    if (old)
        TransformBroadphaseData::Release(old);
}

void TubeSupportComponentManager::OnSpatialVolumeChanged(int32_t kind, uint32_t categories, const BoundsTreeBox& box)
{
    // Terrain changes pass whatever their categories, while shape changes need a bit in common
    // with 0x221. A shape change with categories 0x20 is queued; one with 0x2 is dropped before
    // the lock is taken.
    if (kind != int32_t(TubeSupportSystem::kVolumeTerrain) &&
        !(kind == int32_t(TubeSupportSystem::kVolumeShapes) && (categories & kSupportBlockingShapes) != 0))
        return;
    std::lock_guard<std::mutex> lock(m_messageLock);
    m_pendingVolumes.push_back({kind, categories, box});
}

// Ownership of the subset's reference moves to the caller, who must release it. The volumes are
// swapped rather than copied, so pass an empty vector or its contents become pending messages.
void TubeSupportComponentManager::TakeMessages(TransformBroadphaseData*& subset, std::vector<ChangedVolume>& volumes)
{
    std::lock_guard<std::mutex> lock(m_messageLock);
    subset = m_pendingSubset;
    m_pendingSubset = nullptr;
    volumes.swap(m_pendingVolumes);
}

void TubeSupportComponentManager::OnTransformsChanged()
{
    TransformBroadphaseData* subset = nullptr;
    std::vector<ChangedVolume> volumes;
    // Messages are taken even when there is no system, so they are discarded instead of piling up.
    TakeMessages(subset, volumes);
    if (m_system)
    {
        // Volume changes are applied before moves, and both only reach the system here; the
        // rebuild is a separate step.
        for (const ChangedVolume& v : volumes)
            m_system->OnSpatialVolumeChanged(uint32_t(v.kind), v.categories, v.box);
        if (subset)
        {
            std::vector<std::pair<EntityID, fTransformQ>> moved;
            // Entities, values and transforms are parallel arrays sharing one index. Entries
            // without the tube-support bit belong to other users of the subset and are skipped.
            for (uint64_t i = 0; i < subset->Count(); ++i)
                if (subset->values[i] & g_tubeSupportSubsetBit)
                    moved.emplace_back(subset->entities[i], subset->transforms[i]);
            m_system->OnTransformsChanged(moved);
        }
    }
    // Released only now, because the loop above reads the subset's arrays; moved holds its own
    // copies.
    if (subset)
        TransformBroadphaseData::Release(subset);
}

void TubeSupportComponentManager::RebuildDirty()
{
    if (m_system)
        m_system->RebuildDirty();
}

void TubeSupportComponentManager::Update()
{
    // The order matters: changes mark supports, the rebuild then handles them in the same frame,
    // and the request comes last so that the next walk has been asked for by the following Update.
    OnTransformsChanged();
    RebuildDirty();
    if (m_services)
        m_services->RequestTransformSubset();
}
} // namespace Game::Supports
