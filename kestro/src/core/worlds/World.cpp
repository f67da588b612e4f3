// The world object: construction, services, set-up, render set-up, script scope, destruction.
#include "kestro/src/core/worlds/World.h"

#include "data/prefab/ContentOverlayContext.h"
#include "data/prefab/PrefabManager.h"
#include "data/serialisation/EntityManagerIDSource.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "data/spec/SpecDefResolver.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "data/prefab/EntityNameComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/world/GameEventMessage.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/FrameGates.h"
#include "kestro/src/core/worlds/WorldFrameManagers.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "simulation/physics/ModelPhysicsResource.h"
#include "undo/UndoManager.h"

#include <new>

// Builds a world, brings it up, answers lookups on it and takes it down. CreateServices makes the
// core objects once, SetUp publishes them in the service table, creates and starts the component
// managers and the world script, and SetUpRender hands the content and renderer to the scene
// graph. Resources resolve through m_resourceContext, which starts as the parent's context and
// moves to the overlay stack's or the load context as those are made. The members point at one
// another, so the order in SetUp and in the destructor matters.
const uint32_t World::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t WorldRenderSystem::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t WorldSceneGraph::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t WorldLODManager::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t AnimationVisibilitySystem::kServiceTypeId = fTakeWorldServiceTypeId();

// The world's two further private interfaces, each a service of its own.
struct World::InfoInterface final : WorldService
{
    static const uint32_t kServiceTypeId;
    explicit InfoInterface(World* w) : world(w) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    World* world;
};
struct World::ScriptTableInterface final : WorldService
{
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    // The world's script table, or null.
    const LuaRef* table = nullptr;
};

namespace
{
// The world's script table as the managers' set-up takes it: one counted reference, released
// when the set-up ends (the managers keep their own handles of the table).
class WorldTableReference final : public Entity::ScriptTableReference
{
public:
    // Copies the handle, so the script table stays referenced for as long as this object lives.
    explicit WorldTableReference(const LuaRef& table) : m_table(table) {}
    ScriptTableReference* NewReference() override
    {
        ++m_count;
        return this;
    }
    void Release() override
    {
        // The count starts at 1 for the creator. One NewReference makes it 2, and the second
        // Release brings it to 0 and deletes the object.
        if (--m_count == 0)
            delete this;
    }
    const LuaRef* ScriptTable() const override { return &m_table; }

private:
    ~WorldTableReference() = default;
    int32_t m_count = 1;
    LuaRef m_table;
};
} // namespace
// The world's content as the prefab manager sees it: prefab resources resolve in the manager's
// context, and the modules those prefabs name must resolve in the same one. While entities are
// built the script state's module source is that context (the world's own archives over its
// parent's), so a prefab module packed with the world's archives is found whether or not the
// world is the active one; the previous source comes back afterwards.
struct World::PrefabContentOverlay final : Prefabs::ContentOverlayContext
{
    explicit PrefabContentOverlay(World* w) : world(w) {}

    ResourceProvider* Content() const
    {
        // Asked for at each use and not stored, because this overlay is made before the prefab
        // manager exists and is passed to its constructor.
        Prefabs::PrefabManager* prefabs = world->GetPrefabManager();
        return prefabs ? prefabs->ResourceContext() : nullptr;
    }
    void EnumerateResources(Prefabs::ContentOverlayVisitor& visitor) override
    {
        struct Enumerator final : ResourceEnumerator
        {
            explicit Enumerator(Prefabs::ContentOverlayVisitor& v) : out(v) {}
            void VisitResource(const char* name, const char* extension, void*, ResourceTypeDesc*) override
            {
                // The two interfaces take the name and the extension in opposite order.
                out.VisitResource(extension, name);
            }
            Prefabs::ContentOverlayVisitor& out;
        };
        if (ResourceProvider* content = Content())
        {
            Enumerator enumerator(visitor);
            content->EnumerateResources(enumerator, fStringA());
        }
    }
    // Returns the source that was in place, which the caller must hand to RestoreScope. When the
    // world has no content the source stays as it is, and restoring simply sets the same one
    // again.
    void* InstallAsCurrentScope(LuaStateHolder* state) override
    {
        if (!state)
            return nullptr;
        ResourceProvider* previous = state->SymbolSource();
        if (ResourceProvider* content = Content())
            state->SetSymbolSource(content);
        return previous;
    }
    void RestoreScope(LuaStateHolder* state, void* previous) override
    {
        // A null previous source is restored too, since the state may have had none.
        if (state)
            state->SetSymbolSource(static_cast<ResourceProvider*>(previous));
    }

