// The narrow services a component manager and the manager set call into: the entity manager, the
// component specification resources, the world's script table. Worlds pass their real services;
// the world, the script context provider and the resource context are only passed through.
#pragma once

#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class World;
class ScriptContextProvider;
class ResourceContext;
class LuaRef;

namespace Messaging
{
class Manager;
}

namespace Entity
{
// The calls the manager base and the set make on the world's entity manager.
class EntityManagerInterface
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Under the lock: the component's manager activated these features for the entity.
    virtual void ReportFeatureActivation(EntityID entity, int32_t componentId, const FeatureMask& features) = 0;
    // Under the lock: the interface one of the entity's components registered for the type, or null.
    virtual void* GetComponentInterface(EntityID entity, uint32_t interfaceTypeId) = 0;
    // Under the lock: the features the entity's components provide, those added and those still on
    // their way (none for an entity the manager does not know).
    virtual FeatureMask ComponentFeatures(EntityID entity) { return FeatureMask(); }
    // Called once the managers are set up.
    virtual void TrimInterfaceTable() {}

protected:
    ~EntityManagerInterface() = default;
};

// The feature section of a component's specification resource ("<component>:specdef").
struct SpecDefFeatures
{
    enum List : uint32_t
    {
        Provided = 0,
        Required = 1,
        RequiredOptional = 2,
        RequiredOnAnotherEntity = 3,
        ListCount = 4,
    };
    uint8_t counts[ListCount] = {};
    const char* const* names[ListCount] = {};
};

// Resolves specification resources in a resource context.
class ComponentSpecResolver
{
public:
    // The resolved specification's features, or null when the name does not resolve.
    virtual const SpecDefFeatures* ResolveSpecDef(ResourceContext* context, const fStringA& resourceName) = 0;

protected:
    ~ComponentSpecResolver() = default;
};

// A counted reference to the world's script table; the receiver of a reference releases it.
class ScriptTableReference
{
public:
    virtual ScriptTableReference* NewReference() = 0;
    virtual void Release() = 0;
    // The table as a script value; null when the reference holds none.
    virtual const LuaRef* ScriptTable() const { return nullptr; }

protected:
    ~ScriptTableReference() = default;
};

// What the manager set needs of its world for set-up; the world fills it from its services.
struct ComponentManagerSetUpContext
{
    World* world = nullptr;
    EntityManagerInterface* entityManager = nullptr;
    Messaging::Manager* messaging = nullptr;
    ScriptContextProvider* scriptContextProvider = nullptr;
    ResourceContext* resourceContext = nullptr;
    ComponentSpecResolver* specs = nullptr;
    // One reference, released when set-up ends; may be null.
    ScriptTableReference* scriptTable = nullptr;
};
} // namespace Entity
