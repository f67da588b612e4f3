// Base of every component manager, native or script-implemented. Holds the manager's identity,
// its message handlers, frame times, thread requirements and feature declarations; the virtual
// operations below are the fixed interface through which worlds and the entity manager drive it.
// Feature masks and thread settings are final once Init has run (the manager set copies them).
#pragma once

#include "kestro/src/core/containers/PooledList.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>

class ComponentManagerSet;
class LuaSpecValue;  // a script specification value, owned by the script host
class DebugInspectOutput;

namespace Entity
{
// Node source of the entity system's lists: blocks of the program's shared lock-free node pools
// (the heap for nodes too large for them), so lists that come and go every frame allocate nothing.
template <typename Node>
struct SharedPoolNodeSource
{
    void* Alloc(size_t) { return fHashDetail::AllocNode<Node>(); }
    void Free(void* node) { fHashDetail::FreeNode(static_cast<Node*>(node)); }
};
template <typename T>
using PooledNodeList = PooledList<T, SharedPoolNodeSource<fListDetail::Node<T>>>;

// {other entity; features it must provide}, appended by managers for each addition.
struct OtherEntityRequirement
{
    EntityID other;
    FeatureMask features;
};
using OtherEntityRequirements = PooledNodeList<OtherEntityRequirement>;

template <typename Spec>
struct FeatureRequirementRequest
{
    EntityID entity;
    Spec spec;
    OtherEntityRequirements* requirements;
};
template <typename Spec>
struct AddComponentRequest
{
    EntityID entity;
    Spec spec;
};

using NativeFeatureBatch = fLiteArray<FeatureRequirementRequest<const void*>>;
using ScriptFeatureBatch = fLiteArray<FeatureRequirementRequest<LuaSpecValue*>>;
using NativeAddBatch = fLiteArray<AddComponentRequest<const void*>>;
using ScriptAddBatch = fLiteArray<AddComponentRequest<LuaSpecValue*>>;
} // namespace Entity

enum class ComponentThread : int32_t
{
    Any = 0,
    Main = 1,
    Render = 2,
};

class ComponentManagerBase
{
public:
    explicit ComponentManagerBase(const fStringA& name);
    // Releases the handler maps (and so the receivers) and the name.
    virtual ~ComponentManagerBase();
    ComponentManagerBase(const ComponentManagerBase&) = delete;
    ComponentManagerBase& operator=(const ComponentManagerBase&) = delete;

