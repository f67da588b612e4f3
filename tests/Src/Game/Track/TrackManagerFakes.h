// Fakes for the track managers: world services that answer paths, tokens and features from
// tables, a recorder of rail rebuilds (curve, mesh group, caps, grid), a ray caster answering from
// a list of hits, a test section kind and a holder whose commit takes a token.
#pragma once

#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolder.h"
#include "Src/Game/Track/TrackModelSource.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "render/models/frModelResources.h"
#include "tests/Src/Game/Track/TrackTestResources.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace TrackTest
{
using namespace Game::TrackLib;

// One entry per BuildMeshSet call, holding the arguments tests compare. The two vectors and the
// extrusion piece are dropped.
struct RebuildRecord
{
    EntityID rail;
    float length;
    std::string group;
    bool capNear, capFar;
    // Borrowed pointer, kept to tell which mesh was passed. It is valid only as long as that mesh
    // lives.
    const TrackMesh* mesh;
};

// One object stands behind several interfaces: Models, RayCaster and MeshSets all return this
// object. A test fills the public tables, runs the managers and then reads the recorded calls from
// the same place. The tables are plain containers without a lock.
class FakeServices final : public TrackWorldServices, public TrackModelSource, public RailMeshSetBuilder, public TrackRayCaster
{
public:
    fTransformQ GetTransformInTrack(EntityID entity, EntityID track) override
    {
        auto it = transforms.find({entity, track});
        if (it != transforms.end())
            return it->second;
        // A pair not listed in transforms sits at the track's origin with no rotation, so tests
        // list only the entities that need an offset.
        fTransformQ q;
        q.orientation = fQuaternion::Identity();
        q.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        return q;
    }
    EntityID FindEntityByPath(EntityID from, const char* path) override
    {
        // The path is matched as exact text together with its starting entity. Nothing resolves
        // "..", so each (from, path) pair a test uses needs its own entry.
        auto it = paths.find({from, path});
        return it == paths.end() ? kNoEntity : it->second;
    }
    fStringA GetEntityPath(EntityID entity) override
    {
        auto it = names.find(entity);
        return it == names.end() ? fStringA() : fStringA(it->second.c_str());
    }
    // The increment comes first, so with lastToken at 100 the first token is 101 and no two calls
    // return the same one.
    uint64_t TakeRequestToken() override { return ++lastToken; }
    // A token without an entry gets one with the value 0 here and so counts as completed. To hold
    // a token back, a test must set its count above 0.
    bool HaveRequestsCompleted(uint64_t token) override { return outstanding[token] == 0; }
    void ActivateFeature(ComponentManagerBase&, EntityID entity, uint32_t featureId) override
    {
        // Appended without removing duplicates, so a feature activated twice shows up as two
        // entries.
        activated.push_back({entity, featureId});
    }
    const TrackResourceSource& Resources() override { return resources; }
    const TrackModelSource& Models() override { return *this; }
    const TrackModelBones* Bones() override { return nullptr; }
    TrackRayCaster* RayCaster() override { return this; }
    RailMeshSetBuilder* MeshSets() override { return this; }

    // Every model but "Missing" is drawn: a record of three levels per name.
    const void* FindDrawnModel(EntityID, const char* model) const override
    {
        // The null test must come first, because building a std::string from null is undefined.
        if (!model || std::string(model) == "Missing")
            return nullptr;
        // The first request for a name inserts a zeroed record. Map nodes do not move on later
        // insertions, so pointers handed out earlier stay valid while this object lives.
        DrawnModel& d = drawn[model];
        frModelLayout::Write<uint16_t>(d.bytes, frModelLayout::kModelLodCount, 3);
        frModelLayout::Write<float>(d.bytes, frModelLayout::kModelRadius, 0.5f);
        return d.bytes;
    }
    struct DrawnModel
    {
        uint8_t bytes[frModelLayout::kModelBytes] = {};
    };
    mutable std::map<std::string, DrawnModel> drawn;

    bool GetModelVertices(EntityID, const char* model, std::vector<fVector4>& out) const override
    {
        // Added to whatever out already holds. The two points span z from 0 to 2.
        out.push_back(fVector4(0, 0, 0, 1));
        out.push_back(fVector4(0, 0, 2, 1));
        return std::string(model) != "Missing";
    }

    void BuildMeshSet(EntityID rail, const RailCurve& curve, const TrackMesh* mesh, const fVector4&, const fVector4&,
                      const fStringA& group, bool capNear, bool capFar, ExtrusionClientPiece&) override
    {
        // Length and group text are copied, so the record does not depend on the curve or the
        // string after the call.
        rebuilds.push_back({rail, curve.GetLength(), group.CStr(), capNear, capFar, mesh});
    }
    void RemoveHeightGrid(EntityID rail) override { grids.erase(rail); }
    // A second build for the same rail replaces its kind. grids therefore shows the current state,
    // while rebuilds keeps the whole history.
    void BuildHeightGrid(EntityID rail, const RailRecord&, RailGridKind kind) override { grids[rail] = kind; }

    bool RayCast(EntityID physicsWorld, const char* layer, const fVector3& from, const fVector3& to, EntityID& hitEntity,
                 fVector3& hitPosition) override
    {
        // Stored before the search, so a test can check the layer and end point even when nothing
        // is hit.
        castLayer = layer;
        castTo = to;
        // The first match in list order wins, not the nearest one, and a miss leaves both outputs
        // untouched.
        for (const auto& hit : hits)
        {
            // A hit counts when it lies on the segment (tests place them on the ray's axis).
            const float span = std::sqrt(fLane::LengthSq3(to.m - from.m));
            // Only the distance from the start is compared, not the direction. With a span of
            // 2000, a hit 1999 away counts and one 2001 away does not.
            const float along = std::sqrt(fLane::LengthSq3(hit.second.m - from.m));
            if (along <= span)
            {
                hitEntity = hit.first;
                hitPosition = hit.second;
                return true;
            }
        }
        return false;
    }

    TrackTest::Resources resources;
    std::map<std::pair<EntityID, EntityID>, fTransformQ> transforms;  // (entity, track) -> in the track's frame
    std::map<std::pair<EntityID, std::string>, EntityID> paths;
    std::map<EntityID, std::string> names;
    uint64_t lastToken = 100;
    std::map<uint64_t, int> outstanding;
    std::vector<std::pair<EntityID, uint32_t>> activated;
    std::vector<RebuildRecord> rebuilds;
    std::map<EntityID, RailGridKind> grids;
    std::vector<std::pair<EntityID, fVector3>> hits;
    std::string castLayer;
    fVector3 castTo;
};

// Returns the values given to the constructor. Only the state can change afterwards, and Reset
// just counts its calls.
class TestSection final : public TrackSection
{
public:
    TestSection(EntityID track, uint32_t state, void* token = nullptr) : m_track(track), m_state(state), m_token(token) {}
    EntityID GetTrackEntity() const override { return m_track; }
    uint32_t GetStateFlags() const override { return m_state; }
    void* GetEditToken() const override { return m_token; }
    void Reset() override { ++resets; }
    void SetState(uint32_t state) { m_state = state; }
    int resets = 0;

private:
    EntityID m_track;
    uint32_t m_state;
    void* m_token;
};

class TestHolder final : public TrackHolder
{
public:
    // Commits queue `requests` entity creations under the new token.
    explicit TestHolder(FakeServices& services, int requests = 0) : m_services(services), m_requests(requests) {}
    void Commit(TrackWorldServices& services) override
    {
        const uint64_t token = services.TakeRequestToken();
        // The count is filed under the new token so that HaveRequestsCompleted can see it. With 0
        // requests the token is complete at once, with 2 it stays open until a test lowers the
        // count.
        m_services.outstanding[token] = m_requests;
        SetToken(token);
        ++commits;
    }
    // Null until a test sets station. The holder's reference keeps the section alive, the returned
    // pointer does not.
    TrackSection* FindStation() const override { return station.Get(); }
    void ResetSections() override { ++resets; }

    TrackSectionRef station;
    int commits = 0;
    int resets = 0;

private:
    FakeServices& m_services;
    int m_requests;
};

// The three managers wired to the fakes as a world would wire them.
struct TrackManagersFixture
{
    static constexpr uint32_t kTrackFeature = 5;
    TrackManagersFixture()
    {
        track.SetServices(&services, &sections, &rails);
        track.UseTrackFeature(kTrackFeature);
    }
    // Declared first and so destroyed last, after the managers that were given its address or hold
    // holders referring to it.
    FakeServices services;
    TrackComponentManager track;
    TrackSectionComponentManager sections;
    RailComponentManager rails;
};
} // namespace TrackTest
