// Join parts of owners and their junction join lists: placing, moving and removing an owner, the
// leading segments of free ends, the stored path types of ride platform ends, the untouched base
// list, the committed removal of a removed component and the move object's re-join.
#include "PathGroundFake.h"
#include "PathTestJoinSource.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathJoinPartBuilding.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJoinPartMoveObject.h"
#include "Src/Game/Paths/PathJoinResourceAdapter.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/kestromath/SplineRes.h"

#include <cstring>
#include <map>
#include <string>

using namespace PathsTest;
using namespace Game::PathsLib;
using namespace Game::PathsLib::PathEditMath;
using Kestro::Undo::CompletionView;

namespace
{
// A source of kind 2: its own shape records.
class RecordJoinSource final : public PathJoinPartSource
{
public:
    // Copies the records into the source, so the pointer given out by GetShapeRecords stays good
    // for as long as the source lives.
    RecordJoinSource(EntityID owner, std::initializer_list<ShapeRecord> shapes) : m_owner(owner)
    {
        for (const ShapeRecord& s : shapes)
            m_shapes.PushBack(s);
    }
    uint32_t* GetTypeID(uint32_t& out) const override
    {
        // The value is written to the caller's variable and that variable's address is returned,
        // so nothing here has to outlive the call. The two entity getters work the same way.
        out = 98;
        return &out;
    }
    EntityID* GetOwnerEntity(EntityID& out) const override
    {
        out = m_owner;
        return &out;
    }
    EntityID* GetShapeEntity(EntityID& out) const override
    {
        // Owner and shape entity are the same, since the shapes travel with the source and no
        // other entity has to carry them.
        out = m_owner;
        return &out;
    }
    int32_t GetShapeSourceKind() const override { return kShapeRecords; }
    const fArray<ShapeRecord>* GetShapeRecords() const override { return &m_shapes; }

private:
    EntityID m_owner;
    fArray<ShapeRecord> m_shapes;
};

// A pad around the origin with ends on its -Z side (x offsets and widths given), standing 0.5 out
// of the outline so that their edge points are corners of the plan hull.
ShapeRecord PadShape(int32_t kind, std::initializer_list<std::pair<float, float>> ends)
{
    ShapeRecord s;
    s.joinKind = kind;
    // The pad is at least 3 to each side and leaves 1 beyond the outer edge of each end. An end of
    // width 2.2 at x = 0 needs 1.1 + 1 = 2.1, so 3 stands; one of width 6 would widen the pad to
    // 4.
    float half = 3.0f;
    for (const auto& [x, w] : ends)
        half = std::max(half, std::fabs(x) + 0.5f * w + 1.0f);
    for (const auto& [x, w] : ends)
    {
        // The three arrays run in parallel: one index gives an end's position, direction and
        // width. A test that adds an end must push to all three.
        s.endPositions.PushBack(V3(x, 0, -2));
        s.endDirections.PushBack(V3(0, 0, -1));
        s.endWidths.PushBack(fVector1(w));
    }
    // The corners follow one another round the pad, from z = -1.5 to z = 2. The ends at z = -2
    // thus stand outside the near edge.
    for (const auto& [x, z] : {std::pair{-half, -1.5f}, {half, -1.5f}, {half, 2.0f}, {-half, 2.0f}})
        s.outline.PushBack(V3(x, 0, z));
    return s;
}

// A placement on the plane y = 0 without rotation, so a shape's local offsets carry over unchanged
// and expected positions can be added up by hand.
fTransformQ At(float x, float z)
{
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = V3(x, 0, z);
    return t;
}

// Fixture that joins the real path system and join part managers to a fake world and ground.
// Change lists are built against the system of entity 5. Committing goes through Commit, which
// also passes the world's recorded posts to the join part registry; a list done directly would
// leave the registry without that news.
class JunctionJoinFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        managers = std::make_unique<PathSystemComponentManager>();
        joins = std::make_unique<PathJoinPartComponentManager>();
        managers->SetWorldServices(&world);
        managers->SetTerrainServices(&ground);
        // The path system of entity 5 comes from this call and is dereferenced a few lines below,
        // so a failure has to end the set-up here.
        ASSERT_TRUE(managers->AddComponentToEntityFromSpec(5, nullptr, nullptr));
        // The list-building functions are not told which path system to use; they reach it through
        // the managers linked below. The first list test checks that they arrive at this one.
        managers->SetPrimaryPathSystemEntityID(5);
        system = managers->GetPathSystem(5);
        system->SetVoxelTerrain(ground.terrain);
        joins->SetLinks(nullptr, managers.get());
    }
    void TearDown() override
    {
        // Order matters: the kept part references go first, then the path systems. The join
        // registry was given a raw pointer to the system managers, so it is destroyed before them.
        keep.clear();
        managers->RemoveAllPathSystems();
        joins.reset();
        managers.reset();
        world.entries.clear();
        PathsFixture::TearDown();
    }
    PathPartRef Straight(const fVector3& a, const fVector3& b, float width, const PathType& type = PathType::StandardDefaults())
    {
        // Each end's direction points out of the segment, so the start gets the reversed
        // direction. The two points must differ, as their difference is normalised.
        const fVector3 d = Normalise(Sub(b, a));
        return CreateSegmentCurve(system->Builder(), type, a, b, Neg(d), d, width, width, true, true, PathPartRef());
    }
    // Commits the list and hands its 'pjcc' posts to the registry, as the message queue would.
    void Commit(const PathChangeListRef& list)
    {
        // The posts carry raw part pointers, so references to the added parts are kept until
        // tear-down. This also keeps a part alive once a later list has removed it.
        keep.insert(keep.end(), list->AddedParts().Parts().begin(), list->AddedParts().Parts().end());
        // Posts of earlier commits are dropped, otherwise the loop below would report them to the
        // registry a second time.
        world.posts.clear();
        list->Do(CompletionView());
        // Until this replay the registry does not know of the commit; only then does
        // GetJoinPartsFromGroupID answer with the new parts. Additions and removals both pass
        // through, told apart by the `added` flag.
        for (const PathWorldFake::Post& p : world.posts)
            joins->OnJoinPartChangeCommitted(p.part->JoinPartOwner(),
                                             PathPartRef(const_cast<IPathPart*>(p.part)), p.added);
    }
    void CommitParts(const std::vector<PathPartRef>& parts)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : parts)
            list->AddPathPart(p, true);
        Commit(list);
    }
    // Looks at the list's additions alone, so it works before a commit and leaves out join parts
    // that are already in the network.
    static std::vector<PathPartRef> JoinPartsOf(const PathChangeList& list)
    {
        std::vector<PathPartRef> out;
        for (const PathPartRef& p : list.AddedParts().Parts())
            if (p->PartType() == PathPartType_JoinPart)
                out.push_back(p);
        return out;
    }

    PathWorldFake world;
    PathGroundFake ground;
    std::unique_ptr<PathSystemComponentManager> managers;
    std::unique_ptr<PathJoinPartComponentManager> joins;
    PathSystem* system = nullptr;
    std::vector<PathPartRef> keep;
};