    World* world;
};

const uint32_t WorldScriptDataInterface::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t World::InfoInterface::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t World::ScriptTableInterface::kServiceTypeId = fTakeWorldServiceTypeId();

// For its lifetime the script host sees this world and context as the current ones. The previous
// pair is remembered, so scopes can nest: an inner one puts back the outer one's world when it
// ends. A null host makes both ends do nothing.
WorldScriptScope::WorldScriptScope(WorldScriptHost* host, const WorldServiceTable* world, ResourceContext* context)
    : m_host(host)
{
    if (!m_host)
        return;
    // Holds the host until the destructor has restored its values, even if others let go of it in
    // between.
    m_host->AddRef();
    m_previousWorld = m_host->GetCurrentWorld();
    m_host->SetCurrentWorld(world);
    m_previousContext = m_host->GetCurrentResourceContext();
    m_host->SetCurrentResourceContext(context);
}

WorldScriptScope::~WorldScriptScope()
{
    if (!m_host)
        return;
    m_host->SetCurrentWorld(m_previousWorld);
    m_host->SetCurrentResourceContext(m_previousContext);
    m_host->Release();
}

World::World()
{
    Construct();
}

World::World(const WorldCreateParams& params) : m_params(params)
{
    Construct();
}

void World::Construct()
{
    m_scriptCollectionMark = -1;
    m_state = kWorldLoading;
    // Reads m_params, which the constructor's initialiser list has already filled by now.
    ReadWorldTimeScales();
}

void World::ReadWorldTimeScales()
{
    // Without a pause manager the time scales keep the values they had.
    if (!m_params.pause)
        return;
    m_timeScale = m_params.pause->GetTimeScale(PauseLevel::World, PauseChannel::All);
    m_timeScaleNoDebug = m_params.pause->GetTimeScale(PauseLevel::World, PauseChannel::AllButDebug);
}

World::~World()
{
    // The loader can outlive the world and reaches it through this pointer, so the link is cut
    // before anything is torn down.
    if (m_loader)
        m_loader->world = nullptr;
    for (WorldAssetPackage* package : m_assetPackages)
        package->Release();
    m_assetPackages.Destroy();
    delete m_visibility;
    delete m_lod;
    if (m_prefabs)
    {
        // The prefab manager is shut down and deleted first, while its entity manager, messaging
        // and component managers still exist. Its overlay follows, since it was passed to the
        // manager.
        m_prefabs->Shutdown();
        delete m_prefabs;
    }
    delete m_prefabOverlay;
    // Managers still present (a world destroyed without its unload) go before the services they
    // were given.
    if (m_managers)
    {
        // Read once, so that exactly the same managers are shut down and then deleted.
        const ComponentMask present = m_managers->Present();
        // SetUp raises this flag just before it starts the managers, so managers that were never
        // started aren't stopped.
        if (m_frameTasksEnabled)
        {
            for (uint32_t id = 0; id < m_managers->ManagerCount(); ++id)
                if (ComponentManagerBase* m = m_managers->Manager(id))
                    m->StopAndDisconnect();
        }
        // All managers are shut down before the first is deleted, so one manager's shutdown can
        // still reach another.
        m_managers->ShutdownAll(present);
        m_managers->DeleteAll(present);
    }
    delete m_entityService;
    // The request holder points at the registry and the undo service.
    delete m_saveRequests;
    delete m_undo;
    delete m_serialisation;
    delete m_saveEntityIds;
    delete m_managers;
    delete m_sceneGraph;
    delete m_triggers;
    delete m_messages;
    if (m_scriptInterfaces)
    {
        m_scriptInterfaces->Release();
        m_scriptInterfaces->Shutdown();
        delete m_scriptInterfaces;
    }
    delete m_script;
    delete m_hold;
    delete m_frameManagers;
    // The managers, the interfaces attached to this table and the world script are gone by now, so
    // the world's own handle can follow.
    ReleaseAPITable();
    delete m_scriptDataInterface;
    delete m_infoInterface;
    delete m_scriptTableInterface;
    // The table holds plain pointers to services deleted above, so its entries are dropped as
    // well.
    m_serviceTable.Clear();
    // Last: everything above resolved resources through its context, which lies over the load
    // context. The unload's content step has already released them when the unload ran.
    delete m_overlayStack;
    m_overlayStack = nullptr;
    ReleaseLoadContexts();
}

