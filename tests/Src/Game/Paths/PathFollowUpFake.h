// Follow-up services for path tests: entities queued from prefabs are recorded with their
// requests (and exist at once unless held back), children are found by name, and the crowd's
// 'rqum', 'cdfa' and 'cdfr' are recorded in order.
#pragma once

#include "Src/Game/Paths/PathFollowUpServices.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace PathsTest
{
class PathFollowUpFake final : public Game::PathsLib::PathFollowUpServices
{
public:
    struct Feature
    {
        fTransformQ transform;
        EntityID goal;
        bool added;
    };

    std::map<EntityID, Game::PathsLib::PathEntityRequest> made;
    std::set<EntityID> known;  // entities the hierarchy knows besides the ones made here
    std::set<EntityID> destroyed;
    std::vector<Game::PathsLib::RideQueueUpdate> queueUpdates;
    std::vector<Feature> features;
    EntityID nextEntity = 5000;

    std::vector<const Game::PathsLib::PathEntityRequest*> MadeFrom(const std::string& prefab) const
    {
        std::vector<const Game::PathsLib::PathEntityRequest*> out;
        for (const auto& [id, r] : made)
            if (r.prefab == prefab && !destroyed.count(id))
                out.push_back(&r);
        return out;
    }

    EntityID QueueCreateEntity(const Game::PathsLib::PathEntityRequest& request) override
    {
        const EntityID id = nextEntity++;
        made[id] = request;
        return id;
    }
    bool EntityExists(EntityID e) const override
    {
        return (known.count(e) || made.count(e)) && !destroyed.count(e);
    }
    EntityID FindChildEntity(EntityID parent, const char* name) const override
    {
        for (const auto& [id, r] : made)
            if (r.parent == parent && r.entityName == name && !destroyed.count(id))
                return id;
        return 0;
    }
    bool GetWorldTransform(EntityID e, fTransformQ& out) const override
    {
        auto it = made.find(e);
        if (it == made.end())
            return false;
        out = it->second.transform;
        return true;
    }
    void DestroyEntity(EntityID e) override { destroyed.insert(e); }
    void PostRideQueueUpdated(const Game::PathsLib::RideQueueUpdate& u) override { queueUpdates.push_back(u); }
    void PostCrowdFeatureAdded(const fTransformQ& t, EntityID goal) override { features.push_back({t, goal, true}); }
    void PostCrowdFeatureRemoved(const fTransformQ& t, EntityID goal) override
    {
        features.push_back({t, goal, false});
    }
};
} // namespace PathsTest