TEST_F(JunctionJoinFixture, GuideSplineSuffixesAndDefaultJoinTypes)
{
    // When a name carries two suffixes, the _FON one decides: A_FON_EXF gives 0 and 1, not the 1
    // and 1 that _EXF gives by itself.
    const struct
    {
        const char* name;
        uint8_t endSite, edge;
    } cases[] = {{"Entry_FON", 0, 1}, {"Entry_EXN", 1, 0}, {"Entry_EXF", 1, 1}, {"Entry", 0, 0}, {"A_FON_EXF", 0, 1}};
    for (const auto& c : cases)
    {
        // Starting from 9, which is no valid answer, shows that both flags are written even for a
        // name without a suffix, where the result is 0 and 0.
        uint8_t s = 9, e = 9;
        GuideSplineFlags(fStringA(c.name), s, e);
        EXPECT_EQ(s, c.endSite) << c.name;
        EXPECT_EQ(e, c.edge) << c.name;
    }
    // Without resources the name cannot be looked up, so the join kind picks the type: a queue for
    // a ride platform, an ordinary path for a facility.
    const PathType platform = GetJoinPathType(nullptr, fStringA("NoSuchPath"), PathJoinPartType_RidePlatform);
    EXPECT_TRUE(platform.bQueue);
    EXPECT_STREQ(platform.sMaterialName.GetText(), "Queue_01");
    const PathType facility = GetJoinPathType(nullptr, fStringA("NoSuchPath"), PathJoinPartType_FacilityJoin);
    EXPECT_FALSE(facility.bQueue);
    EXPECT_STREQ(facility.sMaterialName.GetText(), "Standard_01");
    EXPECT_TRUE(facility.bCanInheritMaterial);
}

