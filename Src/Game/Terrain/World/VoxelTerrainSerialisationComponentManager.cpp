// The terrain save client: entries in ascending entity order, each re-created from its prefab on load.
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSaveStreams.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

#include <cstring>
#include <vector>

namespace Game::Terrain
{
namespace
{
// Marks terrain entities by prefab name, writes each marked one into a world save and brings it
// back on load. Loading has two steps: Stage reads every entry and its grid into m_staged without
// touching the world, then Load maps the saved ids, removes terrains that are being replaced,
// hands over the grids and queues the prefab creations. m_prefabNames links the parts, since
// component adds fill it, Save walks it and Load compares it with the staged entries. Every
// service may be null, and the steps that need a missing one are left out or write default values.
const char kClientName[] = "VoxelTerrain";
}

VoxelTerrainSerialisationComponentManager::VoxelTerrainSerialisationComponentManager()
    : ComponentManagerBase(fStringA("VoxelTerrainSerialisation"))
{
}

VoxelTerrainSerialisationComponentManager::~VoxelTerrainSerialisationComponentManager()
{
    // The serialisation holds a plain pointer to this client, so it has to be unregistered before
    // the members go.
    Shutdown();
}

void VoxelTerrainSerialisationComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    Services s;
    if (world)
    {
        s.serialisation = world->GetSerialisation();
        s.entities = world->GetEntityManager();
        s.prefabs = world->GetPrefabManager();
        s.names = world->GetEntityNames();
    }
    if (set)
    {
        s.transforms = static_cast<TransformManager*>(FindComponentManager_Transform(*set));
        const int32_t terrainId = set->Registries() ? FindComponentId_VoxelTerrain(*set) : -1;
        // A negative id leaves the terrain manager null. Save then writes every entry without a
        // grid, and a load reads grids through only to drop them.
        ComponentManagerBase* terrain = terrainId < 0 ? nullptr : set->Manager(uint32_t(terrainId));
        // Ours only when the game supplied it (else the name holds a stand-in).
        if (terrain && terrain->GetSpecSize() == VoxelTerrainComponentManager::kSpecSize)
            s.terrains = static_cast<VoxelTerrainComponentManager*>(terrain);
    }
    m_services = s;
    if (s.serialisation)
    {
        s.serialisation->RegisterClient(kClientName, kVersion, this);
        // Set only where Init registers, so Shutdown never unregisters a client that was
        // registered by other means, as DescribeTerrainInWorldFile does.
        m_registered = true;
    }
}

void VoxelTerrainSerialisationComponentManager::Shutdown()
{
    if (m_registered && m_services.serialisation)
        m_services.serialisation->UnregisterClient(kClientName);
    // Makes a second Shutdown harmless; the destructor calls it again after an explicit one.
    m_registered = false;
}

bool VoxelTerrainSerialisationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        // The spec is one pointer to a name, matching GetSpecSize. A null spec or null name leaves
        // the entity unmarked, so it is not saved, but the batch still succeeds.
        const char* const* name = static_cast<const char* const*>(row.spec);
        if (name && *name)
            m_prefabNames.Insert(row.entity, fStringA(*name));
    }
    return true;
}

void VoxelTerrainSerialisationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_prefabNames.EraseKey(e);
}

void VoxelTerrainSerialisationComponentManager::Save(Serialisation::Writer& writer)
{
    // Stage reads exactly this many entries, so the loop below must write one for every node and
    // may not skip any.
    writer.WriteUInt(uint32_t(m_prefabNames.Size()), 32);
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    // One shared hold for the whole pass: every entry's parent and local transform come from the
    // same hierarchy, never from either side of a reparenting on another thread.
    TransformManager* transforms = m_services.transforms;
    if (transforms)
        transforms->HierarchyLock().AcquireShared();
    for (const auto& node : m_prefabNames)
    {
        const EntityID entity = node.key;
        writer.WriteStringRef(node.value);
        // A missing name is written as an empty string, because the fields have no tags and the
        // reader counts on each being present.
        const char* name = m_services.names ? m_services.names->GetEntityName(entity) : nullptr;
        writer.WriteStringRef(fStringA(name ? name : ""));
        const EntityID parent = transforms ? transforms->GetParentEntity(entity) : 0;
        // Ids go out as indices of the writer's id table, which Load turns back into entities. 0
        // stands for no table or, in the next field, no parent.
        writer.WriteUInt(ids ? ids->SaveEntityID(entity) : 0, 32);
        writer.WriteUInt(ids && parent ? ids->SaveEntityID(parent) : 0, 32);
        const fTransformQ* local = transforms ? transforms->GetLocalTransform(entity) : nullptr;
        // Without a local transform the entry gets the identity: orientation 0, 0, 0, 1 and
        // position 0, 0, 0. Stage takes the seven floats back with one ReadTransformQ, so their
        // order is fixed.
        const float q[4] = {local ? local->orientation.X() : 0.0f, local ? local->orientation.Y() : 0.0f,
                            local ? local->orientation.Z() : 0.0f, local ? local->orientation.W() : 1.0f};
        for (float v : q)
            writer.WriteFloat(v);
        for (int a = 0; a < 3; ++a)
            writer.WriteFloat(local ? local->position[a] : 0.0f);
        const VoxelTerrainObject* terrain = m_services.terrains ? m_services.terrains->GetVoxelTerrain(entity) : nullptr;
        if (terrain && terrain->Grid())
        {
            VoxelTerrainSaveWriter grid(writer);
            terrain->Grid()->Save(grid);
        }
        else
            writer.WriteUInt(0, 32);
    }
    if (transforms)
        transforms->HierarchyLock().ReleaseShared();
}

