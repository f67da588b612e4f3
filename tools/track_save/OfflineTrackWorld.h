// A track world with no entities behind it, for writing and reading "Track" blocks offline (the
// content writer, the fuzz target): creations only hand out ids, everything else does nothing.
#pragma once

#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"

namespace Game::TrackLib
{
// A holder that is never committed only queues its Track entity: ids count up from 1.
class OfflineTrackWorld final : public TrackHolderWorld
{
public:
    explicit OfflineTrackWorld(TrackSectionComponentManager& sections) : m_sections(sections) {}
    EntityID QueueCreateEntity(const char*, uint64_t, EntityID, EntityID preassigned, const fTransformQ&) override
    {
        return preassigned ? preassigned : ++m_last;
    }
    EntityID QueueRailSection(const RailSectionRequest&, uint64_t, EntityID) override { return ++m_last; }
    EntityID QueueTubeSupport(uint64_t, EntityID, const fTransformQ&, const fStringA&, const fVector3&) override { return ++m_last; }
    EntityID QueueHull(const char*, uint64_t, EntityID, const std::vector<fVector4>&) override { return ++m_last; }
    void DestroyEntity(EntityID) override {}
    void SetTrackTransform(EntityID, const fTransformQ&, const float[12]) override {}
    void RebuildRail(EntityID) override {}
    void FindOverlapping(const std::vector<fVector4>&, std::vector<EntityID>&) override {}
    bool TerrainSphereHit(const fVector3&, float) override { return false; }
    TrackSectionComponentManager* Sections() override { return &m_sections; }
    fStringA PlatformPrefab(EntityID) override { return fStringA(); }
    void CreateStationGates(Game::Rides::RideStationEditToken&, uint64_t) override {}
    void QueueStationGatePlacements(Game::Rides::RideStationEditToken&, uint64_t) override {}

private:
    TrackSectionComponentManager& m_sections;
    EntityID m_last = 0;
};
} // namespace Game::TrackLib