TEST_F(JunctionJoinFixture, WithoutASourceOrShapesTheListIsEmptyOrTheBaseCopy)
{
    PathChangeListRef empty = CreateJunctionJoinChangeList(*joins, PathJoinPartSourceRef(), At(0, 0), At(0, 0),
                                                          PathChangeListRef());
    ASSERT_TRUE(empty);
    // A null source still gives a list, bound to the primary path system, so callers can use the
    // result without a null check.
    EXPECT_EQ(empty->System(), system);
    EXPECT_FALSE(empty->ChangesAnything());

    PathChangeListRef base = system->CreateChangeList();
    base->AddPathPart(Straight(V3(20, 0, 0), V3(24, 0, 0), 2.0f), true);
    // A kind-0 source whose shape entity carries no shapes, for an owner with committed parts.
    PathChangeListRef placed = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new RecordJoinSource(41, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})})),
        At(0, 0), At(0, 0), PathChangeListRef());
    Commit(placed);
    // The owner now has a committed part. That gives the call below something it could wrongly
    // remove.
    ASSERT_EQ(joins->GetJoinPartsFromGroupID(41).size(), 1u);
    PathChangeListRef copy = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new TestJoinSource(41, 600)), At(0, 0), At(5, 0), base);
    ASSERT_TRUE(copy);
    // The result is a separate list that repeats the base's one addition. The owner's committed
    // part is not removed either, although the transforms differ: without shapes there is nothing
    // to put in its place.
    EXPECT_NE(copy.Get(), base.Get());
    EXPECT_EQ(copy->AddedParts().Count(), 1u);
    EXPECT_TRUE(copy->RemovedParts().IsEmpty());
}

TEST_F(JunctionJoinFixture, AFreeEndIsLedToAPathAheadAndOtherwiseLeftFree)
{
    // A path whose end faces the join end 3 m ahead of it.
    const PathPartRef path = Straight(V3(0, 0, -9), V3(0, 0, -5), 2.2f);
    // The path ends at z = -5 and the join end will stand at z = -2, both 2.2 wide, which leaves
    // the gap of 3 to bridge.
    CommitParts({path});
    PathJoinPartSourceRef source(new RecordJoinSource(42, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})}));
    PathChangeListRef led = CreateJunctionJoinChangeList(*joins, source, At(0, 0), At(0, 0), PathChangeListRef());
    ASSERT_EQ(JoinPartsOf(*led).size(), 1u);
    EXPECT_EQ(JoinPartsOf(*led)[0]->JoinPartOwner(), 42u);
    // More than one addition means that at least one leading segment came with the join part.
    EXPECT_GT(led->AddedParts().Count(), 1u);
    EXPECT_TRUE(led->CanCommit());
    Commit(led);
    PathPartRef reached;
    uint64_t reachedEnd = 0;
    const PathPartRef join = joins->GetJoinPartsFromGroupID(42).at(0);
    // Asked after the commit, and with no list, so the link has to exist in the network itself and
    // not merely in the change list.
    EXPECT_TRUE(system->GetConnectedPart(join, 0, reached, reachedEnd, nullptr));

    // Far from every path: the join part alone, its end free.
    PathChangeListRef alone = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new RecordJoinSource(43, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})})),
        At(60, 60), At(60, 60), PathChangeListRef());
    EXPECT_EQ(alone->AddedParts().Count(), 1u);
}

TEST_F(JunctionJoinFixture, AnEndAlreadyTouchingAPathGetsNoLeadingSegment)
{
    // The path already ends at z = -2, exactly where the join end will stand. The two link by
    // position, so the join part is the single addition and the path is not replaced.
    const PathPartRef path = Straight(V3(0, 0, -6), V3(0, 0, -2), 2.2f);
    CommitParts({path});
    PathChangeListRef list = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new RecordJoinSource(44, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})})),
        At(0, 0), At(0, 0), PathChangeListRef());
    EXPECT_EQ(list->AddedParts().Count(), 1u);
    EXPECT_TRUE(list->RemovedParts().IsEmpty());
}