// A load that has been read but not applied. The grids are deleted here and not by Entry, because
// a growing vector copies the raw pointers and an Entry destructor would free grids still in use.
struct VoxelTerrainSerialisationComponentManager::StagedLoad
{
    struct Entry
    {
        fStringA prefab, name;
        uint32_t entityIndex = 0, parentIndex = 0;
        fTransformQ transform{};
        VoxelGrid* grid = nullptr;  // owned until Load hands it over
        uint32_t version = 0;
    };
    std::vector<Entry> entries;
    ~StagedLoad()
    {
        for (Entry& e : entries)
            delete e.grid;
    }
};

VoxelGrid* VoxelTerrainSerialisationComponentManager::ReadTerrain(Serialisation::Reader& reader, uint32_t version)
{
    if (version < 2)
        return nullptr;
    // Only version 3 has this extra leading value; the version test comes first so that other
    // versions do not consume it. When it is 2, a string follows that must be read past to reach
    // the grid flag.
    if (version == 3 && reader.ReadUInt(32) == 2)
    {
        fStringA dropped;
        reader.ReadStringRef(dropped);
    }
    // Not a failure: Save writes 0 for an entity without a grid, and the entry is still re-created
    // from its prefab.
    if (reader.ReadUInt(32) != 1)
        return nullptr;
    VoxelTerrainSaveReader values(reader, version < 5);
    // The grid record carries no size: a grid that cannot be read whole (a refused header, pools
    // that run out) leaves the reader inside it, so the read fails rather than taking grid bytes
    // for the next entry. Without a terrain manager the grid is still read through, and dropped.
    VoxelGrid* grid = VoxelGrid::Load(values, m_services.terrains ? &m_services.terrains->CornerTable() : nullptr);
    if (!grid || values.HasFailed())
    {
        delete grid;
        reader.Fail();
        return nullptr;
    }
    if (!m_services.terrains)
    {
        delete grid;
        return nullptr;
    }
    return grid;
}

bool VoxelTerrainSerialisationComponentManager::Stage(Serialisation::Reader& reader, uint32_t version)
{
    // Drops any earlier staged load first, so a failed read cannot leave old entries for Load to
    // apply.
    Discard();
    auto staged = std::make_unique<StagedLoad>();
    const uint32_t n = reader.ReadUInt(32);
    // The count comes from the file, so the loop also ends on the first failed read and does not
    // run through a damaged count.
    for (uint32_t i = 0; i < n && !reader.HasFailed(); ++i)
    {
        StagedLoad::Entry& e = staged->entries.emplace_back();
        reader.ReadStringRef(e.prefab);
        reader.ReadStringRef(e.name);
        e.entityIndex = reader.ReadUInt(32);
        e.parentIndex = reader.ReadUInt(32);
        reader.ReadTransformQ(e.transform);
        e.version = version;
        if (reader.HasFailed())
            break;
        // Null alone means no grid; a broken grid also fails the reader, which the check after the
        // loop catches. Leaving there destroys the staged entries and their grids.
        e.grid = ReadTerrain(reader, version);
    }
    if (reader.HasFailed())
        return false;
    m_staged = std::move(staged);
    return true;
}

void VoxelTerrainSerialisationComponentManager::Discard() { m_staged.reset(); }