    // Releases the table reference it is given.
    virtual void Construct(World* world, ScriptContextProvider* provider, Entity::ScriptTableReference* scriptTable);
    virtual void Configure() {}
    virtual void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) = 0;
    virtual void Start() {}
    virtual void Stop() {}
    virtual void OnWorldActivation(void* a, void* b) {}
    virtual void OnWorldDeactivation(void* a, void* b) {}
    virtual void FreeData() {}
    virtual void Shutdown() {}
    virtual bool IsValid() const { return true; }
    virtual bool IsLuaComponent() const { return false; }
    virtual int64_t GetSpecSize() const { return 0; }
    virtual void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) {}
    virtual void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::ScriptFeatureBatch& batch) {}
    // The base forms refuse: a manager overrides the form its specifications come in.
    virtual bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error);
    virtual bool AddComponentsToEntities(const Entity::ScriptAddBatch& batch, fStringA* error);
    // What the entity manager calls: accepted[i] = 1 when entry i was added. A manager that can
    // refuse single entries overrides these; the base forms take the batch result for every entry.
    virtual void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                                 fLiteArray<uint8_t>& accepted);
    virtual void AddComponentsToEntitiesPerEntry(const Entity::ScriptAddBatch& batch, fStringA* error,
                                                 fLiteArray<uint8_t>& accepted);
    virtual void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) = 0;
    virtual void DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output) {}
    virtual uint32_t GetDebugCount() const { return 0; }
    // "<name> (<n>/<debug count>)".
    virtual void Describe(fStringA& output, uint32_t n) const;
    virtual void DebugAction(EntityID entity) {}

    // Takes over the caller's reference; replaces (and releases) a receiver registered before
    // under the same type and kind. Connected by ConnectMessageHandlers.
    void RegisterMessageHandler(uint32_t typeIndex, Messaging::MessageReceiver* receiver, Messaging::ReceiverKind kind);
    void ConnectMessageHandlers();
    // Stop, then disconnect every connected handler and release both handler maps.
    void StopAndDisconnect();

    void AddProvidedFeature(uint32_t featureId, bool multipleImplementations, int32_t activatedManually);
    void AddRequiredFeature(uint32_t featureId, bool notRequiredBeforeAdd);
    void AddRequiredFeatureOnAnotherEntity(uint32_t featureId, bool untested);
    // Each name found or registered in the feature registry; a null name counts as the empty name.
    FeatureMask FeatureMaskFromNames(const char* const* names, uint32_t count);
    void ApplySpecFeatures(const Entity::SpecDefFeatures& spec);

    // Reports, under the entity manager's lock, that this manager activated the feature.
    void ActivateFeatureForEntity(EntityID entity, uint32_t featureId);
    // For AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent: requires of the other entity those
    // of the wanted features that its components provide or are about to. A feature that nothing on
    // it provides is not asked for: the addition would wait for it for ever.
    void RequireWhereProvided(Entity::OtherEntityRequirements* requirements, EntityID other, const FeatureMask& wanted);
    void* GetComponentInterface(EntityID entity, uint32_t interfaceTypeId);

    // Construction and configuration in a world, run by the manager set for each manager.
    void ConstructInWorld(int32_t id, ComponentRegistries* registries, const Entity::ComponentManagerSetUpContext& context);

    // The world writes the frame's step before the frame's tasks.
    void SetFrameTimes(float step, float realStep, int64_t stepNs, int64_t realStepNs)
    {
        m_timeStep = step;
        m_realTimeStep = realStep;
        m_timeStepNs = stepNs;
        m_realTimeStepNs = realStepNs;
    }

    float TimeStep() const { return m_timeStep; }
    float RealTimeStep() const { return m_realTimeStep; }
    int64_t TimeStepNs() const { return m_timeStepNs; }
    int64_t RealTimeStepNs() const { return m_realTimeStepNs; }

    const fStringA& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    bool IsInitialised() const { return m_initialised != 0; }
    void MarkInitialised() { m_initialised = 1; }
    bool IsConfiguring() const { return m_configuring != 0; }
    ComponentThread GetAddThread() const { return m_addThread; }
    ComponentThread GetRemoveThread() const { return m_removeThread; }
    ComponentRegistries* GetRegistries() const { return m_registries; }
    Entity::EntityManagerInterface* GetEntityManager() const { return m_entityManager; }
    Messaging::Manager* GetMessagingManager() const { return m_messaging; }
    Entity::EntityManagerInterface* GetConstructionContext() const { return m_constructionContext; }

    const FeatureMask& Provided() const { return m_provided; }
    const FeatureMask& ProvidedExclusively() const { return m_providedExclusively; }
    const FeatureMask& ActivatedManually() const { return m_activatedManually; }
    const FeatureMask& Required() const { return m_required; }
    const FeatureMask& RequiredOnSameEntity() const { return m_requiredSameEntity; }
    const FeatureMask& RequiredActiveBeforeAdd() const { return m_requiredActiveBeforeAdd; }
    const FeatureMask& Optional() const { return m_optional; }
    const FeatureMask& RequiredOnAnotherEntity() const { return m_requiredOnAnotherEntity; }
    const FeatureMask& RequiredOnAnotherEntityTested() const { return m_requiredOnAnotherEntityTested; }

    uint64_t RegisteredHandlerCount() const { return m_registeredHandlers.Size(); }
    uint64_t ConnectedHandlerCount() const { return m_connectedHandlers.Size(); }

protected:
    void SetAddThread(ComponentThread t) { m_addThread = t; }
    void SetRemoveThread(ComponentThread t) { m_removeThread = t; }

    float m_timeStep = 0.0f;
    float m_realTimeStep = 0.0f;
    int64_t m_timeStepNs = 0;
    int64_t m_realTimeStepNs = 0;

private:
    struct HandlerKey
    {
        uint32_t typeIndex;
        uint32_t kind;
        bool operator<(const HandlerKey& o) const
        {
            return typeIndex != o.typeIndex ? typeIndex < o.typeIndex : kind < o.kind;
        }
    };
    struct RegisteredHandler
    {
        Messaging::MessageReceiver* receiver;
        uint8_t connected;
    };

    void ReleaseHandlers();

    fStringA m_name;
    ComponentRegistries* m_registries = nullptr;
    Entity::EntityManagerInterface* m_entityManager = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    int32_t m_id = -1;
    // Each value holds one reference; a queue keeps the address of the value while connected.
    fTreeMap<HandlerKey, Messaging::MessageReceiver*> m_connectedHandlers;
    fTreeMap<HandlerKey, RegisteredHandler> m_registeredHandlers;
    FeatureMask m_provided;
    FeatureMask m_providedExclusively;
    FeatureMask m_activatedManually;
    FeatureMask m_required;
    FeatureMask m_requiredSameEntity;
    FeatureMask m_requiredActiveBeforeAdd;
    FeatureMask m_optional;
    FeatureMask m_requiredOnAnotherEntity;
    FeatureMask m_requiredOnAnotherEntityTested;
    uint8_t m_initialised = 0;
    uint8_t m_configuring = 0;
    ComponentThread m_addThread = ComponentThread::Any;
    ComponentThread m_removeThread = ComponentThread::Any;
    Entity::EntityManagerInterface* m_constructionContext = nullptr;
};