TEST_F(JunctionJoinFixture, MovingAnOwnerReplacesItsJoinPartAndStubsAndLeavesTheBaseAlone)
{
    PathJoinPartSourceRef source(new RecordJoinSource(45, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})}));
    Commit(CreateJunctionJoinChangeList(*joins, source, At(0, 0), At(0, 0), PathChangeListRef()));
    const PathPartRef old = joins->GetJoinPartsFromGroupID(45).at(0);
    // A one-ended stub on the join end.
    const PathPartRef stub = CreateSegmentOneEndedTile(system->Builder(), PathType::StandardDefaults(), V3(0, 0, -2),
                                                       V3(0, 0, 1), 2.2f, true, true);
    CommitParts({stub});
    // The base is empty, so any entry it holds after the calls below was put there by them.
    PathChangeListRef base = system->CreateChangeList();
    const uint32_t revision = system->Revision();

    // The first transform is where the owner stands now, the second where it goes: from z = 0 to z
    // = 7. The centres compared below must differ by just that 7.
    PathChangeListRef moved = CreateJunctionJoinChangeList(*joins, source, At(0, 0), At(0, 7), base);
    EXPECT_TRUE(base->AddedParts().IsEmpty());
    EXPECT_TRUE(base->RemovedParts().IsEmpty());
    EXPECT_TRUE(moved->RemovedParts().Contains(old.Get()));
    EXPECT_TRUE(moved->RemovedParts().Contains(stub.Get()));
    const std::vector<PathPartRef> now = JoinPartsOf(*moved);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NEAR(now[0]->Centre()->Z() - old->Centre()->Z(), 7.0f, 1e-3f);
    EXPECT_EQ(now[0]->JoinPartOwner(), 45u);
    // Building a list commits nothing: the revision is unchanged although the list already holds
    // the move.
    EXPECT_EQ(system->Revision(), revision);

    // The removal list of the group: the part and its stub, on the base itself when given.
    PathChangeListRef removal = CreateRemoveJunctionJoinChangeList(*joins, 45, PathChangeListRef());
    EXPECT_TRUE(removal->RemovedParts().Contains(old.Get()));
    EXPECT_TRUE(removal->RemovedParts().Contains(stub.Get()));
    PathChangeListRef onBase = CreateRemoveJunctionJoinChangeList(*joins, 45, base);
    // The removals land in a separate list: the base stays without any, while the returned list
    // holds two, the join part and its stub.
    EXPECT_TRUE(base->RemovedParts().IsEmpty());
    EXPECT_EQ(onBase->RemovedParts().Count(), 2u);
    // Something standing on the join part: its removal is left out.
    world.AddObstacle(90, V3(-0.5f, -0.5f, 0.5f), V3(0.5f, 0.5f, 1.0f));
    // The list comes back empty, not null, and the stub stays as well: if the join part has to
    // remain, so does what hangs on it.
    EXPECT_FALSE(CreateRemoveJunctionJoinChangeList(*joins, 45, PathChangeListRef())->ChangesAnything());
}

