// The track holders' world services.
#include "Src/Game/World/GameTrackWorld.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Scenery/SceneryStatement.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/World/GameEntityQueue.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// All sixteen bits are set, so as a mask this leaves no category out of the overlap query.
constexpr uint16_t kTrackOverlapAllCategories = 0xFFFF;

// The spatial query hands its hits to a plain function, so the vector to fill travels as an
// untyped pointer. FindOverlapping passes the address of an EntityID vector; any other type behind
// hits would make the cast undefined.
void PushTrackOverlap(void* hits, const SpatialEntry& entry)
{
    static_cast<std::vector<EntityID>*>(hits)->push_back(entry.entity);
}
} // namespace

// The links are copied and their pointers may be null: a service tests the one it needs and
// otherwise does nothing or gives an empty answer. The managers behind them are not owned here and
// must outlive this object.
GameTrackWorld::GameTrackWorld(World& world, const GameTrackWorldLinks& links)
    : m_world(world), m_links(links), m_prefabs(world.GetPrefabManager()), m_entities(world.GetEntityManager())
{
}

// Common path of the four queueing methods. It takes values over at the call, so a caller must
// neither delete nor touch the set afterwards, whatever id comes back. An id other than kNoEntity
// can be recorded at once, though the entity may not be built yet.
EntityID GameTrackWorld::Queue(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned,
                               const fTransformQ& transform, Prefabs::PropertyValues* values)
{
    if (!prefab || !*prefab)
    {
        // No request is made, so nothing else would free the set that the caller has already given
        // up. Deleting null is fine for the callers without properties.
        delete values;
        return kNoEntity;
    }
    Prefabs::EntityCreateParams p;
    p.prefabName = fStringA(prefab);
    // The holder and the queue each have their own value for "no token", so that case is
    // translated by name instead of trusting a cast to land on the right number.
    p.token = token == Game::TrackLib::TrackHolder::kNoToken ? Prefabs::kNoRequestToken : int64_t(token);
    p.propertyValues = values;
    p.transformParent = parent;
    p.orientation = transform.orientation;
    p.position = transform.position;
    p.hasTransform = 1;
    p.useTransform = 1;
    // The transform is relative to the parent: a position of (0, 0, 5) stands five units from the
    // parent's origin, not from the world's.
    p.localSpace = 1;
    // A caller that needs a known id passes it through QueueCreateEntity; the rail, support and
    // hull methods pass kNoEntity.
    p.preassignedId = preassigned;
    // The id is taken ahead: the section records it before the queue builds the entity.
    return QueueGameEntity(m_prefabs, m_entities, p);
}

EntityID GameTrackWorld::QueueCreateEntity(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned,
                                           const fTransformQ& transform)
{
    return Queue(prefab, token, parent, preassigned, transform, nullptr);
}

// The section's geometry travels as properties of the request, two join points and the mesh
// settings, while its placement goes in the transform. Queue takes the set over, so there is no
// delete here.
EntityID GameTrackWorld::QueueRailSection(const Game::TrackLib::RailSectionRequest& request, uint64_t token, EntityID parent)
{
    auto* values = new Prefabs::PropertyValues();
    // One lambda writes both ends, which keeps the start and end properties in the same layout.
    auto point = [&](const char* pos, const char* ypr, const char* twist, const Game::TrackLib::JoinPointData& j) {
        values->SetVector3(pos, fVector3(j.pos[0], j.pos[1], j.pos[2], 0.0f));
        // Heading, slope and bank go in as x, y and z in that order. Twist is not part of this
        // vector and has a float property of its own.
        values->SetVector3(ypr, fVector3(j.heading, j.slope, j.bank, 0.0f));
        values->SetFloat(twist, j.twist);
    };
    point("StartPos", "StartYPR", "StartTwist", request.start);
    point("EndPos", "EndYPR", "EndTwist", request.end);
    values->SetString("MeshGroup", request.meshGroup.CStr());
    values->SetString("ElementName", request.elementName.CStr());
    values->SetFloat("ElementScale", request.elementScale);
    values->SetInteger("TrackBehaviourFlags", int64_t(request.flags));
    return Queue("RailSection", token, parent, kNoEntity, request.transform, values);
}

