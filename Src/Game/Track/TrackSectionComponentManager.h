// "TrackSection": the section map (section entity -> its track section, under a spinning
// reader/writer lock, read from any thread) and the component map (entity with a TrackSection
// component -> its section entity, changed only by the manager's own operations).
#pragma once

#include "Src/Game/Track/TrackHolder.h"
#include "Src/Game/Track/TrackMapLock.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

namespace Game::TrackLib
{
class TrackWorldServices;

struct TrackSectionSpec
{
    const char* sectionEntityID;  // a path relative to the entity
};
static_assert(sizeof(TrackSectionSpec) == 8, "the TrackSection specification record");

class TrackSectionComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "TrackSection";

    TrackSectionComponentManager();
    ~TrackSectionComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return sizeof(TrackSectionSpec); }
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    using ComponentManagerBase::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    using ComponentManagerBase::AddComponentsToEntities;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetServices(TrackWorldServices* services) { m_services = services; }

    bool AddSectionComponent(EntityID entity, const char* sectionEntityPath, fStringA* error);
    void AddFeatures(EntityID entity, const char* path, Entity::OtherEntityRequirements& list);
    bool HasSection(EntityID entity) const;
    bool IsDangling(EntityID entity) const;
    // The entity must have the component.
    EntityID GetSectionEntity(EntityID entity) const;
    bool FindSectionEntity(EntityID entity, EntityID& section) const;
    // The section of the entity's section entity, one reference added; null when unknown.
    TrackSectionRef GetSection(EntityID entity) const;

    // The section map: a section enters as its entity is created and leaves as it is removed.
    void AddSection(EntityID sectionEntity, const TrackSectionRef& section);
    void RemoveSection(EntityID sectionEntity);
    TrackSectionRef FindSection(EntityID sectionEntity) const;
    bool ContainsSection(EntityID sectionEntity) const;

    int32_t RawTrackFeature() const { return m_rawTrackFeature; }
    uint64_t SectionCount() const
    {
        TrackMapReadScope lock(m_sectionLock);
        return m_sections.Size();
    }

private:
    TrackWorldServices* m_services = nullptr;
    int32_t m_rawTrackFeature = -1;
    FeatureMask m_rawTrackMask;
    mutable TrackMapLock m_sectionLock;
    fHashMap<EntityID, TrackSectionRef> m_sections;  // under m_sectionLock
    fHashMap<EntityID, EntityID> m_components;
};
} // namespace Game::TrackLib
