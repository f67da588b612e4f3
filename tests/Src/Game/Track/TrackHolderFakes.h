// A world for track holders: queued entities with their prefab, token, parent and preassigned id;
// destroyed entities; rail section requests and rebuilds; the shown transform; boxes standing for
// the spatial database; a flat terrain height for the commit test's sphere.
#pragma once

#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "tests/Src/Game/Track/TrackManagerFakes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TrackTest
{
// Stands in for the engine world behind a track holder: each request is written to a public list
// and answered at once with an entity id, so tests can check what was asked for and in which
// order. Overlap and terrain queries are answered from boxes and a height that the test sets.
// HolderFixture ties this world to a small mesh record and the track managers. Its holder starts
// uncommitted, and AddAndCommit takes it through adding the entity and then the component.
struct QueuedEntity
{
    std::string prefab;
    uint64_t token;
    EntityID parent;
    EntityID preassigned;
    EntityID id;
};

struct WorldBox
{
    EntityID entity;
    float lo[3], hi[3];
};

inline fTransformQ IdentityQ()
{
    fTransformQ q;
    q.orientation = fQuaternion::Identity();
    q.position = fVector3(0, 0, 0, 0);
    return q;
}

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class FakeHolderWorld final : public TrackHolderWorld
{
public:
    explicit FakeHolderWorld(TrackSectionComponentManager& s) : sections(&s) {}
    EntityID QueueCreateEntity(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned,
                               const fTransformQ&) override
    {
        // A preassigned id is used as it is; 0 means none and takes the next number, the first
        // being 1001. Saved ids such as 777 therefore stay clear of the generated ones.
        const EntityID id = preassigned ? preassigned : ++lastId;
        queued.push_back({prefab, token, parent, preassigned, id});
        live.insert(id);
        return id;
    }
    EntityID QueueRailSection(const RailSectionRequest& request, uint64_t token, EntityID parent) override
    {
        const EntityID id = ++lastId;
        // The rail is entered twice: its full request here, and an entity row in queued, where its
        // parent and token can be checked beside those of the other entities.
        rails.push_back(request);
        queued.push_back({"RailSection", token, parent, 0, id});
        live.insert(id);
        return id;
    }
    EntityID QueueTubeSupport(uint64_t token, EntityID segment, const fTransformQ& transform, const fStringA& type,
                              const fVector3& curvature) override
    {
        // Going through QueueCreateEntity puts the support among the queued and live entities too,
        // so CountQueued sees it.
        const EntityID id = QueueCreateEntity("TubeSupport", token, segment, 0, transform);
        supports.push_back({type.CStr(), curvature, transform});
        return id;
    }
    EntityID QueueHull(const char* prefab, uint64_t token, EntityID segment, const std::vector<fVector4>& vertices) override
    {
        const EntityID id = QueueCreateEntity(prefab, token, segment, 0, IdentityQ());
        hulls.push_back({prefab, vertices});
        return id;
    }
    void DestroyEntity(EntityID entity) override
    {
        destroyed.push_back(entity);
        live.erase(entity);
    }
    void SetTrackTransform(EntityID track, const fTransformQ& transform, const float matrix[12]) override
    {
        shown.push_back(transform);
        // The matrix is copied because the caller's array need not outlive the call. It holds rows
        // of three, with the position in elements 9 to 11.
        std::copy(matrix, matrix + 12, lastMatrix);
    }
    void RebuildRail(EntityID rail) override { rebuilt.push_back(rail); }
    void FindOverlapping(const std::vector<fVector4>& hull, std::vector<EntityID>& out) override
    {
        // The hull is reduced to its bounding box. The limits start inverted, so a hull without
        // points overlaps no ordinary box.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const fVector4& p : hull)
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], p.f[a]);
                hi[a] = std::max(hi[a], p.f[a]);
            }
        for (const WorldBox& b : boxes)
        {
            bool overlap = true;
            // Boxes that merely touch count as overlapping. Results are appended without clearing
            // the list, so a box met by two hulls may be listed twice.
            for (int a = 0; a < 3; ++a)
                overlap = overlap && lo[a] <= b.hi[a] && b.lo[a] <= hi[a];
            if (overlap)
                out.push_back(b.entity);
        }
    }
    bool TerrainSphereHit(const fVector3& centre, float radius) override
    {
        // The terrain is flat, so only the height of the sphere's lowest point matters; a sphere
        // that just rests on it does not hit.
        return haveTerrain && centre.Y() - radius < terrainHeight;
    }
    TrackSectionComponentManager* Sections() override { return sections; }
    fStringA PlatformPrefab(EntityID) override { return fStringA("StationPlatform"); }
    void CreateStationGates(Game::Rides::RideStationEditToken& station, uint64_t token) override
    {
        gateCalls.push_back({"create", &station, token});
    }
    void QueueStationGatePlacements(Game::Rides::RideStationEditToken& station, uint64_t token) override
    {
        gateCalls.push_back({"place", &station, token});
    }
    struct GateCall
    {
        std::string what;
        const void* station;
        uint64_t token;
    };
    std::vector<GateCall> gateCalls;

    uint64_t CountQueued(const std::string& prefab) const
    {
        return uint64_t(std::count_if(queued.begin(), queued.end(), [&](const QueuedEntity& q) { return q.prefab == prefab; }));
    }

    TrackSectionComponentManager* sections;
    EntityID lastId = 1000;
    std::vector<QueuedEntity> queued;
    std::set<EntityID> live;
    std::vector<EntityID> destroyed;
    std::vector<RailSectionRequest> rails;
    std::vector<EntityID> rebuilt;
    std::vector<fTransformQ> shown;
    float lastMatrix[12] = {};
    struct Support
    {
        std::string type;
        fVector3 curvature;
        fTransformQ transform;
    };
    std::vector<Support> supports;
    std::vector<std::pair<std::string, std::vector<fVector4>>> hulls;
    std::vector<WorldBox> boxes;
    bool haveTerrain = false;
    float terrainHeight = 0.0f;
};