// The support hangs under its segment and its id is remembered, so that CountSegmentEntities can
// later tell how many supports still exist.
EntityID GameTrackWorld::QueueTubeSupport(uint64_t token, EntityID segment, const fTransformQ& transform,
                                          const fStringA& supportType, const fVector3& curvature)
{
    auto* values = new Prefabs::PropertyValues();
    // The prefab's TubeSupport component takes the set and the curvature from these properties.
    values->SetString("SupportType", supportType.CStr());
    values->SetVector3("Curvature", curvature);
    const EntityID id = Queue("TubeSupport", token, segment, kNoEntity, transform, values);
    if (id != kNoEntity)
    {
        // Taken after Queue has returned, so the segment lock is not held while the entity queue
        // does its work. CountSegmentEntities relies on this order.
        std::lock_guard<std::mutex> hold(m_segmentLock);
        m_segmentEntities[0].insert(id);
    }
    return id;
}

// Queues a hull entity under the segment and files its id by prefab name, for
// CountSegmentEntities. The points go along as an array property.
EntityID GameTrackWorld::QueueHull(const char* prefab, uint64_t token, EntityID segment, const std::vector<fVector4>& vertices)
{
    Prefabs::PropertyValues* values = nullptr;
    // With no points values stays null, and the entity is queued without a "Vertices" property
    // instead of with an empty array.
    if (!vertices.empty())
    {
        values = new Prefabs::PropertyValues();
        const uint32_t n = uint32_t(vertices.size());
        // The array gets its type and size before its elements are written by path.
        values->SetArray("Vertices", Prefabs::PropertyVector3, n);
        char path[32];
        for (uint32_t i = 0; i < n; ++i)
        {
            // An element's path is its index followed by the array's name: the fourth point goes
            // to "3/Vertices". The longest 32-bit index has ten digits, so the path fits in the
            // buffer.
            std::snprintf(path, sizeof(path), "%u/Vertices", i);
            values->SetVector3(path, fVector3(vertices[i].X(), vertices[i].Y(), vertices[i].Z(), 0.0f));
        }
    }
    // An identity transform under the segment puts the hull at the segment's own origin, so its
    // points are taken in the segment's frame.
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    const EntityID id = Queue(prefab, token, segment, kNoEntity, identity, values);
    if (id != kNoEntity)
    {
        std::lock_guard<std::mutex> hold(m_segmentLock);
        // The spatial prefab is filed in set 2 and whatever else comes through here in set 1. The
        // prefab cannot be null at this point, since Queue gives kNoEntity for a null name.
        m_segmentEntities[std::strcmp(prefab, "TrackSegmentSpatial") == 0 ? 2 : 1].insert(id);
    }
    return id;
}

// Works in three steps: copy the ids, ask the entity manager about them, then forget the ones that
// are gone. With five supports recorded and two destroyed since, it reports three and leaves three
// in the set. The sets are mutable because this const method prunes them.
GameTrackWorld::SegmentEntityCounts GameTrackWorld::CountSegmentEntities() const
{
    if (!m_entities)
        return SegmentEntityCounts();
    // The entity manager's lock is taken without the segment lock held: the queue takes them the
    // other way round (a hull queued while the entity manager adds components).
    std::vector<EntityID> ids[3];
    {
        std::lock_guard<std::mutex> hold(m_segmentLock);
        for (int k = 0; k < 3; ++k)
            ids[k].assign(m_segmentEntities[k].begin(), m_segmentEntities[k].end());
    }
    uint64_t counts[3] = {0, 0, 0};
    std::vector<EntityID> gone[3];
    // Held across the whole loop, so the three counts describe one moment.
    m_entities->Lock();
    for (int k = 0; k < 3; ++k)
        for (EntityID id : ids[k])
            if (m_entities->EntityExists(id))
                ++counts[k];
            else
                gone[k].push_back(id);
    m_entities->Unlock();
    {
        // The ids are erased one by one instead of writing the copies back, because others may
        // have been queued since the copy and must stay recorded. Erasing an id that is already
        // gone has no effect.
        std::lock_guard<std::mutex> hold(m_segmentLock);
        for (int k = 0; k < 3; ++k)
            for (EntityID id : gone[k])
                m_segmentEntities[k].erase(id);
    }
    SegmentEntityCounts out;
    out.supports = counts[0];
    out.hulls = counts[1];
    out.spatial = counts[2];
    return out;
}

