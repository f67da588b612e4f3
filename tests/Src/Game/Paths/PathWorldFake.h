// A world for path system tests: obstacles as boxes (hull queries answer by bounds overlap),
// spatial entries of committed parts (sphere queries answer by the parts' bounds), a parent table,
// join targets and a record of 'pjcc' posts.
#pragma once

#include "Src/Game/Paths/PathWorldServices.h"

#include <map>
#include <mutex>
#include <vector>

namespace PathsTest
{
class PathWorldFake final : public Game::PathsLib::PathWorldServices
{
public:
    struct Post
    {
        const Game::PathsLib::IPathPart* part;
        bool loaded;
        bool added;
    };

    uint64_t revision = 1;
    std::map<EntityID, Game::PathsLib::PathPartBounds> obstacles;
    std::map<EntityID, Game::PathsLib::PathPartRef> entries;
    std::map<EntityID, EntityID> parents;
    std::map<const Game::PathsLib::IPathPart*, EntityID> joinTargets;
    std::vector<Post> posts;
    EntityID nextEntity = 1000;
    // Entries made while set are kept here, out of the queries' sight, as the game's entities are
    // until the frames after their commit make them; MakeHeldEntries hands them to the queries.
    bool holdNewEntries = false;
    std::map<EntityID, Game::PathsLib::PathPartRef> heldEntries;

    void MakeHeldEntries()
    {
        entries.insert(heldEntries.begin(), heldEntries.end());
        heldEntries.clear();
        ++revision;
    }

    EntityID AddObstacle(EntityID id, const fVector3& min, const fVector3& max)
    {
        obstacles[id] = Game::PathsLib::PathPartBounds{min, max};
        ++revision;
        return id;
    }

    uint64_t SpatialRevision() const override { return revision; }
    // The commit filter sees the obstacles, the path filter the parts' spatial entries.
    void QueryConvexHull(const fVector3* points, uint64_t count, uint16_t filter,
                         std::vector<EntityID>& hits) const override
    {
        Game::PathsLib::PathPartBounds b = Game::PathsLib::PathPartBounds::Empty();
        for (uint64_t i = 0; i < count; ++i)
            b.Grow(points[i]);
        if (filter == Game::PathsLib::kPathPartSphereFilter)
        {
            for (const auto& [id, part] : entries)
                if (part->GetBounds()->Overlaps(b))
                    hits.push_back(id);
            return;
        }
        for (const auto& [id, box] : obstacles)
            if (box.Overlaps(b))
                hits.push_back(id);
    }
    void QuerySphere(const fVector3& c, float r, std::vector<EntityID>& hits) const override
    {
        Game::PathsLib::PathPartBounds b{fVector3(c.X() - r, c.Y() - r, c.Z() - r, 0.0f),
                                         fVector3(c.X() + r, c.Y() + r, c.Z() + r, 0.0f)};
        for (const auto& [id, part] : entries)
            if (part->GetBounds()->Overlaps(b))
                hits.push_back(id);
    }
    EntityID ParentOf(EntityID e) const override
    {
        auto it = parents.find(e);
        return it == parents.end() ? 0 : it->second;
    }
    EntityID JoinTargetOf(const Game::PathsLib::IPathPart& part) const override
    {
        auto it = joinTargets.find(&part);
        return it == joinTargets.end() ? 0 : it->second;
    }
    EntityID CreateSpatialEntry(const Game::PathsLib::PathPartRef& part) override
    {
        const EntityID e = nextEntity++;
        (holdNewEntries ? heldEntries : entries)[e] = part;
        ++revision;
        return e;
    }
    void DestroySpatialEntry(EntityID e) override
    {
        entries.erase(e);
        heldEntries.erase(e);
        ++revision;
    }
    void PostJoinPartCommitted(const Game::PathsLib::PathPartRef& part, bool loaded, bool added) override
    {
        posts.push_back(Post{part.Get(), loaded, added});
    }
};
} // namespace PathsTest