// A mesh whose kind-13 profile part gives one profile point (hulls every 4 m on the centre) and
// whose support part stands every 2 m, centred, on the post bone.
struct ProfileMesh
{
    // The record points into this object's own arrays, so the object must stay in place for as
    // long as the record is used. Spacing and factor are stored as the bits of a float, hence
    // FloatBits.
    ProfileMesh()
    {
        bones[0] = TrackMeshBoneRecord{"Centre", nullptr, nullptr, {0, 0}, {FloatBits(4.0f), FloatBits(1.0f)}, 0, 0};
        bones[1] = TrackMeshBoneRecord{"Post", nullptr, nullptr, {0, -1}, {FloatBits(2.0f), FloatBits(1.0f)}, 1, 0};
        parts[0] = TrackMeshPartRecord{"Rails", "RailStrip", 2, 0, "Centre", nullptr};
        parts[1] = TrackMeshPartRecord{"Hull", "HullProfile", 13, 0, "Centre", nullptr};
        parts[2] = TrackMeshPartRecord{"Support", "SupportTube_01", 12, 0, "Post", nullptr};
        names[0] = "Rails";
        names[1] = "Hull";
        names[2] = "Support";
        // The four groups list the same parts, so a section's flags change the group name in its
        // rail request but not the parts to be built.
        for (int i = 0; i < 4; ++i)
            elements[i] = TrackMeshElementRecord{kGroups[i], {names, 3}, {}};
        record = TrackMeshRecord{bones, parts, elements, 2, 3, 4, 0, "Coaster", "StationPlatform"};
    }
    static constexpr const char* kGroups[4] = {"Default", "ChainLift", "Brakes", "Booster"};
    TrackMeshBoneRecord bones[2];
    TrackMeshPartRecord parts[3];
    const char* names[3];
    TrackMeshElementRecord elements[4];
    TrackMeshRecord record;
};

// A straight spline from a to b along +z (stored start faces into the section).
inline TrackSectionBaseRef StraightSection(float z0, float z1, float x = 0.0f, uint32_t flags = 0)
{
    return TrackSectionBaseRef(new SplineTrackSection(Point(x, 0, z0, 0), Point(x, 0, z1, 0), flags));
}

struct HolderFixture
{
    HolderFixture() : world(base.sections)
    {
        // The mesh has to be known under its name before AddTrack asks for it.
        base.services.resources.meshes["Coaster"] = &mesh.record;
        holder.Reset(new TrackHolderImpl(base.track, world, fStringA("CoasterTrack"), fStringA("Coaster"), IdentityQ()));
    }
    // Adds the Track entity and its component: the holder commits.
    void AddAndCommit()
    {
        // The entity must exist first, since AddTrack attaches the component to the id the holder
        // received here.
        holder->AddToWorld(kNoEntity, TrackHolder::kNoToken);
        fStringA error;
        ASSERT_TRUE(base.track.AddTrack(holder->Entity(), "Coaster", &error)) << error.CStr();
    }
    // Members are built in this order: the world takes the section manager from base, and the
    // holder takes both. Being last, the holder's reference is also the first to be released.
    TrackManagersFixture base;
    ProfileMesh mesh;
    FakeHolderWorld world;
    TrackHolderImplRef holder;
};
} // namespace TrackTest