// Tolerates kNoEntity, so a caller can pass an id it never got.
void GameTrackWorld::DestroyEntity(EntityID entity)
{
    if (m_entities && entity != kNoEntity)
        m_entities->DestroyEntity(entity);
}

// Stores the track's local transform and, if it changed, has the track's rails rebuilt. A track
// without a transform slot is counted as placed but otherwise left alone.
void GameTrackWorld::SetTrackTransform(EntityID track, const fTransformQ& transform, const float matrix[12])
{
    (void)matrix;  // the track mesh's render instance: recorded until the track renders
    // Relaxed order is enough for a plain tally that guards no other data.
    m_trackPlacements.fetch_add(1, std::memory_order_relaxed);
    if (!m_links.transforms || track == kNoEntity || m_links.transforms->FindSlot(track) == kNoTransform)
        return;
    const fTransformQ* was = m_links.transforms->GetLocalTransform(track);
    // Compared before the write, since afterwards the stored value would match the new one. The
    // comparison is bitwise, so 0.0 against -0.0 counts as a move and merely costs a rebuild.
    const bool moved = !was || std::memcmp(was, &transform, sizeof(transform)) != 0;
    m_links.transforms->SetLocalTransform(track, transform);
    if (!moved || !m_links.track)
        return;
    // The rails' drawn frames and height grids are built where the track stood: a track that
    // moves rebuilds them where it stands now. The rails are gathered under the holder's lock and
    // rebuilt after it, since a rebuild looks its rail's section up through the holder.
    std::vector<EntityID> rails;
    // The reference stays in scope through the rebuild loop below, so the holder is kept while its
    // rails are rebuilt.
    const Game::TrackLib::TrackHolderRef holder = m_links.track->FindHolder(track);
    if (const auto* impl = holder ? dynamic_cast<const Game::TrackLib::TrackHolderImpl*>(holder.Get()) : nullptr)
        impl->ForEachSection([&rails](const Game::TrackLib::TrackSectionBase& s) {
            if (s.RailSectionEntity() != kNoEntity)
                rails.push_back(s.RailSectionEntity());
        });
    for (EntityID rail : rails)
        RebuildRail(rail);
}

void GameTrackWorld::RebuildRail(EntityID rail)
{
    if (m_links.rails && rail != kNoEntity)
        m_links.rails->RebuildRail(rail);
}

// Hits are appended to out, which is not cleared first. An empty hull or a world without a spatial
// database adds nothing.
void GameTrackWorld::FindOverlapping(const std::vector<fVector4>& hull, std::vector<EntityID>& out)
{
    if (!m_links.spatial || hull.empty())
        return;
    // The query reads the points with w = 0, as a hull takes them.
    std::vector<fVector3> points;
    // The final size is known, so the vector is allocated once.
    points.reserve(hull.size());
    for (const fVector4& p : hull)
        points.push_back(fVector3(p.X(), p.Y(), p.Z(), 0.0f));
    m_links.spatial->QueryConvexPoints(points.data(), points.size(), kTrackOverlapAllCategories, &PushTrackOverlap, &out);
}

