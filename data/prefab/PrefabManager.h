// A world's prefab manager: the one road by which entities are created and components added and
// removed. Any thread queues; once per world frame ProcessQueuedRequests hands the queues to the
// entity manager, creations first, then removals, then additions. Lock order: entity manager,
// then parameter, then addition; the creation and removal locks are never held with another.
#pragma once

#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/EntityFlatMap.h"
#include "data/prefab/PrefabRequestQueue.h"
#include "data/prefab/PrefabResourceLookup.h"
#include "kestro/src/core/world/WorldService.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <cstdint>

class ComponentManagerSet;
class EntityNameComponentManager;
class LuaStateHolder;
class PublicPropertyCompiler;
class PublicPropertySource;
struct TransformSpec;
class ResourceProvider;
class SpecFieldCompilerSet;
class SpecValueTypeSet;

namespace Entity
{
class EntityManagerImpl;
}

namespace Messaging
{
class Manager;
class MessageReceiver;
}

class SpecResourcePins;

namespace Prefabs
{
class ContentOverlayContext;
class PrefabBuildTable;
class PrefabManager;
class PropertyValueSource;

// The Transform component's parameter block.
using TransformParams = TransformSpec;

// A new block (MemFree) from a Transform table: "Transform" (TransformQ) or "Position" (Vector3)
// and "Rotation" (Quaternion), with "Parent", "LocalSpace" and "UseTransform"; null with a message.
TransformParams* ReadTransformParams(const LuaRef& table, fStringA& error);

// A prefab in use: its definition table, its uses and the base prefabs it holds a use of.
struct PrefabItem
{
    const Kestro::PrefabRes::Prefab* prefab = nullptr;
    LuaRef table;
    int32_t uses = 0;
    fArray<const Kestro::PrefabRes::Prefab*> bases;
    fStringA name;
    // A prefab compiled at run time: the resources its image points into by address (owned;
    // null when it points into none). Once stale the prefab builds nothing more.
    SpecResourcePins* pins = nullptr;
};

class PrefabManager : public WorldService, public PrefabResourceLookup
{
public:
    static const uint32_t kServiceTypeId;

    // A queued component and the holder of its block (null without one), which belongs to the
    // request until it is handed over.
    struct PendingComponent
    {
        ComponentAddEntry entry;
        ComponentParams* holder;
    };
    // An addition's components: most requests hold one or two, which stay in the request itself;
    // more move to a block of their own.
    class PendingComponentList
    {
    public:
        PendingComponentList() = default;
        ~PendingComponentList() { MemFree(m_heap); }
        PendingComponentList(const PendingComponentList&) = delete;
        PendingComponentList& operator=(const PendingComponentList&) = delete;

        uint64_t Count() const { return m_count; }
        PendingComponent* begin() { return m_heap ? m_heap : m_inline; }
        PendingComponent* end() { return begin() + m_count; }
        const PendingComponent* begin() const { return m_heap ? m_heap : m_inline; }
        const PendingComponent* end() const { return begin() + m_count; }
        // Growth that cannot get its block ends like fArray's (fContainerOutOfMemory).
        void PushBack(const PendingComponent& c)
        {
            if (m_count == m_capacity)
                Grow();
            begin()[m_count++] = c;
        }

    private:
        static constexpr uint32_t kInline = 2;
        void Grow();

        PendingComponent m_inline[kInline];
        PendingComponent* m_heap = nullptr;
        uint32_t m_count = 0;
        uint32_t m_capacity = kInline;
    };
    struct AddRequest
    {
        PendingComponentList components;
        int64_t token = kNoRequestToken;
    };
    using CreationMap = fTreeMap<EntityID, EntityCreateParams, fTreeLess<EntityID>, PrefabQueueNodeSource>;
    using AdditionMap = fTreeMap<EntityID, AddRequest, fTreeLess<EntityID>, PrefabQueueNodeSource>;
    using RemovalMap = fTreeMap<EntityID, ComponentMask, fTreeLess<EntityID>, PrefabQueueNodeSource>;

    // resources: the world's resource context, in which resources are resolved by name; overlay: the
    // world's content overlay (may be null); scriptState: the state entities are built in, of which
    // the manager holds one reference (may be null).
    PrefabManager(Entity::EntityManagerImpl* entityManager, Messaging::Manager* messaging, ComponentManagerSet* managers,
                  ResourceProvider* resources, ContentOverlayContext* overlay = nullptr,
                  LuaStateHolder* scriptState = nullptr);
    ~PrefabManager() override;
    PrefabManager(const PrefabManager&) = delete;
    PrefabManager& operator=(const PrefabManager&) = delete;

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Registers the two receivers, finds the Transform and EntityName ids and managers and creates the
    // build table and the entity-aware value types; called once when the world starts, after the
    // managers exist.
    void Start();
    // Discards pending creations and removes the receivers; the world calls it before deleting.
    void Shutdown();

