// The generic batch loops of native component managers: a manager overrides the native forms of
// AddComponentsToEntities and AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent with these,
// instantiated over its own single-entity operations.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

namespace Entity
{
// Adds entries in order; stops at the first failure (earlier additions stay; the error text holds
// what the failing addition wrote). `add(const EntityID*, const void* spec, fStringA* error)`.
// An empty batch succeeds.
template <typename Add>
bool AddComponentsBatch(const NativeAddBatch& batch, fStringA* error, Add&& add)
{
    for (const auto& entry : batch)
    {
        EntityID entity = entry.entity;
        if (!add(&entity, entry.spec, error))
            return false;
    }
    return true;
}

// Every entry is processed; `require(const EntityID*, const void* spec, OtherEntityRequirements*)`.
template <typename Require>
void AddFeatureRequirementsBatch(const NativeFeatureBatch& batch, Require&& require)
{
    for (const auto& entry : batch)
    {
        EntityID entity = entry.entity;
        require(&entity, entry.spec, entry.requirements);
    }
}

// A native manager whose additions go through Derived::AddComponentToEntity (const EntityID*,
// const Spec*, fStringA* error) -> bool, and whose feature requirements on other entities go
// through Derived::AddFeaturesRequiredOnOtherEntity (const EntityID*, const Spec*,
// OtherEntityRequirements*) when it declares kHasOtherEntityRequirements.
template <typename Derived, typename Spec>
class NativeComponentManager : public ComponentManagerBase
{
public:
    using ComponentManagerBase::ComponentManagerBase;
    using ComponentManagerBase::AddComponentsToEntities;
    using ComponentManagerBase::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent;

    int64_t GetSpecSize() const override { return int64_t(sizeof(Spec)); }

    bool AddComponentsToEntities(const NativeAddBatch& batch, fStringA* error) override
    {
        auto* self = static_cast<Derived*>(this);
        return AddComponentsBatch(batch, error, [self](const EntityID* entity, const void* spec, fStringA* e) {
            return self->AddComponentToEntity(entity, static_cast<const Spec*>(spec), e);
        });
    }

    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const NativeFeatureBatch& batch) override
    {
        if constexpr (Derived::kHasOtherEntityRequirements)
        {
            auto* self = static_cast<Derived*>(this);
            AddFeatureRequirementsBatch(batch, [self](const EntityID* entity, const void* spec,
                                                      OtherEntityRequirements* requirements) {
                self->AddFeaturesRequiredOnOtherEntity(entity, static_cast<const Spec*>(spec), requirements);
            });
        }
    }
};
} // namespace Entity
