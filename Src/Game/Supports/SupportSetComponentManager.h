// "SupportSet": per support-set entity the runtime support set built from its "supportset"
// resource. Tube supports find a set through its entity; a set exists only while its component does.
// Adds, removes and lookups run on the entity manager's batches and the support task, never together.
#pragma once

#include "Src/Game/Supports/RuntimeSupportSet.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <memory>
#include <unordered_map>

class World;

class ComponentRegistry;

namespace Game::Supports
{
struct SupportSetSpec
{
    const char* name;  // the "supportset" resource's name
};
static_assert(sizeof(SupportSetSpec) == 8, "the SupportSet specification record");

// Where support sets come from: the loaded data of a named set in the entity's asset package (null
// while it is not loaded, not there or refused by its layout check) and the models' bones.
class SupportSetSource
{
public:
    virtual ~SupportSetSource() = default;
    virtual const SupportSetRecord* FindSupportSetData(EntityID entity, const char* name) = 0;
    // Null: no skeletons (every bone is missing).
    virtual const TrackLib::TrackModelBones* Bones() = 0;
    // A part's drawn model, the "model2" record of that name in the entity's asset package; null
    // when it is not there (the part then draws nothing).
    virtual const void* FindModel(EntityID entity, const char* name)
    {
        (void)entity;
        (void)name;
        return nullptr;
    }
    // Where the parts' materials are named (null: they draw with the default material).
    virtual ResourceProvider* MaterialResources(EntityID entity)
    {
        (void)entity;
        return nullptr;
    }
};

class SupportSetComponentManager final : public ComponentManagerBase
{
public:
    // The component id registered under "SupportSet"; the registry's invalid id (-1) when it is not.
    static int32_t LookupComponentID(const ComponentRegistry& registry);
    static constexpr const char* kName = "SupportSet";

    SupportSetComponentManager();
    ~SupportSetComponentManager() override;

    void Configure() override;
    // Takes the world's resources as the source unless one was given.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(SupportSetSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    using ComponentManagerBase::AddComponentsToEntities;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetSource(SupportSetSource* source) { m_source = source; }
    // False with "Could not load support set:- '<name>'" when the data is not loaded or refused.
    bool LoadSupportSet(EntityID entity, const char* name, fStringA* error);
    const RuntimeSupportSet* FindSupportSet(EntityID entity) const;
    size_t SetCount() const { return m_sets.size(); }
    int32_t SupportSetFeature() const { return m_feature; }

private:
    std::unique_ptr<SupportSetSource> m_ownSource;
    SupportSetSource* m_source = nullptr;
    std::unordered_map<EntityID, std::unique_ptr<RuntimeSupportSet>> m_sets;
    int32_t m_feature = -1;
};

// The world's support sets: "supportset" data through the entity's asset package; no bones until
// the animation runtime answers them.
std::unique_ptr<SupportSetSource> MakeWorldSupportSetSource(World& world);
} // namespace Game::Supports