TEST_F(JunctionJoinFixture, RidePlatformEndsAreLedWithTheStoredQueueAndPathTypes)
{
    PathEditContext path(system->CreateChangeList());
    path.pathType = PathType::StandardDefaults();
    PathEditContext queue(system->CreateChangeList());
    queue.pathType = PathType::QueueDefaults();
    // One context of each sort is stored, and neither replaces the other: the checks below need a
    // queue type for the entrance and a path type for the exit from the same system.
    system->StorePathEditContext(path);
    system->StorePathEditContext(queue);
    // A queue ahead of the entrance end (width 3), a path ahead of the exit end (width 4).
    const PathPartRef queuePath = Straight(V3(0, 0, -9), V3(0, 0, -5), 3.0f, PathType::QueueDefaults());
    // Its near end lies at x = 7 and the exit will stand at x = 4, a gap of 3 like that on the
    // entrance side, from z = -5 to z = -2.
    const PathPartRef exitPath = Straight(V3(11, 0, 0), V3(7, 0, 0), 4.0f);
    CommitParts({queuePath, exitPath});
    // The entrance (width 3) on the -Z side, the exit (width 4) on the +X side.
    ShapeRecord platform = PadShape(PathJoinPartType_RidePlatform, {{0.0f, 3.0f}});
    // The exit becomes end 1, after the entrance made by PadShape. Position, direction and width
    // are all pushed, so the three arrays stay in step.
    platform.endPositions.PushBack(V3(4, 0, 0));
    platform.endDirections.PushBack(V3(1, 0, 0));
    platform.endWidths.PushBack(fVector1(4.0f));
    PathChangeListRef list = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new RecordJoinSource(46, {platform})), At(0, 0), At(0, 0), PathChangeListRef());
    int queues = 0, paths = 0;
    for (const PathPartRef& p : list->AddedParts().Parts())
    {
        // The join part itself is among the additions and is skipped; only the leading segments
        // are to be checked.
        if (p->PartType() != PathPartType_SplineSegment)
            continue;
        (p->GetPathType()->bQueue ? queues : paths) += 1;
        // Entrance segments run near x = 0 and exit segments between x = 4 and x = 7, so x = 2
        // separates the two sides.
        EXPECT_EQ(p->GetPathType()->bQueue, p->Centre()->X() < 2.0f);
    }
    // The loop would also pass if no segment had been added. These checks require at least one on
    // each side.
    EXPECT_GT(queues, 0);
    EXPECT_GT(paths, 0);
}

TEST_F(JunctionJoinFixture, RemovingTheJoinComponentCommitsTheRemovalAtOnce)
{
    // Here the shapes belong to a component of entity 47 and not to the source, so this test also
    // covers the way through the component's spec. End and outline match those that PadShape makes
    // for one 2.2-wide end.
    std::vector<PathJoinShapeSpec> specs(1);
    specs[0].joinKind = PathJoinPartType_FacilityJoin;
    specs[0].endPositions.PushBack(V3(0, 0, -2));
    specs[0].endDirections.PushBack(V3(0, 0, -1));
    specs[0].endWidths.PushBack(2.2f);
    for (const auto& [x, z] : {std::pair{-3.0f, -1.5f}, {3.0f, -1.5f}, {3.0f, 2.0f}, {-3.0f, 2.0f}})
        specs[0].outline.PushBack(V3(x, 0, z));
    ASSERT_TRUE(joins->AddJoinShapesFromSpec(47, specs));
    // The source names 47 as owner and as shape entity, which leads the builder to the shapes
    // added just above. They must be there before the list is made, or it would contain no join
    // part.
    joins->SetJoinPart(PathJoinPartSourceRef(new TestJoinSource(47, 47)), 47);
    Commit(GetJunctionJoinChangeListForEntity(*joins, 47, 47, At(0, 0)));
    ASSERT_EQ(joins->GetJoinPartsFromGroupID(47).size(), 1u);
    const PathPartRef part = joins->GetJoinPartsFromGroupID(47)[0];
    EXPECT_TRUE(system->IsCommitted(part.Get()));
    // Read after the placing commit, so the step counted below belongs to the removal alone.
    const uint32_t revision = system->Revision();

    fLiteArray<EntityID> removed;
    removed.PushBack(47);
    // No list is done by the test here: the removal of the component has to commit by itself.
    joins->RemoveComponentFromEntities(removed);
    EXPECT_FALSE(system->IsCommitted(part.Get()));
    // A step of exactly one means that the removal went through as a single commit.
    EXPECT_EQ(system->Revision(), revision + 1);
    // No posts are replayed this time, so the registry has to drop the group itself.
    EXPECT_TRUE(joins->GetJoinPartsFromGroupID(47).empty());
}