void World::ReleaseLoadContexts()
{
    // The load context lies over the package context, which holds the packages' contexts.
    if (m_loadContext)
        Release(m_loadContext);
    if (m_packageContext)
        Release(m_packageContext);
    // The pointers are cleared here and the package array below, so a second call finds nothing to
    // release. The destructor relies on this when the unload has already come through here.
    m_loadContext = m_packageContext = nullptr;
    for (WorldAssetPackage* package : m_assetPackages)
        package->Release();
    m_assetPackages.Destroy();
}

void World::CreateServices()
{
    // SetUp calls this too, so a caller that needs the services earlier can create them first and
    // the second call does nothing.
    if (m_servicesCreated)
        return;
    m_servicesCreated = true;
    // The asset package components reach their world through this lookup.
    Resource::SetAssetPackageWorldLookup([](World* world) -> Resource::AssetPackageWorld* { return world; });
    // A set of message types given in the parameters is used; otherwise the messaging manager is
    // built without one.
    m_messages = m_params.messageTypes ? new Messaging::Manager(m_params.console, *m_params.messageTypes)
                                       : new Messaging::Manager(m_params.console);
    m_triggers = new Messaging::Triggers::Manager();
    m_managers = new ComponentManagerSet(m_params.registries);
    // The entity manager is a member of this service, so m_entityManager is a borrowed pointer
    // that ends with m_entityService.
    auto* entities = new Entity::EntityManagerService(m_params.entityIds, m_managers, m_params.registries, m_messages);
    m_entityService = entities;
    m_entityManager = &entities->impl;
    m_entityManager->SetStageRunner(&Entity::RunStageAsTask, nullptr);
    // Prefabs and specifications of the world's own archives are found before the parent's: a
    // world with its own context resolves through it.
    ResourceProvider* prefabResources = m_params.resources;
    // A context equal to the parent's means the world has no archives of its own yet, and prefabs
    // then use the general resources. CreateOverlayStack can run later and switch the prefab
    // manager over itself.
    if (m_resourceContext && m_resourceContext != m_params.parentResourceContext)
        prefabResources = m_resourceContext;
    // Definition tables of prefab resources come from their script modules in the script host's
    // main state; null while no script host runs.
    m_prefabOverlay = new PrefabContentOverlay(this);
    m_prefabs = new Prefabs::PrefabManager(m_entityManager, m_messages, m_managers, prefabResources, m_prefabOverlay,
                                           Kestro::LuaManager::MainStateHolder());
    m_serialisation = new Serialisation::WorldSerialisation();
    m_undo = CreateUndoManager();
    // Built after the serialisation and undo services because it keeps pointers to both, and
    // deleted before them for the same reason.
    m_saveRequests = new Serialisation::WorldSaveRequests(m_serialisation, m_undo, m_params.saveOwner);
    m_sceneGraph = CreateSceneGraph();
    m_scriptDataInterface = new WorldScriptDataInterface();
    m_infoInterface = new InfoInterface(this);
    m_scriptTableInterface = new ScriptTableInterface();
}

