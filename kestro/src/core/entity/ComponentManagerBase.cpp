// Component manager base: handler registration, feature declarations, construction in a world.
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/entity/EntityLog.h"

// Holds what component managers share: message receivers, feature masks and the steps that set a
// manager up in a world. ConstructInWorld stores the world's services first, then runs Construct,
// Configure and the optional spec resource, which adds to the features Configure declared.
// Registered receivers reach the message queues through ConnectMessageHandlers and leave them
// through StopAndDisconnect, so that call needs the messaging manager still alive. The batch
// additions here refuse everything; a manager overrides the form that fits its kind of spec.
KESTRO_LOG_CHANNEL(g_logComponentManager, "ComponentManager");

ComponentManagerBase::ComponentManagerBase(const fStringA& name) : m_name(name) {}

ComponentManagerBase::~ComponentManagerBase()
{
    ReleaseHandlers();
}

// A connected receiver carries two references, one per map, so both loops have to release.
// Clearing the maps lets the destructor call this again after StopAndDisconnect without a second
// release. The queues are not told here, although they hold addresses of m_connectedHandlers
// slots, so connected receivers must be taken out of them beforehand.
void ComponentManagerBase::ReleaseHandlers()
{
    for (auto& entry : m_connectedHandlers)
        entry.value->Release();
    m_connectedHandlers.Clear();
    for (auto& entry : m_registeredHandlers)
        entry.value.receiver->Release();
    m_registeredHandlers.Clear();
}

void ComponentManagerBase::Construct(World*, ScriptContextProvider*, Entity::ScriptTableReference* scriptTable)
{
    // The callee owns the reference it is handed, so an override has to keep or release it too.
    if (scriptTable)
        scriptTable->Release();
}

bool ComponentManagerBase::AddComponentsToEntities(const Entity::NativeAddBatch&, fStringA* error)
{
    // A Lua manager that gets here was given the wrong kind of spec, hence the longer text; a C++
    // manager gets here by not overriding this form. The caller may pass null for error.
    if (error)
        error->AssignCString(IsLuaComponent()
                                 ? "Lua component manager is trying to use C++ spec for component addition. Is it "
                                   "missing IsLuaComponent=true from its .specdef resource?"
                                 : "unsupported");
    return false;
}

bool ComponentManagerBase::AddComponentsToEntities(const Entity::ScriptAddBatch&, fStringA* error)
{
    if (error)
        error->AssignCString(!IsLuaComponent()
                                 ? "C++ component manager is trying to use Lua spec for component addition. Is it "
                                   "specifying IsLuaComponent=true in its .specdef resource by mistake?"
                                 : "unsupported");
    return false;
}

// A manager named Foo with n = 3 and a debug count of 12 gives "Foo (3/12)".
void ComponentManagerBase::Describe(fStringA& output, uint32_t n) const
{
    output.Assign(m_name);
    output.AppendCString(" (");
    output.AppendUInt(n);
    output.AppendCString("/");
    output.AppendUInt(GetDebugCount());
    output.AppendCString(")");
}

// Takes over the caller's reference to the receiver: there is no AddRef here, yet ReleaseHandlers
// releases it. Each pair of type index and kind has one slot, so registering the pair again
// replaces its receiver.
void ComponentManagerBase::RegisterMessageHandler(uint32_t typeIndex, Messaging::MessageReceiver* receiver,
                                                  Messaging::ReceiverKind kind)
{
    RegisteredHandler& slot = m_registeredHandlers.FindOrAdd({typeIndex, uint32_t(kind)});
    if (slot.receiver)
        slot.receiver->Release();
    slot.receiver = receiver;
    // Makes the next ConnectMessageHandlers pick the entry up again. Until then a replaced
    // receiver stays in its connected slot, kept alive by that map's own reference.
    slot.connected = 0;
}