TEST_F(JunctionJoinFixture, TheMoveObjectRejoinsTheOwnerAtItsNewTransform)
{
    // The holder hands out its list as a raw pointer, so the move object edits that list in place
    // and the test reads the outcome from `general`. It is declared before the move object and
    // therefore outlives it.
    struct Hierarchy final : Game::Editors::GeneralPathChangeListHolder
    {
        PathChangeList* GetGeneralPathChangeList() override { return general.Get(); }
        PathChangeListRef general;
    } hierarchy;
    PathJoinPartSourceRef source(new RecordJoinSource(48, {PadShape(PathJoinPartType_FacilityJoin, {{0, 2.2f}})}));
    Commit(CreateJunctionJoinChangeList(*joins, source, At(0, 0), At(0, 0), PathChangeListRef()));
    const PathPartRef old = joins->GetJoinPartsFromGroupID(48).at(0);
    hierarchy.general = system->CreateChangeList();
    fRefHandle<PathJoinPartMoveObject> move(new PathJoinPartMoveObject(joins.get(), &hierarchy, source));
    // Moving takes out the committed part and adds its replacement 9 further along z, both in the
    // holder's list. Nothing is committed, so `old` is still part of the network.
    move->SetTransform(At(0, 9));
    EXPECT_TRUE(hierarchy.general->RemovedParts().Contains(old.Get()));
    const std::vector<PathPartRef> now = JoinPartsOf(*hierarchy.general);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NEAR(now[0]->Centre()->Z() - old->Centre()->Z(), 9.0f, 1e-3f);
    // Destroying the move object takes its re-join back out of the list but leaves the removal of
    // the old part. Committing the list now would leave the owner without a join part.
    move->Destroy();
    EXPECT_TRUE(hierarchy.general->RemovedParts().Contains(old.Get()));
    EXPECT_TRUE(JoinPartsOf(*hierarchy.general).empty());
}

// The world's resources as the adapter reads them: records stored under "<name>:<extension>" per
// context, laid out as the archives store them.
struct StoredResources
{
    struct PathResourceRecord
    {
        const char* names[PathJoinResourceAdapter::kPathResourceNames];
        uint8_t inherit;
    };
    // The adapter reads the flag at a fixed byte offset. If the record here were laid out
    // differently it would read the wrong byte, so the build stops instead.
    static_assert(offsetof(PathResourceRecord, inherit) == PathJoinResourceAdapter::kPathResourceFlagOffset);

    std::map<std::pair<const void*, std::string>, std::vector<uint8_t>> data;