// Count is the number of archives to make room for. With a count of 0, no archive source or a
// failed allocation, the world keeps resolving through its parent.
void World::CreateOverlayStack(uint32_t count)
{
    // Without archives to mount the world resolves through its parent context.
    m_resourceContext = m_params.parentResourceContext;
    if (m_overlayStack || count == 0 || !m_params.archiveSource)
        return;
    m_overlayStack = new (std::nothrow) Resource::OverlayStack(int32_t(count), m_params.parentResourceContext, m_params.archiveSource);
    if (m_overlayStack && m_overlayStack->Context())
    {
        m_resourceContext = m_overlayStack->Context();
        // Prefabs and specifications of the world's own archives resolve before the parent's.
        if (m_prefabs)
            m_prefabs->SetResourceContext(m_resourceContext);
    }
}

const WorldLoadDescription* World::GetLoadDescription()
{
    // A description in the parameters wins over the one in the resources.
    if (m_params.loadDescription)
        return m_params.loadDescription;
    // Only a successful decode is remembered. A missing or damaged record is looked up again on
    // the next call, so a description that becomes available later is still found.
    if (!m_haveResourceDescription)
    {
        ResourceProvider* resources = m_params.parentResourceContext;
        if (!resources)
            resources = m_params.resources;
        const WorldDescRecord* record = WorldDescription::Find(resources, m_params.name.CStr());
        m_haveResourceDescription = WorldDescription::Decode(record, m_resourceDescription);
        // Only a record that exists but can't be decoded is logged; a missing one just gives null.
        if (record && !m_haveResourceDescription)
            fLogWorldError("world %s: its description is damaged", m_params.name.CStr());
    }
    return m_haveResourceDescription ? &m_resourceDescription : nullptr;
}

// Lays the asset packages' content and the given base under one context. The first call decides:
// later calls return the same context and ignore their base. If memory runs out the base itself is
// returned, so loading can go on without the packages' content.
ResourceContext* World::CreateLoadContext(ResourceContext* base)
{
    if (m_loadContext)
        return m_loadContext;
    const uint32_t count = uint32_t(m_assetPackages.Count());
    // A context always gets at least one slot: three packages give three slots, none gives a
    // single empty one.
    m_packageContext = new (std::nothrow) ResourceContext(count ? count : 1);
    m_loadContext = new (std::nothrow) ResourceContext(2);
    if (!m_loadContext || !m_packageContext)
    {
        fLogWorldError("world %s: out of memory for its load context", m_params.name.CStr());
        if (m_loadContext)
            Release(m_loadContext);
        if (m_packageContext)
            Release(m_packageContext);
        m_loadContext = m_packageContext = nullptr;
        return base;
    }
    // Slot i belongs to package i, so the slots follow the order of m_assetPackages.
    for (uint32_t i = 0; i < count; ++i)
        m_packageContext->SetSlot(i, m_assetPackages[i]->Context());
    m_loadContext->SetSlot(0, base);
    m_loadContext->SetSlot(1, m_packageContext);
    // Without overlays the packages' content is still the world's.
    if (!m_overlayStack && count != 0)
        m_resourceContext = m_loadContext;
    return m_loadContext;
}