void ComponentManagerBase::ConnectMessageHandlers()
{
    for (auto& entry : m_registeredHandlers)
    {
        RegisteredHandler& handler = entry.value;
        if (handler.connected)
            continue;
        // This reference belongs to the connected map and is separate from the one the
        // registration holds.
        handler.receiver->AddRef();
        auto inserted = m_connectedHandlers.Insert(entry.key, handler.receiver);
        if (inserted.second)
        {
            m_messaging->GetQueue(entry.key.typeIndex)
                .AddReceiver(&inserted.first->value, Messaging::ReceiverKind(entry.key.kind));
        }
        else if (inserted.first)
        {
            // A replaced handler of a key that is still connected: the queue already holds the
            // address of this slot, so the new receiver takes the slot's place.
            inserted.first->value->Release();
            inserted.first->value = handler.receiver;
        }
        else
        {
            // The insert gave no slot, so its reference goes back; connected stays 0 and a later
            // call tries again.
            handler.receiver->Release();
            continue;
        }
        handler.connected = 1;
    }
}

void ComponentManagerBase::StopAndDisconnect()
{
    Stop();
    // Passes the same slot addresses that AddReceiver got, so it has to come before
    // ReleaseHandlers clears the map.
    for (auto& entry : m_connectedHandlers)
        m_messaging->GetQueue(entry.key.typeIndex).RemoveReceiver(&entry.value);
    ReleaseHandlers();
}

// Bits are only set here, so declaring a feature again with multipleImplementations true does not
// lift an earlier exclusive mark.
void ComponentManagerBase::AddProvidedFeature(uint32_t featureId, bool multipleImplementations, int32_t activatedManually)
{
    m_provided.Set(featureId);
    if (!multipleImplementations)
        m_providedExclusively.Set(featureId);
    if (activatedManually == 1)
        m_activatedManually.Set(featureId);
}

void ComponentManagerBase::AddRequiredFeature(uint32_t featureId, bool notRequiredBeforeAdd)
{
    m_required.Set(featureId);
    m_requiredSameEntity.Set(featureId);
    // The flag is inverted: passing false is what demands the feature before the addition.
    if (!notRequiredBeforeAdd)
        m_requiredActiveBeforeAdd.Set(featureId);
}

void ComponentManagerBase::AddRequiredFeatureOnAnotherEntity(uint32_t featureId, bool untested)
{
    m_required.Set(featureId);
    m_requiredOnAnotherEntity.Set(featureId);
    if (!untested)
        m_requiredOnAnotherEntityTested.Set(featureId);
}

FeatureMask ComponentManagerBase::FeatureMaskFromNames(const char* const* names, uint32_t count)
{
    FeatureMask mask;
    for (uint32_t i = 0; i < count; ++i)
    {
        fStringA name(names[i] ? names[i] : "");
        // Registers names not seen yet, so a manager can require a feature before its provider has
        // been set up.
        mask.Set(m_registries->features.FindOrRegister(name));
    }
    return mask;
}

void ComponentManagerBase::ApplySpecFeatures(const Entity::SpecDefFeatures& spec)
{
    using L = Entity::SpecDefFeatures;
    FeatureMask p = FeatureMaskFromNames(spec.names[L::Provided], spec.counts[L::Provided]);
    FeatureMask r = FeatureMaskFromNames(spec.names[L::Required], spec.counts[L::Required]);
    FeatureMask o = FeatureMaskFromNames(spec.names[L::RequiredOptional], spec.counts[L::RequiredOptional]);
    FeatureMask a = FeatureMaskFromNames(spec.names[L::RequiredOnAnotherEntity], spec.counts[L::RequiredOnAnotherEntity]);
    // Every step reads the masks as they were before this call.
    const FeatureMask provided = m_provided;
    const FeatureMask sameEntity = m_requiredSameEntity;
    const FeatureMask optional = m_optional;
    const FeatureMask otherEntity = m_requiredOnAnotherEntity;

    // A feature Configure already provides is masked out, so one declared with multiple
    // implementations does not become exclusive through the spec.
    FeatureMask newProvided = AndNot(p, provided);
    m_provided |= newProvided;
    m_providedExclusively |= newProvided;

    // If the spec requires {3, 5, 8} while 5 is already required on the same entity and 8 on
    // another, only 3 is added, and 5 keeps the before-add setting Configure chose.
    FeatureMask newRequired = AndNot(AndNot(AndNot(r, sameEntity), optional), otherEntity);
    m_required |= newRequired;
    m_requiredSameEntity |= newRequired;
    m_requiredActiveBeforeAdd |= newRequired;

    // Masks out earlier optional features only, so one that Configure required can still turn
    // optional here, and then also counts as required before the addition.
    FeatureMask newOptional = AndNot(o, optional);
    m_required |= newOptional;
    m_requiredSameEntity |= newOptional;
    m_requiredActiveBeforeAdd |= newOptional;
    m_optional |= newOptional;

    FeatureMask newOther = AndNot(a, otherEntity);
    m_required |= newOther;
    m_requiredOnAnotherEntity |= newOther;
    m_requiredOnAnotherEntityTested |= newOther;
}