// Answers false when no editor terrain is set, when its object is not found or when it has no
// grid, so a missing terrain reads as no contact.
bool GameTrackWorld::TerrainSphereHit(const fVector3& centre, float radius)
{
    // The track editor's terrain, as the editing scripts set it in the track context.
    const EntityID terrain = m_links.track ? m_links.track->TrackEditorTerrain() : kNoEntity;
    if (terrain == kNoEntity || !m_links.terrains)
        return false;
    const Game::Terrain::VoxelTerrainObject* object = m_links.terrains->GetVoxelTerrain(terrain);
    const Game::Terrain::VoxelGrid* grid = object ? object->Grid() : nullptr;
    // The test wants somewhere to put the shape class, which is not used here.
    int32_t shapeClass = 0;
    return grid && grid->CoarseSphereTest(centre, radius, shapeClass);
}

fStringA GameTrackWorld::PlatformPrefab(EntityID track)
{
    return m_links.track ? m_links.track->PlatformPrefab(track) : fStringA();
}

// The station manager takes a signed token with -1 for none, so the holder's own "no token" value
// is translated here and in QueueStationGatePlacements.
void GameTrackWorld::CreateStationGates(Game::Rides::RideStationEditToken& station, uint64_t token)
{
    if (m_links.stations)
        m_links.stations->CreateStationGates(station, token == Game::TrackLib::TrackHolder::kNoToken ? -1 : int64_t(token));
}

void GameTrackWorld::QueueStationGatePlacements(Game::Rides::RideStationEditToken& station, uint64_t token)
{
    if (m_links.stations)
        m_links.stations->QueueStationGatePlacements(station, Kestro::Undo::CompletionView(),
                                                     token == Game::TrackLib::TrackHolder::kNoToken ? -1 : int64_t(token));
}

// Y points up, so the ray runs along -Y, and its direction has length one. On a miss distance is
// left as it was; callers must look at the result first.
bool GameTrackWorld::RayDown(const fVector3& from, float maxDistance, float& distance)
{
    Game::Terrain::VoxelTerrainRayHit hit{};
    if (!m_links.terrains || !m_links.terrains->RayCastAll(from, fVector3(0.0f, -1.0f, 0.0f, 0.0f), maxDistance, hit))
        return false;
    distance = hit.distance;
    return true;
}

// Runs a named statement of the "TrackedRides" database with one parameter. It gives false if the
// statement is not found or does not run, and firstColumn is then left untouched. A caller that
// needs just the yes or no passes null.
bool GameTrackWorld::RunStatement(const char* statement, const fStringA& parameter, fStringA* firstColumn)
{
    NamedDatabase* rides = m_links.databases ? m_links.databases->FindDatabase(fStringA("TrackedRides")) : nullptr;
    Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(rides, statement);
    if (!query || !query->Run(parameter))
        return false;
    if (firstColumn)
        *firstColumn = query->Text(0);
    return true;
}

// The statement serves as an existence test: its text is not read, just whether it ran with this
// ride type.
bool GameTrackWorld::KnowsRideType(const fStringA& rideType)
{
    return RunStatement("GetTrackPrefabForRide", rideType, nullptr);
}

bool GameTrackWorld::GuessRideType(const fStringA& trackPrefab, fStringA& rideType)
{
    return RunStatement("GuessRideTypeFromTrackPrefab", trackPrefab, &rideType);
}

// An empty name is ruled out before the lookup. The error text is dropped, because a missing
// prefab is an expected answer here.
bool GameTrackWorld::PrefabExists(const fStringA& prefab)
{
    fStringA error;
    return m_prefabs && prefab.Length() != 0 && m_prefabs->FindPrefab(prefab, &error) != nullptr;
}