// Brings the world from bare parameters to running managers. Each stage uses what the one before
// it made, from services and service table to script table, component managers, scene graph and
// world script. A null description is accepted and leaves out the level-of-detail manager and the
// world script. The result only tells whether the component managers were set up; the later stages
// run either way.
bool World::SetUp(const WorldLoadDescription* description)
{
    CreateServices();
    if (description)
        m_loadDescription = *description;
    // Step 1: a level-of-detail manager only for parameters with slots and a default list.
    const WorldLODParams* lod = description ? description->lodParams : nullptr;
    if (!lod && description && description->lodParamsName && GetResourceContext())
    {
        ResourceReference reference(String::Format("%s:lodmanagerparams", description->lodParamsName),
                                    GetResourceContext());
        lod = static_cast<const WorldLODParams*>(reference.Data());
    }
    if (lod && lod->slotCount != 0 && lod->defaultCount != 0)
        m_lod = new WorldLODManager(*lod);
    m_visibility = new AnimationVisibilitySystem();
    // The id source and the serialisation's initialisation belong together and happen once, even
    // if the services were created earlier.
    if (!m_saveEntityIds)
    {
        m_saveEntityIds = new Serialisation::EntityManagerIDSource(*m_entityManager);
        m_serialisation->Initialise(m_saveEntityIds, m_params.saveOwner, m_params.name.CStr());
    }
    // Comes after the level-of-detail and visibility objects are made, because the table takes the
    // pointers as they are at this moment.
    RegisterServices(m_serviceTable);
    m_messages->Init();
    // The world's script table, in the state world scripts run in; the interfaces publish
    // themselves into it before any manager or script of the world exists.
    LuaStateHolder* scriptState = m_params.scriptHost ? m_params.scriptHost->ScriptState() : nullptr;
    // Without a script host there is no table, and the steps below that need one are skipped.
    if (scriptState && !m_apiTable)
    {
        m_apiTable = new LuaRef();
        LuaRef::NewTable(*m_apiTable, scriptState->State());
        // The interface object is already registered, so filling in its pointer now is enough for
        // services to find the table.
        if (m_scriptTableInterface)
            m_scriptTableInterface->table = m_apiTable;
    }
    m_scriptInterfaces = CreateScriptInterfaces();
    if (m_scriptInterfaces && m_apiTable)
        m_scriptInterfaces->AttachToTable(scriptState, *m_apiTable);
    {
        // Managers may reach into the script host while they are constructed, so this world and
        // its content are the current ones for the length of the block.
        WorldScriptScope scope(m_params.scriptHost, &m_serviceTable, GetResourceContext());
        CreateComponentManagers(*m_managers);
    }
    if (m_scriptInterfaces)
        m_scriptInterfaces->SetServiceTable(m_serviceTable);

    Entity::ComponentManagerSetUpContext context;
    context.world = this;
    context.entityManager = m_entityManager;
    context.messaging = m_messages;
    context.resourceContext = GetResourceContext();
    // Each manager takes the feature lists of its "<name>:specdef" from the world's content.
    SpecDefResolver specs;
    context.specs = &specs;
    // The set releases this reference when its set-up ends.
    context.scriptTable = m_apiTable ? new WorldTableReference(*m_apiTable) : nullptr;
    // A failure is logged and remembered, not returned at once, so the caller gets a world that is
    // fully wired and can be unloaded in the usual way.
    const bool ok = m_managers->SetUp(context);
    if (!ok)
        fLogWorldError("world %s: component managers not set up: %s", m_params.name.CStr(), m_managers->LastError().CStr());
    m_entityManager->OnManagersSetUp();
    m_prefabs->Start();
    m_sceneGraph->SetUp(m_serviceTable);
    m_sceneGraph->AttachManagers(m_messages, dynamic_cast<::TransformManager*>(FindComponentManagerByName(*m_managers, "Transform")),
                                 *m_managers);
    // A data table that already exists is kept, along with whatever was stored in it.
    if (scriptState && !m_scriptDataInterface->data.Impl())
        LuaRef::NewTable(m_scriptDataInterface->data, scriptState->State());
    if (description && description->scriptModule && m_params.scriptHost)
    {
        WorldScriptScope scope(m_params.scriptHost, &m_serviceTable, GetResourceContext());
        m_script = m_params.scriptHost->CreateWorldScript(description->scriptModule);
        // Set only when a script module was named and the host could not make it. A world without
        // a script is not a failed one.
        m_scriptFailed = m_script == nullptr;
    }
    OnSystemsSetUp(*m_managers);
    // Runs after OnSystemsSetUp, so managers that this hook touches are in their final state when
    // they are cached.
    CacheFrameManagers();
    // Raised before StartAll, so that from the first started manager on the destructor knows it
    // has to stop them.
    m_frameTasksEnabled = true;
    m_managers->StartAll();
    m_sceneGraph->Start();
    return ok;
}