    // Returns the id at once (0 for descendants only, though an id was still taken); the entity
    // exists in the entity manager without components until the queue is processed. A second
    // creation for the same id replaces the first.
    EntityID QueueCreateEntity(const EntityCreateParams& request);
    // Takes over the holder; an unregistered name destroys it and queues nothing.
    void QueueAddComponent(EntityID entity, const char* componentName, ComponentParams* params, int64_t token);
    void QueueRemoveComponent(EntityID entity, const char* componentName);

    // The task body "Prefabs::PrefabManager::ProcessQueuedRequests"; one run at a time.
    void ProcessQueuedRequests();

    // Gives the entity the listed components ({"id" or "name", "tParams"} tables) when the queue is
    // next processed: all of them, or none with the first fault's message.
    bool AddComponentsFromLuaTable(EntityID entity, const LuaRef& list, int64_t token, fStringA* error);

    // Compiles a definition table (changed in place); the prefab has an item with one use, or null.
    // The compile error is logged on the "Prefabs" channel.
    const Kestro::PrefabRes::Prefab* CompileAnonymousPrefab(const LuaRef& table, const fStringA& name);
    // Releases the prefab's item and forgets every name it was compiled under.
    void DestroyCompiledPrefab(const Kestro::PrefabRes::Prefab* prefab);

    // Under the parameter lock: keeps a block alive until the component is removed from the
    // entity, completes one outstanding request, and records the prefab an entity came from.
    void RegisterParams(EntityID entity, uint32_t componentId, ComponentParams* params);
    void CompleteRequest(int64_t token);
    void RecordInstance(EntityID entity, const Kestro::PrefabRes::Prefab* prefab);
    // Under the parameter lock: moves a pending addition of a root entity into its component list
    // when it was queued under the creation's token (two absent tokens count as equal), completing
    // the addition's own count; its holders join the creation's blocks, entered in the parameter map
    // only when the merged request is accepted. False when there is none.
    bool MergePendingAddition(EntityID entity, int64_t token, fArray<ComponentAddEntry>& list);
    // The root entity name of a request without one: "Prefab %s %zi" with the prefab name, else
    // "Prefab %zi"; the counter starts at 1 and is never reset.
    fStringA GenerateEntityName(const fStringA& prefabName);

    // Prefab items, under the parameter lock. CreatePrefabItem takes the given table, or loads it
    // from the prefab's script module, and adds a use to the item of each base prefab found (a base
    // without an item gets one first).
    PrefabItem* FindItem(const Kestro::PrefabRes::Prefab* prefab);
    PrefabItem* CreatePrefabItem(const Kestro::PrefabRes::Prefab* prefab, const LuaRef& table, const fStringA& name,
                                 const fArray<fStringA>* baseNames = nullptr);
    void AddPrefabUse(const Kestro::PrefabRes::Prefab* prefab);
    // One use less; at none the item goes (a prefab compiled at run time is freed) and its base
    // prefabs are released the same way.
    void ReleasePrefab(const Kestro::PrefabRes::Prefab* prefab);
    uint64_t PrefabItemCount();
    // Names of the run-time compiled prefabs, then the overlay's prefab resources, without '/' and
    // containing the filter when one is given.
    void EnumerateRootPrefabs(const fStringA& filter, fArray<fStringA>& names);

    uint32_t TransformComponentId() const { return m_transformId; }
    uint32_t EntityNameComponentId() const { return m_entityNameId; }
    PrefabBuildTable* BuildTable() const { return m_buildTable; }
    const SpecValueTypeSet& ValueTypes() const { return *m_valueTypes; }
    // The value types that resolve entity paths through the build table (after Start).
    SpecValueTypeSet* EntityValueTypes() const { return m_entityValueTypes; }
    const SpecFieldCompilerSet& FieldCompilers() const { return *m_compilers; }
    const PublicPropertyCompiler& PropertyCompiler() const { return *m_propertyCompiler; }
    EntityNameComponentManager* EntityNames() const { return m_entityNames; }
    LuaStateHolder* ScriptState() const { return m_scriptState; }

    // PrefabResourceLookup
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override;
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override;
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) override;
    // The table of the prefab's item, made on first use with that name.
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override;
    // A prefab compiled at run time, found by name before the resources; the caller keeps it alive.
    void AddCompiledPrefab(const fStringA& name, const Kestro::PrefabRes::Prefab* prefab);

    Entity::EntityManagerImpl* GetEntityManager() const { return m_entityManager; }
    // The world's overlay stack context, once the world has made it (before entities are queued).
    void SetResourceContext(ResourceProvider* resources) { m_resources = resources; }
    ResourceProvider* ResourceContext() const { return m_resources; }
    // Introspection for tests.
    uint64_t ParameterHolderCount(EntityID entity, uint32_t componentId);
    bool HasInstance(EntityID entity);

private:
    // Component flags cached per id: looked up, implemented in script, holds entity references.
    enum ComponentFlag : uint8_t
    {
        FlagKnown = 1,
        FlagScript = 2,
        FlagEntityReferences = 4,
    };

