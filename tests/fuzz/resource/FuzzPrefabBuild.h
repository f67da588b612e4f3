// The entity builder over the prefabs a fuzzed archive linked: a small world (Transform,
// EntityName and a reading manager for each component the build's content uses) whose prefab
// manager resolves names in the archive, made for the input and gone after it, so that nothing it
// cached outlives the archive. Each reading manager reads every byte of the struct its
// component's specification (from the same archive) lays out, as a native manager reads its
// record: a parameter block shorter than that must be refused before a manager sees it.
#pragma once

#include "core/entity/EntityWorldParts.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabImage.h"
#include "data/prefab/PrefabManager.h"
#include "data/spec/ComponentSpec.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "script/host/LuaStateHolder.h"

#include <cstring>

namespace FuzzPrefabBuild
{
inline volatile uint64_t g_blockSink = 0;

// The components of the build's content prefabs (content/park/prefabs).
inline const char* const kContentComponents[] = {
    "AutoMergeWall", "LocalGrid",  "MeshPath",    "Money",        "NightLighting",     "ParkRating",      "ParkTheming",
    "ParkTime",      "PathFinder", "PathJoinPart", "PathSystem",  "PhysicsBoxShape",   "PropNeighbour",   "SpatialBox",
    "SpatialConvexHull", "SpatialDatabase", "SpatialSphere", "TerrainEditor", "VoxelTerrain", "VoxelTerrainLODFocus",
};

class BlockReader final : public ComponentManagerBase
{
public:
    BlockReader(const char* name, Prefabs::PrefabManager* const& prefabs) : ComponentManagerBase(fStringA(name)), m_prefabs(prefabs) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        accepted.Resize(batch.Count());
        const ComponentSpec* spec = m_prefabs ? m_prefabs->FindSpecDef(GetName(), nullptr) : nullptr;
        const uint32_t bytes = spec && m_prefabs->EntityValueTypes() ? GetStructLayout(*m_prefabs->EntityValueTypes(), spec).size : 0;
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            accepted[i] = 1;
            const auto* block = static_cast<const uint8_t*>(batch[i].spec);
            for (uint32_t b = 0; block && b < bytes; ++b)
                g_blockSink = g_blockSink + block[b];
        }
    }
    void AddComponentsToEntitiesPerEntry(const Entity::ScriptAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        accepted.Resize(batch.Count());
        for (uint64_t i = 0; i < batch.Count(); ++i)
            accepted[i] = 1;
    }

private:
    Prefabs::PrefabManager* const& m_prefabs;
};

// The Transform manager providing the feature that EntityName waits for.
class FeaturedTransforms final : public TransformManager
{
public:
    void Configure() override { AddProvidedFeature(GetRegistries()->features.FindOrRegister(fStringA("transform")), false, 0); }
};

struct BuildWorld : EntityWorldParts
{
    // scripts: the state prefab definition modules run in, or null to build without them.
    BuildWorld(ResourceProvider* resources, LuaStateHolder* scripts)
    {
        messaging.Init();
        set.AddComponentManager(transforms);
        set.AddComponentManager(names);
        for (const char* name : kContentComponents)
            set.AddComponentManager(new BlockReader(name, prefabs));
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        ready = set.SetUp(c);
        if (!ready)
            return;
        em.OnManagersSetUp();
        prefabs = new Prefabs::PrefabManager(&em, &messaging, &set, resources, nullptr, scripts);
        prefabs->Start();
    }
    ~BuildWorld()
    {
        if (prefabs)
        {
            prefabs->Shutdown();
            delete prefabs;
        }
        em.Reset();
        set.DeleteAll(set.Present());
    }
    FeaturedTransforms* transforms = new FeaturedTransforms();
    EntityNameComponentManager* names = new EntityNameComponentManager();
    Prefabs::PrefabManager* prefabs = nullptr;
    bool ready = false;
};

// Builds one entity from each linked prefab of the archive (at most eight), as the program does
// for a prefab it resolves by name. With a script state, each prefab's definition module is
// required from the archive and its table read, as a world with scripts does.
inline void BuildAll(ResourceArchiveHandle* handle, LuaStateHolder* scripts = nullptr)
{
    auto* archive = static_cast<ResourcePackedArchive*>(handle->Archive());
    const Kestro::PrefabRes::Prefab* found[8];
    uint32_t count = 0;
    for (uint32_t e = 0; e < archive->EntryCount() && count < 8; ++e)
    {
        const ResourceTypeDesc* type = archive->EntryType(e);
        if (const void* data = archive->Entry(e)->Data(); data && type && !std::strcmp(type->Name().CStr(), "Prefab"))
            found[count++] = static_cast<const Kestro::PrefabRes::Prefab*>(data);
    }
    if (!count)
        return;
    auto* context = new ResourceContext(1);
    context->SetSlot(0, handle);
    // Modules are found by name in the archive, as a world's state finds them in its content.
    if (scripts)
        scripts->SetSymbolSource(context);
    {
        BuildWorld world(context, scripts);
        if (world.ready)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                Prefabs::EntityCreateParams p;
                p.prefab = found[i];
                world.prefabs->QueueCreateEntity(p);
                p.Release();
            }
            world.prefabs->ProcessQueuedRequests();
            world.em.ProcessPendingRequests();
        }
    }
    if (scripts)
        scripts->SetSymbolSource(nullptr);
    context->SetSlot(0, nullptr);
    Release(context);
}
} // namespace FuzzPrefabBuild