void World::ReleaseAPITable()
{
    if (!m_apiTable)
        return;
    // The registered interface loses its pointer first; otherwise a lookup through the service
    // table could still reach the deleted handle.
    if (m_scriptTableInterface)
        m_scriptTableInterface->table = nullptr;
    delete m_apiTable;
    m_apiTable = nullptr;
}

void World::SetUpRender(const WorldLoadDescription*)
{
    m_sceneGraph->SetUpRender(GetResourceContext(), m_params.renderSystem);
}

const uint32_t WorldParentResourceContext::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t WorldComponentRegistries::kServiceTypeId = fTakeWorldServiceTypeId();

// Publishes the world's objects under their type ids. Members are registered with their present
// value, so optional ones such as the level-of-detail manager go in as null when they weren't
// made.
void World::RegisterServices(WorldServiceTable& table)
{
    m_parentContextService.context = m_params.parentResourceContext;
    m_registriesService.registries = m_params.registries;
    table.Register(m_params.game);
    table.Register(this);
    table.Register(m_scriptDataInterface);
    // The pause manager offers two interfaces, each a service of its own. The cast picks which of
    // them is registered.
    table.Register(m_params.pause ? static_cast<PauseRequestInterface*>(m_params.pause) : nullptr);
    table.Register(m_params.pause ? static_cast<PauseQueryInterface*>(m_params.pause) : nullptr);
    table.Register(m_params.movie);
    table.Register(m_infoInterface);
    table.Register(m_visibility);
    table.Register(&m_parentContextService);
    table.Register(m_lod);
    table.Register(m_entityService);
    table.Register(m_managers);
    table.Register(&m_registriesService);
    table.Register(m_prefabs);
    table.Register(m_messages);
    table.Register(m_triggers);
    table.Register(m_sceneGraph);
    table.Register(m_params.animationSettingsSource);
    table.Register(m_scriptTableInterface);
    table.Register(m_serialisation);
    table.Register(m_saveRequests);
    table.Register(m_undo);
    table.Register(m_params.renderSystem);
    // The caller's extra services and interfaces come after the world's own.
    for (WorldService* s : m_params.services)
        table.Register(s);
    for (const WorldInterfaceEntry& entry : m_params.interfaces)
        table.RegisterInterface(entry.typeId, entry.object);
}

Resource::ContentPackManager* World::GetContentPackManager()
{
    return m_serviceTable.Find<Resource::ContentPackManager>();
}

ComponentManagerBase* World::FindComponentManager(const char* name)
{
    // Answers null until CreateServices has made the set, so lookups made early find nothing.
    return m_managers ? m_managers->FindManager(fStringA(name)) : nullptr;
}

const fPhysics::PhysicsDescription* World::FindModelPhysics(EntityID entity, const char* resourceName)
{
    // The cast rests on the resource type asked for here: data of that type is a
    // ModelPhysicsRecord.
    const auto* model = static_cast<const ModelPhysicsRecord*>(FindEntityResourceData(entity, ModelPhysicsResourceType::Get(), resourceName));
    return model ? model->physics : nullptr;
}

