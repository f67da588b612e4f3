// A world's component managers by component id, and the processing order derived from their
// feature declarations: providers are added before requirers and removed after them, in stages
// that run on any thread, the main thread or the render thread. Tables and stages are fixed at
// set-up and read afterwards without a lock. A dependency cycle refuses the set-up.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentMask.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

struct ComponentStage
{
    int32_t kind = 0;  // 0 any thread, 1 main thread, 2 render thread
    fArray<ComponentMask> groups;  // each group holds ids of one dependency layer
};

class ComponentManagerSet : public WorldService
{
public:
    static const uint32_t kServiceTypeId;

    explicit ComponentManagerSet(ComponentRegistries* registries) : m_registries(registries) {}
    ~ComponentManagerSet() override = default;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Finds or registers the manager's name and stores it at its id and under its name; a later
    // manager of the same name (in any letter case) takes the earlier one's place in both.
    void AddComponentManager(ComponentManagerBase* manager);

    // Constructs, configures and initialises every manager, then fixes the tables, the order and
    // the stages. False (logged, LastError set, no stages) when the features form a cycle.
    bool SetUp(const Entity::ComponentManagerSetUpContext& context);

    void StartAll();
    void ActivateAll(void* a, void* b);
    void DeactivateAll(void* a, void* b);
    // Stopping in ascending id order, as the world does when it stops its managers.
    void StopAll();
    // Teardown over the remove stages: dependents before what they depend on (after a refused
    // set-up, descending ids).
    void FreeDataAll(const ComponentMask& mask);
    void ShutdownAll(const ComponentMask& mask);
    void DeleteAll(const ComponentMask& mask);

    ComponentRegistries* Registries() const { return m_registries; }
    uint64_t ManagerCount() const { return m_managers.Count(); }
    ComponentManagerBase* Manager(uint32_t id) const { return id < m_managers.Count() ? m_managers[id] : nullptr; }
    ComponentManagerBase* FindManager(const fStringA& name) const
    {
        ComponentManagerBase* const* m = m_managersByName.FindValue(name);
        return m ? *m : nullptr;
    }
    const ComponentMask& Present() const { return m_present; }
    const FeatureMask& ProvidedBy(uint32_t id) const { return m_provided[id]; }
    const FeatureMask& ActivatedManuallyBy(uint32_t id) const { return m_activatedManually[id]; }
    const FeatureMask& RequiredBy(uint32_t id) const { return m_required[id]; }
    const FeatureMask& RequiredActiveBeforeAddBy(uint32_t id) const { return m_requiredActiveBeforeAdd[id]; }
    const FeatureMask& RequiredOnAnotherEntityBy(uint32_t id) const { return m_requiredOnAnotherEntity[id]; }
    const ComponentMask& Providers(uint32_t feature) const { return m_providers[feature]; }
    const ComponentMask& Requirers(uint32_t feature) const { return m_requirers[feature]; }
    const ComponentMask& OrderSatisfied() const { return m_orderSatisfied; }
    const fArray<ComponentStage>& AddStages() const { return m_addStages; }
    const fArray<ComponentStage>& RemoveStages() const { return m_removeStages; }
    const fArray<ComponentMask>& Layers() const { return m_layers; }
    const fStringA& LastError() const { return m_lastError; }

private:
    bool ComputeLayers();
    void ComputeStages();
    template <typename F>
    void VisitRemoveOrder(const ComponentMask& mask, F&& f);

    ComponentRegistries* m_registries;
    fArray<ComponentManagerBase*> m_managers;
    fTreeMap<fStringA, ComponentManagerBase*, fStringNoCaseLess> m_managersByName;
    ComponentMask m_present;
    fArray<FeatureMask> m_provided;
    fArray<FeatureMask> m_activatedManually;
    fArray<FeatureMask> m_required;
    fArray<FeatureMask> m_requiredActiveBeforeAdd;
    fArray<FeatureMask> m_requiredOnAnotherEntity;
    fArray<ComponentMask> m_providers;
    fArray<ComponentMask> m_requirers;
    ComponentMask m_addThreadMain;
    ComponentMask m_addThreadRender;
    ComponentMask m_removeThreadMain;
    ComponentMask m_removeThreadRender;
    fArray<ComponentStage> m_addStages;
    fArray<ComponentStage> m_removeStages;
    ComponentMask m_orderSatisfied;
    fArray<ComponentMask> m_layers;
    fStringA m_lastError;
};

namespace Entity
{
// The union of the provided features of the components in the mask.
FeatureMask CollectFeatureMask(const ComponentManagerSet& set, const ComponentMask& components);
bool AnyComponentProvidesFeature(const ComponentManagerSet& set, const ComponentMask& components, uint32_t feature);
} // namespace Entity
