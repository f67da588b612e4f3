// The holder behind a ride's Track entity: its sections with their states, the end registry that
// joins them, the shown transform, and the entities of its sections, queued under one completion
// token once the track exists. Its spin lock guards the section list, the states and the end
// registry; it is taken before the managers' map locks.
#pragma once

#include "Src/Game/Track/RailEndRegistry.h"
#include "Src/Game/Track/TrackHolder.h"
#include "Src/Game/Track/TrackSections.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <vector>

namespace Game::TrackLib
{
class TrackComponentManager;
class TrackHolderWorld;

class TrackHolderImpl final : public TrackHolder
{
public:
    TrackHolderImpl(TrackComponentManager& track, TrackHolderWorld& world, const fStringA& trackPrefab,
                    const fStringA& rideType, const fTransformQ& transform);

    // TrackHolder
    void Commit(TrackWorldServices& services) override;
    TrackSection* FindStation() const override;
    void ResetSections() override;

    void SetSectionState(TrackSectionBase& section, uint32_t state, EntityID savedEntity);
    bool CanCommitSection(const TrackSectionBase& section, bool ignoreTerrain);
    void CollectSavedSections(std::vector<TrackSectionBaseRef>& out) const;
    void UpdateTransform();
    // Every listed section, in list order, under the lock.
    template <typename Fn>
    void ForEachSection(Fn&& fn) const
    {
        Lock();
        for (const TrackSectionBaseRef& s : m_sections)
            fn(*s);
        Unlock();
    }

    // Queues the Track entity (token ~0: none; preassigned 0: allocate) and enters the holder in
    // the Track map.
    void AddToWorld(EntityID preassigned, uint64_t token);
    // Leaves the Track map, destroys the entity and resets the sections.
    void RemoveFromWorld();

    TrackComponentManager& Track() const { return m_track; }
    TrackHolderWorld& World() const { return m_world; }
    EntityID Entity() const { return m_entity; }
    bool IsCommitted() const { return m_committed; }
    const fStringA& RideType() const { return m_rideType; }
    void SetRideType(const fStringA& type) { m_rideType = type; }
    const fStringA& TrackPrefab() const { return m_trackPrefab; }
    const fTransformQ& CommittedTransform() const { return m_committedTransform; }
    void SetCommittedTransform(const fTransformQ& t) { m_committedTransform = t; }
    void SetPreviewTransform(const fTransformQ& t) { m_previewTransform = t; }
    void UsePreviewTransform(bool use) { m_usePreview = use; }
    RailEndRegistry& Ends() { return m_ends; }
    uint64_t SectionCount() const;

private:
    ~TrackHolderImpl() override;
    void Lock() const;
    void Unlock() const { m_lock.store(0, std::memory_order_release); }
    void CreateSectionEntity(TrackSectionBase& section);

    TrackComponentManager& m_track;
    TrackHolderWorld& m_world;
    fStringA m_rideType;
    fStringA m_trackPrefab;
    EntityID m_entity = kNoEntity;
    bool m_committed = false;
    bool m_usePreview = false;
    fTransformQ m_previewTransform;
    fTransformQ m_committedTransform;
    mutable std::atomic<int32_t> m_lock{0};
    std::vector<TrackSectionBaseRef> m_sections;  // every section not in state 1, in entry order
    RailEndRegistry m_ends;
};
using TrackHolderImplRef = fRefHandle<TrackHolderImpl>;
} // namespace Game::TrackLib