void VoxelTerrainSerialisationComponentManager::Load(Serialisation::Reader& reader, uint32_t version)
{
    // Entries already staged are not read again; a direct call without Stage reads them now.
    if (!m_staged && !Stage(reader, version))
        return;
    std::unique_ptr<StagedLoad> staged = std::move(m_staged);
    // All requests of this load share one token, which TakeLoadToken later gives out once. Without
    // an entity manager it stays -1, the value for no load.
    const int64_t token = m_services.entities ? int64_t(m_services.entities->TakeRequestToken()) : -1;
    m_loadToken.store(token, std::memory_order_release);
    // The ids are mapped here: the staged read saw stand-ins.
    const Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    // A whole world loaded into a running park brings the park's terrain: a marked entity already
    // there that a loaded entry re-creates from the same prefab is destroyed, so the loaded terrain
    // takes its place instead of standing beside it. Marks of other prefabs stay.
    std::vector<EntityID> replaced;
    // Victims are collected first because erasing would change the map being walked. If the park
    // has entity 7 from prefab P and a loaded entry of P maps to 9, 7 is replaced; if some entry
    // maps to 7 itself, it stays.
    for (const auto& node : m_prefabNames)
    {
        bool loadedAgain = false, samePrefab = false;
        for (const StagedLoad::Entry& e : staged->entries)
        {
            const EntityID entity = ids ? ids->LoadEntityID(e.entityIndex) : 0;
            loadedAgain = loadedAgain || entity == node.key;
            samePrefab = samePrefab || (e.prefab.CStr() && node.value.CStr() && strcmp(e.prefab.CStr(), node.value.CStr()) == 0);
        }
        if (samePrefab && !loadedAgain)
            replaced.push_back(node.key);
    }
    if (m_services.entities)
        for (EntityID gone : replaced)
        {
            // Takes the mark away at once, so Count and Save no longer see the entity, whenever
            // its component is removed.
            m_prefabNames.EraseKey(gone);
            m_services.entities->DestroyEntity(gone);
        }
    for (StagedLoad::Entry& e : staged->entries)
    {
        const EntityID entity = ids ? ids->LoadEntityID(e.entityIndex) : 0;
        const EntityID parent = ids ? ids->LoadEntityID(e.parentIndex) : 0;
        if (e.grid)
        {
            // The grid is stored before the creation is queued, so it is waiting when the terrain
            // is made. ReadTerrain returns a grid only when there is a terrain manager, hence no
            // null test. Clearing the pointer afterwards keeps the staged load from deleting a
            // grid it no longer owns.
            m_services.terrains->StorePendingLoad(entity, e.grid, e.version);
            e.grid = nullptr;
        }
        ++m_accepted;
        if (!m_services.prefabs)
            continue;
        Prefabs::EntityCreateParams request;
        request.prefabName = e.prefab;
        request.entityName = fStringA(e.name.CStr());
        request.token = token;
        // The new entity must take the id its grid was stored under.
        request.preassignedId = entity;
        request.transformParent = parent;
        request.orientation = e.transform.orientation;
        request.position = e.transform.position;
        // Save wrote the transform relative to the parent.
        request.localSpace = 1;
        request.useTransform = 1;
        request.hasTransform = 1;
        m_services.prefabs->QueueCreateEntity(request);
        request.Release();
    }
}

bool VoxelTerrainSerialisationComponentManager::DescribeTerrainInWorldFile(const fStringA& path, fStringA& description)
{
    Serialisation::WorldSerialisation serialisation;
    serialisation.Initialise(nullptr, nullptr, "TerrainReadBack");
    VoxelTerrainComponentManager terrains;
    VoxelTerrainSerialisationComponentManager client;
    // With no entity or prefab manager, Load creates and destroys nothing, and the grids simply
    // stay pending in the local terrain manager to be counted.
    Services s;
    s.terrains = &terrains;
    s.serialisation = &serialisation;
    client.SetServices(s);
    serialisation.RegisterClient(kClientName, kVersion, &client);
    const bool loaded = serialisation.LoadWorldFromFile(path);
    serialisation.UnregisterClient(kClientName);
    // Written even when the load fails, with whatever was accepted. A file with one terrain could
    // give "entries 1, grids 1; 8x2x8 blocks of 16 voxels of 0.50 m".
    description = String::Format("entries %llu, grids %llu", static_cast<unsigned long long>(client.AcceptedEntries()),
                                 static_cast<unsigned long long>(terrains.PendingLoadCount()));
    terrains.ForEachPendingLoad([&](EntityID, const VoxelGrid& grid) {
        description.Append(String::Format("; %ux%ux%u blocks of %u voxels of %.2f m", grid.BlockCountX(),
                                          grid.BlockCountY(), grid.BlockCountZ(), grid.BlockEdge(),
                                          double(grid.VoxelSize())));
    });
    return loaded;
}
} // namespace Game::Terrain
