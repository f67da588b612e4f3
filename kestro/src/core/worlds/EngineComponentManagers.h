// The engine's component managers found by component name, and the stand-in for managers whose
// owners are not built yet: it accepts its components and does nothing each frame, so that every
// world carries the whole engine list under the engine's names and ids.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"

#include <atomic>
#include <cstdint>

class EngineComponentManagerStub : public ComponentManagerBase
{
public:
    EngineComponentManagerStub(const char* name, int64_t specSize = 0, const char* providedFeature = nullptr)
        : ComponentManagerBase(fStringA(name)), m_specSize(specSize), m_feature(providedFeature)
    {
    }
    void Configure() override
    {
        if (m_feature)
            AddProvidedFeature(GetRegistries()->features.FindOrRegister(m_feature), true, 0);
    }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override { m_entities.Clear(); }
    int64_t GetSpecSize() const override { return m_specSize; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*) override
    {
        for (const auto& row : batch)
            m_entities[row.entity] = 1;
        return true;
    }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override
    {
        for (EntityID e : entities)
            m_entities.Erase(e);
    }

    uint64_t Count() const { return m_entities.Size(); }

private:
    int64_t m_specSize;
    const char* m_feature;
    fHashMap<EntityID, uint8_t> m_entities;
};

// The component id registered under the name (any letter case), -1 when none.
inline int32_t FindComponentIdByName(const ComponentManagerSet& set, const char* name)
{
    return set.Registries()->components.FindIdByName(fStringA(name));
}

#define KESTRO_FIND_COMPONENT_ID(Name) \
    inline int32_t FindComponentId_##Name(const ComponentManagerSet& set) { return FindComponentIdByName(set, #Name); }
KESTRO_FIND_COMPONENT_ID(SkeletonDebug)
KESTRO_FIND_COMPONENT_ID(PhysicsStaticObject)
KESTRO_FIND_COMPONENT_ID(TriggerTimer)
KESTRO_FIND_COMPONENT_ID(Listener)
KESTRO_FIND_COMPONENT_ID(AudioEmitterTest)
KESTRO_FIND_COMPONENT_ID(AudioAmbienceSnippet)
KESTRO_FIND_COMPONENT_ID(AudioAmbienceFragment)
KESTRO_FIND_COMPONENT_ID(AudioAmbienceBackground)
KESTRO_FIND_COMPONENT_ID(AnimationControl)
KESTRO_FIND_COMPONENT_ID(MotionGraphAudio)
KESTRO_FIND_COMPONENT_ID(BoneTransform)
KESTRO_FIND_COMPONENT_ID(BoidFlock)
KESTRO_FIND_COMPONENT_ID(SoundBoxActor)
KESTRO_FIND_COMPONENT_ID(VoxelTerrain)
KESTRO_FIND_COMPONENT_ID(VoxelTerrainOcclusion)
KESTRO_FIND_COMPONENT_ID(MeshPath)
KESTRO_FIND_COMPONENT_ID(Camera)
KESTRO_FIND_COMPONENT_ID(ModelUITexture)
#undef KESTRO_FIND_COMPONENT_ID

// The manager registered under the name; null when the name is not registered.
inline ComponentManagerBase* FindComponentManagerByName(const ComponentManagerSet& set, const char* name)
{
    const int32_t id = FindComponentIdByName(set, name);
    return id < 0 ? nullptr : set.Manager(uint32_t(id));
}
inline ComponentManagerBase* FindComponentManager_PhysicsSkeleton(const ComponentManagerSet& set)
{
    return FindComponentManagerByName(set, "PhysicsSkeleton");
}
inline ComponentManagerBase* FindComponentManager_ParticleTrigger(const ComponentManagerSet& set)
{
    return FindComponentManagerByName(set, "ParticleTrigger");
}
inline ComponentManagerBase* FindComponentManager_SpatialDatabase(const ComponentManagerSet& set)
{
    return FindComponentManagerByName(set, "SpatialDatabase");
}
inline ComponentManagerBase* FindComponentManager_AssetPackageLoader(const ComponentManagerSet& set)
{
    return FindComponentManagerByName(set, "AssetPackageLoader");
}
// The "Transform" manager at the registry's transform id; null when the set has no registries or
// no transform component.
inline ComponentManagerBase* FindComponentManager_Transform(const ComponentManagerSet& set)
{
    const int32_t id = set.Registries() ? set.Registries()->components.FindTransformID() : -1;
    return id < 0 ? nullptr : set.Manager(uint32_t(id));
}
