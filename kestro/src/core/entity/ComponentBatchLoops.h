// The generic batch loops of native component managers: a manager overrides the native forms of
// AddComponentsToEntities and AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent with these,
// instantiated over its own single-entity operations.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

namespace Entity
{
// Adds entries in order; stops at the first failure (earlier additions stay; the error text holds
// what the failing addition wrote). `add(const EntityID*, const void* spec, fStringA* error)`.
// When `accepted` is given it reports every entry: 1 for the entries added before the failure,
// 0 for the failing entry and for the later ones, which were never handed over.
// An empty batch succeeds.
template <typename Add>
bool AddComponentsBatch(const NativeAddBatch& batch, fStringA* error, Add&& add,
                        fLiteArray<uint8_t>* accepted = nullptr)
{
    if (accepted)
    {
        accepted->Resize(batch.Count());
        for (uint64_t i = 0; i < batch.Count(); ++i)
            (*accepted)[i] = 0;
    }
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        EntityID entity = batch[i].entity;
        if (!add(&entity, batch[i].spec, error))
            return false;
        if (accepted)
            (*accepted)[i] = 1;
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
    using ComponentManagerBase::AddComponentsToEntitiesPerEntry;

    int64_t GetSpecSize() const override { return int64_t(sizeof(Spec)); }

    bool AddComponentsToEntities(const NativeAddBatch& batch, fStringA* error) override
    {
        return AddEach(batch, error, nullptr);
    }

    // The entity manager keeps exactly the entries this manager added.
    void AddComponentsToEntitiesPerEntry(const NativeAddBatch& batch, fStringA* error,
                                         fLiteArray<uint8_t>& accepted) override
    {
        AddEach(batch, error, &accepted);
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

private:
    bool AddEach(const NativeAddBatch& batch, fStringA* error, fLiteArray<uint8_t>* accepted)
    {
        auto* self = static_cast<Derived*>(this);
        return AddComponentsBatch(
            batch, error,
            [self](const EntityID* entity, const void* spec, fStringA* e) {
                return self->AddComponentToEntity(entity, static_cast<const Spec*>(spec), e);
            },
            accepted);
    }
};
} // namespace Entity