    // Stores the raw bytes of the value, replacing an earlier record under the same context and
    // key. Pointers inside it are copied as they are, so the names and spline nodes they refer to
    // must outlive the store. T has to be a type that can be copied bytewise.
    template <typename T>
    void Put(const void* context, const std::string& key, const T& value)
    {
        std::vector<uint8_t>& bytes = data[{context, key}];
        bytes.resize(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
    }
    PathJoinResourceAdapter::DataLookup Lookup()
    {
        // The returned function refers to this store, which must therefore outlive the adapter
        // using it. A missing key is reported by not calling the visitor; there is no null data to
        // handle.
        return [this](ResourceContext* context, const fStringA& key, const PathJoinResourceAdapter::DataVisitor& visit) {
            auto it = data.find({context, std::string(key.CStr())});
            if (it != data.end())
                visit(it->second.data());
        };
    }
};

// An owner whose data names a path resource and guide splines gets that path type (not its kind's
// default) and the splines of its own asset package, with their suffix flags.
TEST_F(JunctionJoinFixture, AnOwnerTakesThePathTypeAndGuideSplinesItsDataNames)
{
    // The addresses of these variables merely serve as three distinct context identities. The
    // lookup compares them as map keys and does not read through them.
    int worldTag = 0, packageTag = 0, otherPackageTag = 0;
    auto* worldContext = reinterpret_cast<ResourceContext*>(&worldTag);
    auto* package = reinterpret_cast<ResourceContext*>(&packageTag);
    auto* otherPackage = reinterpret_cast<ResourceContext*>(&otherPackageTag);
    StoredResources stored;
    // The first name leads on to the path type record stored next, and the last value is the
    // inherit flag, here off. The fourth name is null, and the first case below expects the
    // elevated extrusion name to be null in turn.
    stored.Put(worldContext, "QueuePath:pathresource",
               StoredResources::PathResourceRecord{{"Queue", "Queue_01", "Railing_01", nullptr, "PathSupport_01"}, 0});
    stored.Put(worldContext, "Queue:pathtype", uint8_t(1));
    // A path resource whose path type is missing resolves to nothing.
    stored.Put(worldContext, "LostPath:pathresource",
               StoredResources::PathResourceRecord{{"Lost", "Lost_01", nullptr, nullptr, nullptr}, 1});
    // Two Bezier pieces at local height 0, in the owner's package only.
    const SplineNode nodes[3] = {{{-1, 0, -2}, {0, 0, 0}, {0, 0, -1}},
                                 {{0, 0, -3}, {-0.5f, 0, 0}, {0.5f, 0, 0}},
                                 {{1, 0, -2}, {0, 0, -1}, {0, 0, 0}}};
    // Three nodes make two pieces, which is where the element count of 2 checked further down
    // comes from.
    stored.Put(package, "Arch_EXF:spl", SplineRes{nodes, 3, 0, 0, 2.0f});
    stored.Put(otherPackage, "Elsewhere_FON:spl", SplineRes{nodes, 3, 0, 0, 2.0f});
    // Entity 46 is given the first package and 47 the other one; the owner built below is 46. The
    // names in its shape are thus looked up in the first package only.
    const PathJoinResourceAdapter adapter(
        worldContext, [&](EntityID e) { return e == 46 ? package : e == 47 ? otherPackage : nullptr; }, stored.Lookup());

    struct Case
    {
        const char* name;
        int32_t kind;
        bool queue, inherit;
        const char* material;
        const char* elevated;
    } cases[] = {
        {"QueuePath", PathJoinPartType_FacilityJoin, true, false, "Queue_01", nullptr},
        {"LostPath", PathJoinPartType_FacilityJoin, false, true, "Standard_01", "Railing_01"},
        {"NoSuchPath", PathJoinPartType_RidePlatform, true, true, "Queue_01", "Railing_01"},
        {"", PathJoinPartType_FacilityJoin, false, true, "Standard_01", "Railing_01"},
    };
    for (const Case& c : cases)
    {
        // The first case shows a resolved name overriding the kind: a facility gets a queue.
        // LostPath has a record, but its path type is missing, so the facility default is used
        // whole and the record's own material, Lost_01, does not show through.
        const PathType t = GetJoinPathType(&adapter, fStringA(c.name), c.kind);
        EXPECT_EQ(t.bQueue, c.queue) << c.name;
        EXPECT_EQ(t.bCanInheritMaterial, c.inherit) << c.name;
        EXPECT_STREQ(t.sMaterialName.GetText(), c.material) << c.name;
        EXPECT_EQ(t.sElevatedExtrusionName.IsNull(), c.elevated == nullptr) << c.name;
    }

    ShapeRecord shape = PadShape(PathJoinPartType_FacilityJoin, {{0.0f, 3.0f}});
    shape.typeName = fStringA("QueuePath");
    shape.splineNames.PushBack(fStringA("Arch_EXF"));
    shape.splineNames.PushBack(fStringA("Elsewhere_FON"));  // another package's: contributes nothing
    // The registry must have the resources before the list is built, because path type and splines
    // are looked up while the join part is made.
    joins->SetJoinResources(&adapter);
    PathChangeListRef list = CreateJunctionJoinChangeList(
        *joins, PathJoinPartSourceRef(new RecordJoinSource(46, {shape})), At(10, 0), At(10, 0), PathChangeListRef());
    const std::vector<PathPartRef> made = JoinPartsOf(*list);
    ASSERT_EQ(made.size(), 1u);
    const PathType* type = made[0]->GetPathType();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->bQueue);
    EXPECT_FALSE(type->bCanInheritMaterial);
    EXPECT_STREQ(type->sTypeName.GetText(), "Queue");
    const fArray<PathEdgeElement>* elements = made[0]->GetElements();
    ASSERT_NE(elements, nullptr);
    // Both elements come from Arch_EXF. Had Elsewhere_FON been found as well there would be four,
    // and two of them would fail the end-site check below, since _FON gives 0 there.
    ASSERT_EQ(elements->Count(), 2u);
    for (const PathEdgeElement& e : *elements)
    {
        EXPECT_EQ(e.endSite, 1);
        EXPECT_EQ(e.edge, 1);
    }
    // The pieces are placed by the owner's transform.
    EXPECT_NEAR((*elements)[0].controlPoints[0].X(), 9.0f, 1e-5f);
    EXPECT_NEAR((*elements)[1].controlPoints[3].X(), 11.0f, 1e-5f);
}
} // namespace

