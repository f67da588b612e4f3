// A small world for the prefab manager: a script state, an entity manager with the Transform and
// EntityName managers and a few recording managers, SpecDefs served as resources, and one frame's
// share of the queue and entity manager processing.
#pragma once

#include "PrefabCompileSupport.h"

#include "core/entity/EntityTestSupport.h"
#include "core/entity/EntityWorldParts.h"
#include "core/resource/ResourceTestSupport.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PrefabTableReference.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "script/host/LuaSpecValue.h"

#include <map>
#include <mutex>
#include <vector>

// Accepts every addition and keeps each entity's last block (or script value) by entity.
class RecordingManager final : public TestManager
{
public:
    explicit RecordingManager(const char* name) : TestManager(name, {}, nullptr) {}
    // Marks every entry accepted, after sizing the answer to the batch. The lock covers the maps
    // and the counter, so batches from different threads cannot corrupt them.
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        accepted.Resize(batch.Count());
        std::lock_guard<std::mutex> hold(mutex);
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            accepted[i] = 1;
            // Keeps the pointer and not a copy of the block, so a test may read it only while the
            // prefab or resource behind it is alive. A second addition for the same entity
            // replaces the first.
            blocks[batch[i].entity] = batch[i].spec;
            ++added;
        }
    }
    void AddComponentsToEntitiesPerEntry(const Entity::ScriptAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        accepted.Resize(batch.Count());
        std::lock_guard<std::mutex> hold(mutex);
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            accepted[i] = 1;
            // An entry without a value is recorded as an empty reference, so the entity still
            // shows up in the map.
            scripts[batch[i].entity] = batch[i].spec ? batch[i].spec->value : LuaRef();
            ++added;
        }
    }
    std::mutex mutex;
    std::map<EntityID, const void*> blocks;
    std::map<EntityID, LuaRef> scripts;
    // Counts additions and not entities, so it can exceed the size of the maps when an entity is
    // added twice.
    uint64_t added = 0;
};

// The Transform manager providing the feature that EntityName waits for.
class FeaturedTransforms final : public TransformManager
{
public:
    // FindOrRegister gives the same feature whichever manager asks for it first, so the order in
    // which managers are configured does not matter.
    void Configure() override { AddProvidedFeature(GetRegistries()->features.FindOrRegister(fStringA("transform")), false, 0); }
};

// Queue and QueueTable hand a request to the prefab manager and return its entity id at once;
// Frame then builds what is waiting, and Find, Name and the recorders show the result.
class PrefabWorld : public PrefabCompileFixture, public EntityWorldParts
{
protected:
    void SetUp() override
    {
        PrefabCompileFixture::SetUp();
        messaging.Init();
        set.AddComponentManager(transforms);
        set.AddComponentManager(names);
        // Added to the lookup before the loop that publishes the specifications, so that Built is
        // served as a resource like the others.
        lookup.specs["Built"] = Compile("{Properties = {{Name = 'v', Type = 'int32', Default = 1}}}");
        for (const char* name : {"Mover", "Light", "Brain", "Tag", "Link", "Built", "Extra", "OtherThing"})
        {
            auto* m = new RecordingManager(name);
            recorders[name] = m;
            // The set takes the manager over and deletes it in TearDown; the recorders map is just
            // a way to reach it by name.
            set.AddComponentManager(m);
        }
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        ASSERT_TRUE(set.SetUp(c)) << set.LastError().CStr();
        em.OnManagersSetUp();
        // Each compiled specification is published under its lower-case name, Built as built for
        // example. The resource's data is the address of the specification itself, so the lookup's
        // objects must live as long as the provider is in use.
        for (auto& [name, spec] : lookup.specs)
        {
            std::string lower = name;
            // tolower is undefined for negative values, which a plain char can hold, hence the
            // cast.
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            resources->Add(lower, "specdef")->data = reinterpret_cast<uint64_t>(spec);
        }
        // Created after the component managers are set up, since it works with the set and the
        // entity manager from its Start on.
        prefabs = new Prefabs::PrefabManager(&em, &messaging, &set, provider ? provider : resources, nullptr,
                                             Kestro::LuaManager::MainStateHolder());
        prefabs->Start();
    }
    void TearDown() override
    {
        // Taken down in reverse: the prefab manager goes while the objects it points to still
        // exist, then the entities are reset while their component managers are alive, and the
        // managers are deleted after that.
        prefabs->Shutdown();
        delete prefabs;
        em.Reset();
        set.DeleteAll(set.Present());
        Release(resources);
        PrefabCompileFixture::TearDown();
    }
    void Frame()
    {
        // The queue goes first, so that the entity requests it produces are carried out in the
        // same frame.
        prefabs->ProcessQueuedRequests();
        em.ProcessPendingRequests();
    }
    // A creation of the prefab compiled from a definition table.
    EntityID QueueTable(const std::string& definition, const char* name = "", Prefabs::PropertyValueSource* values = nullptr)
    {
        Prefabs::EntityCreateParams p;
        p.prefabTable = Prefabs::PrefabTableReference::Create(Eval(definition));
        p.entityName = name;
        p.propertyValues = values;
        const EntityID id = prefabs->QueueCreateEntity(p);
        // The parameters hold a reference to the prefab table, which is let go once the request
        // has been queued.
        p.Release();
        return id;
    }
    // Releases the caller's parameters after queueing, so they must be filled again before another
    // use.
    EntityID Queue(Prefabs::EntityCreateParams& p)
    {
        const EntityID id = prefabs->QueueCreateEntity(p);
        p.Release();
        return id;
    }
    uint32_t Id(const char* name) { return uint32_t(registries.components.FindIdByName(fStringA(name))); }
    std::string Name(EntityID e)
    {
        const char* n = names->GetEntityName(e);
        // A std::string must not be built from a null pointer, so an entity without a name gets a
        // visible marker.
        return n ? n : "<none>";
    }
    // Without a starting entity the path begins with a root's name, as in packed/arm.
    EntityID Find(const char* path, EntityID from = kNoEntity) { return names->FindEntityByPath(from, path); }

    FakeProvider* resources = new FakeProvider();
    ResourceProvider* provider = nullptr;  // resolves names instead of resources when set
    // These two managers are handed to the set in SetUp and deleted by it, so the fixture must not
    // delete them itself.
    FeaturedTransforms* transforms = new FeaturedTransforms();
    EntityNameComponentManager* names = new EntityNameComponentManager();
    std::map<std::string, RecordingManager*> recorders;
    Prefabs::PrefabManager* prefabs = nullptr;
};