const void* World::FindEntityResourceData(EntityID entity, const ResourceTypeDesc* type, const char* resourceName)
{
    if (!type || !resourceName)
        return nullptr;
    // The package is held for the lookup: its context is where the entity's resources are found.
    Resource::AssetPackage* package = nullptr;
    if (auto* provider = static_cast<Resource::AssetPackageProvider*>(FindComponentManager("AssetPackageProvider")))
        package = provider->FindForEntity(entity);
    // The extra reference keeps the package's context in place until the lookup is over. It is
    // given back only after the resource reference in the inner block has ended.
    if (package)
        package->AddRef();
    // The entity's own package comes first. An entity without one, or one whose package has no
    // context yet, uses the world's content.
    ResourceContext* context = package && package->Context() ? package->Context() : m_resourceContext;
    const void* data = nullptr;
    if (context)
    {
        const ResourceReference reference(type->MakeSymbolKey(resourceName), context);
        data = reference.Data();
    }
    if (package)
        package->Release();
    return data;
}

// Gives the tree's trunk capsules as they lie in the kit, without a copy, so the array belongs to
// the kit and not to the caller. When the entity has no tree instance or no kit, it returns false
// and leaves all the outputs untouched.
bool World::GetTreeCollisionObjects(EntityID tree, const TreeCollisionObject** objects, uint64_t* count, float* scale)
{
    // The capsules are reinterpreted in place, so both types need the same size for the array to
    // step correctly. The assertion compares sizes, not the order of the fields.
    static_assert(sizeof(TreeCollisionObject) == sizeof(TreeKit::Capsule), "trunks are read as collision objects");
    auto* trees = dynamic_cast<SpeedTreeComponentManager*>(FindComponentManager("SpeedTree"));
    const frSpeedTreeInstance* instance = trees ? trees->FindInstance(tree) : nullptr;
    const TreeKit::KitTree* kit = instance && instance->baseTree ? instance->baseTree->kitTree : nullptr;
    if (!kit)
        return false;
    *objects = reinterpret_cast<const TreeCollisionObject*>(kit->Capsules());
    *count = kit->CapsuleCount();
    trees->FindScale(tree, scale);
    return true;
}

EntityID World::FindEntityByPath(EntityID from, const char* path)
{
    // Without a name manager no path can be followed, and the answer is kNoEntity.
    return m_entityNames ? m_entityNames->FindEntityByPath(from, path) : kNoEntity;
}

fStringA World::GetEntityName(EntityID entity)
{
    const char* name = m_entityNames ? m_entityNames->GetEntityName(entity) : nullptr;
    // An entity without a name is shown by its id, so entity 42 reads as "42" and the text still
    // tells entities apart.
    return name ? fStringA(name) : fStringA::FromUInt64(entity);
}

fStringA World::GetEntityPath(EntityID entity)
{
    return m_entityNames ? m_entityNames->GetEntityPath(entity) : fStringA("???");
}

// Only queues the creation and returns the id of the entity to come, or 0 when the world has no
// prefab manager yet. The transform is taken as local to the given parent.
EntityID World::QueueCreateEntity(const char* prefab, EntityID parent, const fTransformQ& local)
{
    if (!m_prefabs)
        return 0;
    Prefabs::EntityCreateParams params;
    params.prefabName = fStringA(prefab ? prefab : "");
    params.transformParent = parent;
    params.orientation = local.orientation;
    params.position = local.position;
    // Marks the orientation and position above as given.
    params.hasTransform = 1;
    const EntityID id = m_prefabs->QueueCreateEntity(params);
    params.Release();
    return id;
}

void World::AdvanceLoad(WorldLoader& loader)
{
    // The loader owns the sequence of load steps; the world only passes the call on.
    loader.StepMain();
}

void World::RenderLoadStep()
{
    // Does nothing when no loader is attached, so it can be called whether or not a load is
    // running.
    if (m_loader)
        m_loader->StepRenderSetup();
}