// Null strings are replaced by empty ones, since a null passed to %s is undefined.
void GameTrackWorld::ReportRepair(const fStringA& savedType, const fStringA& rideType, const fStringA& savedPrefab,
                                  const fStringA& trackPrefab)
{
    fLogInfo(g_logGame, "Game", "A loaded track's ride type '%s' runs as '%s', its prefab '%s' as '%s'",
             savedType.CStr() ? savedType.CStr() : "", rideType.CStr() ? rideType.CStr() : "",
             savedPrefab.CStr() ? savedPrefab.CStr() : "", trackPrefab.CStr() ? trackPrefab.CStr() : "");
}

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Track/TrackSaveClient.h"
#include "Src/Game/Track/WorldTrackServices.h"
#include "Src/Game/World/GameRailRenderSide.h"
#include "Src/Game/World/GameWorld.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <new>

// Builds the track world from the managers that exist and connects it to the Track manager, the
// save client and the rails' drawing. It needs the Track manager and runs once; a second call
// returns at the test of m_trackWorld.
void GameWorld::InitialiseTrack()
{
    GameWorldManagers& m = m_gameManagers;
    if (!m.track || m_trackWorld)
        return;
    GameTrackWorldLinks links;
    ComponentManagerSet& set = *GetComponentManagers();
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(set, "Transform"));
    links.transforms = transforms;
    links.databases = m_options.databases;
    // The cast gives null if the manager found is of another type, and FindOverlapping then
    // reports no hits.
    links.spatial = dynamic_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(set));
    links.track = m.track;
    links.sections = m.trackSection;
    links.rails = m.rail;
    links.stations = m.rideStation;
    links.terrains = m.voxelTerrain;
    m_trackWorld = new (std::nothrow) GameTrackWorld(*this, links);
    if (!m_trackWorld)
        return;
    // Set before the save client is made, so the Track manager already has its holder world when
    // loading can begin.
    m.track->SetHolderWorld(m_trackWorld);
    if (GetSerialisation())
        m_trackSave = new (std::nothrow) Game::TrackLib::TrackSaveClient(*GetSerialisation(), *m.track, *m_trackWorld, m_trackWorld);
    // Rails draw through the world's own track services (made by the Track manager's Init).
    m_trackServices = dynamic_cast<Game::TrackLib::WorldTrackServices*>(m.track->Services());
    if (m_trackServices)
    {
        // A rail's curve is in its track's frame: its points are shown where the track stands.
        const Game::TrackLib::TrackComponentManager* track = m.track;
        // The lambda captures two pointers by value and not the local variables, because it is
        // called after this method has returned. Both managers must still be there whenever it
        // runs.
        auto shown = [transforms, track](EntityID rail) {
            Game::TrackLib::RailTrackInfo info;
            if (transforms && track->FindRailTrack(rail, info) && transforms->FindSlot(info.trackEntity) != kNoTransform)
                return transforms->GetWorldTransform(info.trackEntity);
            fTransformQ identity;
            identity.orientation = fQuaternion::Identity();
            identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
            return identity;
        };
        m_railRender = new (std::nothrow) GameRailRenderSide(GetGridMessages(), shown, m_trackWorld);
        m_trackServices->SetMeshSets(m_railRender);
    }
}

// Takes down the links made by InitialiseTrack, starting with the save client, which was given a
// reference to the track world. The track world itself is not deleted here.
void GameWorld::DropTrackSave()
{
    delete m_trackSave;
    m_trackSave = nullptr;
    // Scripts make no more holders on the track world, which goes after this.
    if (m_gameManagers.track)
        m_gameManagers.track->SetHolderWorld(nullptr);
    // The rails let go of their mesh sets while their builder is there (once: after this the
    // managers may go).
    if (m_trackServices)
    {
        // The services lose the mesh sets first, so the rails cannot fetch new ones from there
        // once they have released theirs.
        m_trackServices->SetMeshSets(nullptr);
        if (m_gameManagers.rail)
            m_gameManagers.rail->ReleaseMeshSets();
        m_trackServices = nullptr;
    }
}