void ComponentManagerBase::ActivateFeatureForEntity(EntityID entity, uint32_t featureId)
{
    FeatureMask mask;
    mask.Set(featureId);
    m_entityManager->Lock();
    m_entityManager->ReportFeatureActivation(entity, m_id, mask);
    m_entityManager->Unlock();
}

// Records only the part of the wanted features that the other entity's components provide: wanted
// {2, 7} against provided {2, 9} records {2}, and no overlap records nothing. The mask is copied
// under the lock, so the rest runs without it.
void ComponentManagerBase::RequireWhereProvided(Entity::OtherEntityRequirements* requirements, EntityID other,
                                                const FeatureMask& wanted)
{
    if (!requirements || !m_entityManager || other == 0 || wanted.IsEmpty())
        return;
    m_entityManager->Lock();
    const FeatureMask provided = m_entityManager->ComponentFeatures(other);
    m_entityManager->Unlock();
    FeatureMask required = wanted;
    required &= provided;
    if (!required.IsEmpty())
        requirements->PushBack({other, required});
}

// The lock covers the lookup only, not the caller's later use of the returned pointer.
void* ComponentManagerBase::GetComponentInterface(EntityID entity, uint32_t interfaceTypeId)
{
    m_entityManager->Lock();
    void* result = m_entityManager->GetComponentInterface(entity, interfaceTypeId);
    m_entityManager->Unlock();
    return result;
}

void ComponentManagerBase::ConstructInWorld(int32_t id, ComponentRegistries* registries,
                                            const Entity::ComponentManagerSetUpContext& context)
{
    // These fields come before Construct and Configure because the helpers those may call read
    // them; FeatureMaskFromNames, for one, needs m_registries.
    m_id = id;
    m_registries = registries;
    m_entityManager = context.entityManager;
    m_messaging = context.messaging;
    m_constructionContext = context.entityManager;
    Construct(context.world, context.scriptContextProvider,
              context.scriptTable ? context.scriptTable->NewReference() : nullptr);
    m_configuring = 1;
    Configure();
    // Runs after Configure because ApplySpecFeatures leaves out what is already declared. The
    // resource name is the manager's name plus the 8 characters of ":specdef"; when it does not
    // resolve, Configure's declarations stand alone.
    if (context.specs)
    {
        fStringA resourceName = fStringA::Concat(m_name.CStr(), m_name.Length(), ":specdef", 8);
        if (const Entity::SpecDefFeatures* spec = context.specs->ResolveSpecDef(context.resourceContext, resourceName))
            ApplySpecFeatures(*spec);
    }
    m_configuring = 0;
    // Set only for the duration of this call, unlike m_entityManager, which stays.
    m_constructionContext = nullptr;
}

namespace
{
void FillAccepted(fLiteArray<uint8_t>& accepted, uint64_t n, bool ok)
{
    accepted.Resize(n);
    for (uint64_t i = 0; i < n; ++i)
        accepted[i] = ok ? 1 : 0;
}
} // namespace

void ComponentManagerBase::AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                                           fLiteArray<uint8_t>& accepted)
{
    // One verdict is copied to the whole batch: a failed batch of three reports 0, 0, 0. A manager
    // that can keep some entries of a failing batch has to override this, or the entries it did
    // add are reported as refused.
    FillAccepted(accepted, batch.Count(), AddComponentsToEntities(batch, error));
}

void ComponentManagerBase::AddComponentsToEntitiesPerEntry(const Entity::ScriptAddBatch& batch, fStringA* error,
                                                           fLiteArray<uint8_t>& accepted)
{
    FillAccepted(accepted, batch.Count(), AddComponentsToEntities(batch, error));
}