namespace
{
// A 4 m pad of four straight ready elements (nine vectors each, in the owner's frame); the -Z and
// +Z edges close the outline with ends 0 and 1, the +Z one `lift` above the pad.
ShapeRecord ReadyElementPad(float lift)
{
    // Builds 36 vectors, nine for each of the four edges: four control points, then the end's
    // position, its direction, a vector with width and end index, a closing flag, and one left at
    // zero. Edges without an end fill their places with zeros, because the stride of nine must
    // hold for each element.
    ShapeRecord s;
    s.joinKind = PathJoinPartType_FacilityJoin;
    const fVector3 corners[4] = {V3(-2, 0, -2), V3(2, 0, -2), V3(2, 0, 2), V3(-2, 0, 2)};
    for (int k = 0; k < 4; ++k)
    {
        // The modulo closes the ring: for k = 3 the edge runs from the last corner back to the
        // first.
        const fVector3 a = corners[k], b = corners[(k + 1) % 4];
        for (int c = 0; c < 4; ++c)
            s.elementPoints.PushBack(Add(a, Scale(Sub(b, a), float(c) / 3.0f)));
        const bool closing = k == 0 || k == 2;
        const float y = k == 2 ? lift : 0.0f;
        // The lift goes into the end's position alone. The control points stay at height 0, so the
        // outline is the same for each lift and just end 1 is raised.
        s.elementPoints.PushBack(closing ? V3(0, y, k == 0 ? -2.0f : 2.0f) : V3(0, 0, 0));
        s.elementPoints.PushBack(closing ? V3(0, 0, k == 0 ? -1.0f : 1.0f) : V3(0, 0, 0));
        // x carries the end's width and z its index, 0 for the -Z edge and 1 for the +Z edge.
        s.elementPoints.PushBack(V3(closing ? 2.0f : 0.0f, 0, k == 2 ? 1.0f : 0.0f));
        s.elementPoints.PushBack(V3(closing ? 1.0f : 0.0f, 0, 0));
        s.elementPoints.PushBack(V3(0, 0, 0));
    }
    return s;
}
} // namespace

// Ready elements are placed by the owner's transform; a closing element's end is on the ground
// when the builder snaps it there, and the part is grounded only when every end is.
TEST_F(JunctionJoinFixture, AJoinPartOfReadyElementsIsPlacedAndGroundedByItsClosingEnds)
{
    fTransformQ t;
    t.orientation = fQuaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));  // a quarter turn about y
    t.position = V3(10, 0, 5);
    for (float lift : {0.0f, 6.0f})
    {
        SCOPED_TRACE(lift);
        // Built directly, without a change list and without resources, so the path type comes from
        // the join kind. Both transforms are the same, as the owner does not move.
        const PathPartRef part = BuildJoinPart(*joins, nullptr, ReadyElementPad(lift), 0, 0, 62, t, t, *system);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->PartType(), PathPartType_JoinPart);
        ASSERT_EQ(part->NumEnds(), 2u);
        for (uint64_t e = 0; e < 2; ++e)
        {
            // Turned a quarter: the ends lie 2 m either side of the owner along x, facing out.
            const fVector3 p = Point(*part->EndPos(e));
            EXPECT_NEAR(p.Z(), 5.0f, 1e-4f);
            // The turn carries the local offsets of 2 along z over to x, so the ends stand at x =
            // 8 and x = 12 while z stays at 5. The absolute value leaves open which end is on
            // which side.
            EXPECT_NEAR(std::fabs(p.X() - 10.0f), 2.0f, 1e-4f);
            EXPECT_NEAR(std::fabs(part->EndDir(e)->X()), 1.0f, 1e-4f);
            EXPECT_NEAR(part->EndWidth(e)->X(), 2.0f, 1e-6f);
        }
        // Needed because the checks above ignore the sign: two ends on the same side would pass
        // them.
        EXPECT_NE(part->EndPos(0)->X(), part->EndPos(1)->X());
        // The raised end does not snap to the ground: the part is not grounded.
        EXPECT_EQ(part->IsGrounded(), lift == 0.0f);
        EXPECT_EQ(part->JoinPartOwner(), 62u);
    }
}