    void ProcessCreateRequests(CreationMap& creations);
    // A node's definition table, read from its parent's only when the build needs it.
    struct LazyTable
    {
        const LuaRef* direct = nullptr;
        LazyTable* parent = nullptr;
        const char* name = nullptr;
        LuaRef value;
        bool done = false;
        const LuaRef& Get();
    };
    void BuildEntity(const Kestro::PrefabRes::CompiledPrefabNode* node, LazyTable& table, PrefabItem* item,
                     uint32_t entry, EntityID parent, int64_t token, const TransformParams* transform,
                     PropertyValueSource* values, const char* name);
    uint8_t ComponentFlags(uint32_t componentId, const char* name);
    // The bytes a component reads from its parameter block: its specification's struct (0 without
    // a specification). Cached with the flags.
    uint32_t ComponentBlockBytes(uint32_t componentId, const char* name);
    // A resource prefab's parameter blocks lie whole in the archive blocks that hold them, each as
    // long as its component reads; else one line names the archive and the block, and false.
    bool ParameterBlocksHeld(const Kestro::PrefabRes::CompiledPrefabNode* node, const char* prefabName, uint32_t depth);
    // A counted block entered in the parameter map under {entity, componentId}.
    const void* EnterBlock(EntityID entity, uint32_t componentId, void* block);
    LuaRef LoadDefinitionTable(const Kestro::PrefabRes::Prefab* prefab, fArray<fStringA>& baseNames);
    int32_t FindComponentId(const char* name) const;
    // Under the parameter lock: enters the holder under {entity, componentId}; Insert adds a
    // reference, Adopt takes over one that the caller holds.
    void InsertParams(EntityID entity, uint32_t componentId, ComponentParams* params);
    void AdoptParams(EntityID entity, uint32_t componentId, ComponentParams* params);
    // Releases every holder of the pair and forgets it (under the parameter lock).
    void ReleasePairParams(const fHashPair64_32& key);
    // Under the parameter lock: room for that many more pairs (and, for a creation phase, that
    // many more instances).
    void ReserveParams(uint64_t more, uint64_t moreInstances = 0);
    void AddPendingRequest(int64_t token);
    static void DiscardCreations(CreationMap& creations);
    static void DiscardAdditions(AdditionMap& additions);
    void OnComponentsRemoved(const void* message);
    void OnEntitiesAboutToBeDestroyed(const void* message);
    void ReleaseAllParams();
    void FreeItems();

    Entity::EntityManagerImpl* m_entityManager;
    Messaging::Manager* m_messaging;
    ComponentManagerSet* m_managers;
    ResourceProvider* m_resources;
    ContentOverlayContext* m_overlay;
    LuaStateHolder* m_scriptState;
    uint32_t m_transformId = ~0u;
    uint32_t m_entityNameId = ~0u;
    PrefabBuildTable* m_buildTable = nullptr;
    SpecValueTypeSet* m_valueTypes;
    SpecValueTypeSet* m_entityValueTypes = nullptr;
    SpecFieldCompilerSet* m_compilers;
    uint64_t m_nameCounter = 0;  // touched only by the processing run
    PublicPropertyCompiler* m_propertyCompiler;
    EntityNameComponentManager* m_entityNames = nullptr;
    fArray<uint8_t> m_componentFlags;  // under the parameter lock
    fArray<uint32_t> m_componentBlockBytes;  // beside the flags, set when a flag becomes known
    // One entity's lists, reused: each is filled and handed over before the node's children are built.
    fArray<ComponentAddEntry> m_buildList;
    fArray<ComponentParams*> m_buildBlocks;
    fArray<uint32_t> m_buildBlockIds;
    fArray<Entity::ComponentAddRequest> m_buildRequests;
    Messaging::MessageReceiver* m_removedReceiver = nullptr;
    Messaging::MessageReceiver* m_destroyedReceiver = nullptr;
    bool m_started = false;

    // The creation, addition and removal queues, each with its lock.
    PrefabRequestQueue<CreationMap> m_creations;
    PrefabRequestQueue<AdditionMap> m_additions;
    PrefabRequestQueue<RemovalMap> m_removals;

    // The holders of a pair's accepted additions, oldest first: the one in m_params is the block of
    // the component the entity has; later ones belong to re-additions still to be applied and wait
    // in m_laterParams, which holds only pairs with more than one. Most pairs have one holder, so
    // the main map stays a flat table of single holders.
    EntityFlatMap<fHashPair64_32, ComponentParams*> m_params;
    fHashMap<fHashPair64_32, fArray<ComponentParams*>> m_laterParams;
    EntityFlatMap<EntityID, const Kestro::PrefabRes::Prefab*> m_instances;
    fHashMap<const Kestro::PrefabRes::Prefab*, uint32_t> m_itemIndex;
    fArray<PrefabItem*> m_items;
    fHashMap<fStringA, const Kestro::PrefabRes::Prefab*> m_compiledPrefabs;  // under the parameter lock

    fReadWriteLock m_parameterLock;
};
} // namespace Prefabs
