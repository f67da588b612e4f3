// A world for the editors' tests: the recording scenery world and its "ModularScenery" database
// (rows for a wall, a base piece, an attachment, a path prop and a facility prop), a real
// placement part manager driven through its update pass, a real primary path system, the scenery
// name manager with a fixed prefix, a cash operation over a plain counter, junction join lists
// that record what they are asked, prop neighbours over brute-force boxes, and a stacking world
// whose ray casts and bodies are those boxes.
#pragma once

#include "Src/Game/Editors/EditorServices.h"
#include "Src/Game/Editors/SceneryPartMoveObjects.h"
#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "scripting/game/PlacementMaths.h"
#include "tests/Src/Game/Scenery/SceneryTestWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <string>
#include <vector>

namespace EditorsTest
{
namespace M = Game::PlacementLib::Maths;
using namespace Game::Editors;

// Test names are ASCII.
inline std::string Narrow(const fStringW& w)
{
    std::string s;
    // Each wide unit is cut to its low byte, so a character outside ASCII would come out as
    // another one and could make two different names compare equal.
    for (uint64_t i = 0; i < w.Length(); ++i)
        s.push_back(char(w.CStr()[i]));
    return s;
}

// Every step releases its view before returning, so the operation is complete as soon as it is
// called and never needs a frame. Preview leaves the counter alone and CommitPreview adds the
// delta, so a preview followed by a commit charges once. With 1000 in the counter and a delta of
// -250, the commit gives 750, Undo 1000 and Do 750 again.
class CounterCash final : public CashDeltaOperation
{
public:
    explicit CounterCash(int64_t& cash) : m_cash(cash) {}
    int64_t GetDelta() const override { return m_delta; }
    void SetDelta(int64_t delta) override { m_delta = delta; }
    void Do(Kestro::Undo::CompletionView view) override { m_cash += m_delta; view.Release(); }
    void Undo(Kestro::Undo::CompletionView view) override { m_cash -= m_delta; view.Release(); }
    void Preview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { view.Release(); }
    void CommitPreview(Kestro::Undo::CompletionView view) override { m_cash += m_delta; view.Release(); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }

private:
    // A reference to the caller's counter, which has to outlive every undo entry that still holds
    // this operation.
    int64_t& m_cash;
    int64_t m_delta = 0;
};

// Records each request: the base list, the transforms and the key; answers a copy of the base or
// a new list of the primary path system, as the path network does for a join without shapes.
class RecordingJunctionJoins final : public JunctionJoinLists
{
public:
    struct Call
    {
        std::string what;
        // The bare address of the list passed in, good for comparing but not for reading later:
        // the record holds no reference to it.
        Game::PathsLib::PathChangeList* base;
        fTransformQ from, to;
        // For "join" this is the join part's owner entity, for "remove" the join key that was
        // passed in.
        uint64_t key;
    };
    explicit RecordingJunctionJoins(Game::PathsLib::PathSystemComponentManager* paths) : m_paths(paths) {}
    fRefHandle<Game::PathsLib::PathChangeList> CreateJunctionJoinChangeList(Game::PathsLib::PathJoinPartSource* joinPart,
                                                                             const fTransformQ& from, const fTransformQ& to,
                                                                             Game::PathsLib::PathChangeList* base) override
    {
        // Stays 0 when there is no join part, so a recorded "join" with key 0 can mean a null
        // source.
        EntityID key = 0;
        if (joinPart)
            joinPart->GetOwnerEntity(key);
        calls.push_back({"join", base, from, to, key});
        return List(base);
    }
    fRefHandle<Game::PathsLib::PathChangeList> CreateRemoveJunctionJoinChangeList(uint64_t key,
                                                                                   Game::PathsLib::PathChangeList* base) override
    {
        calls.push_back({"remove", base, {}, {}, key});
        return List(base);
    }
    // Counts up before answering, so the first key is 701 and no key repeats within one fixture.
    // nextKey is the last key given out, not the one to come.
    uint64_t TakeJoinPartKey() override { return ++nextKey; }

    std::vector<Call> calls;
    uint64_t nextKey = 700;

private:
    fRefHandle<Game::PathsLib::PathChangeList> List(Game::PathsLib::PathChangeList* base)
    {
        // Without a base the list belongs to the primary path system, so the path system manager
        // must have its primary entity set before the first such request; SetUp does that.
        return base ? base->CreateCopy(false) : m_paths->CreateChangeList(m_paths->GetPrimaryPathSystemEntityID());
    }
    Game::PathsLib::PathSystemComponentManager* m_paths;
};

// Every prop is one box: the neighbour probes, the scene graph's parent table, the ray casts and
// the skeleton bodies all read the same boxes.
class BoxWorld final : public Game::SceneryLib::PropProbeWorld,
                       public Game::SceneryLib::PropTransformFlags,
                       public StackingWorld
{
public:
    struct Box
    {
        fTransformQ transform;
        fVector3 halfExtents;
    };

    void RunProbes(EntityID w, Game::SceneryLib::PropProbeItem* items, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            RunProbe(w, items[i]);
    }
    void RunProbe(EntityID, Game::SceneryLib::PropProbeItem& item) override
    {
        for (const auto& [entity, box] : boxes)
        {
            bool apart = false;
            for (int a = 0; a < 3; ++a)
            {
                // Half the width of the rotated box along world axis a: the sum of what each of
                // its own axes adds. A box with half extents of 1 turned 45 degrees about y
                // reaches 0.707 + 0.707 = 1.414 along x.
                float reach = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    fVector3 unit = M::V3(0, 0, 0);
                    unit[k] = 1.0f;
                    reach += std::fabs(M::Rotate(box.transform.orientation, unit)[a]) * box.halfExtents[k];
                }
                // One separated axis is enough to rule the box out. The comparisons are strict, so
                // a box centred at 10 with reach 1 still counts for bounds that end at exactly 9.
                // As only world bounds are compared, a turned box can be reported although just
                // the empty corner of its bounds overlaps.
                apart = apart || box.transform.position[a] + reach < item.boundsMin[a] ||
                        box.transform.position[a] - reach > item.boundsMax[a];
            }
            if (apart)
                continue;
            Game::SceneryLib::ProbeBody body;
            body.entity = entity;
            body.transform = box.transform;
            body.size = M::Scale(box.halfExtents, 2.0f);
            // The address serves as the prop's identity and must equal what StaticObjectOf
            // answers. Entries of a std::map stay where they are when others are added, so the
            // pointer remains valid as more props are placed; a vector would break this.
            body.object = &objects[entity];
            item.manager->OnProbeHit(item, body);
        }
    }
    const void* StaticObjectOf(EntityID entity) override { return &objects[entity]; }
    void AddSubsetFlags(EntityID entity, uint64_t bits) override { flags[entity] |= bits; }
    void ClearSubsetFlags(EntityID entity, uint64_t bits) override { flags[entity] &= ~bits; }

    void CollectDescendants(EntityID entity, std::vector<EntityID>& out) override
    {
        // Walks down depth first and leaves out the entity it starts from: with B under A and C
        // under B, A yields B, then C. The parent table must have no cycle, or the recursion would
        // not end.
        for (const auto& [child, parent] : parents)
            if (parent == entity)
            {
                out.push_back(child);
                CollectDescendants(child, out);
            }
    }
    bool HasPhysicsWorld(EntityID entity) override { return entity == kPhysicsWorld; }
    // Slab test against every box, hits sorted by entity (the world's own order, not distance).
    uint32_t RayCast(EntityID, const fVector3& start, const fVector3& end, uint32_t, StackRayHit* hits, uint32_t maxHits) override
    {
        // Counted before the length check, so a zero-length ray is a cast too. A test that expects
        // 0 here proves that the caller never reached the ray cast.
        ++casts;
        uint32_t n = 0;
        const fVector3 d = M::Sub(end, start);
        const float length = std::sqrt(M::Dot(d, d));
        // Written as a negation so that a NaN length is turned away along with zero, before the
        // division below.
        if (!(length > 0.0f))
            return 0;
        const fVector3 dir = M::Scale(d, 1.0f / length);
        for (const auto& [entity, box] : boxes)
        {
            // The ray is taken into the box's own frame, where the box is axis aligned and each
            // axis is a simple slab from -halfExtents to +halfExtents. Rotation keeps lengths, so
            // distances found there hold in the world as well.
            const fVector3 o = M::RotateInverse(box.transform.orientation, M::Sub(start, box.transform.position));
            const fVector3 v = M::RotateInverse(box.transform.orientation, dir);
            // The interval of the ray that is inside all slabs so far. Starting at 0 means a ray
            // that begins inside a box hits it at distance 0, and a box wholly behind the start is
            // a miss.
            float lo = 0.0f, hi = length;
            bool miss = false;
            for (int a = 0; a < 3 && !miss; ++a)
            {
                // A ray parallel to the slab never crosses its faces, and dividing by v[a] would
                // blow up; it misses only if it starts outside the slab.
                if (std::fabs(v[a]) < 1e-9f)
                {
                    miss = std::fabs(o[a]) > box.halfExtents[a];
                    continue;
                }
                // For a start at x = 0 going along +x and a box centred at 5 with half extent 1,
                // these are 4 and 6: entry and exit. With a negative direction they come out
                // reversed, hence the swap.
                float t0 = (-box.halfExtents[a] - o[a]) / v[a], t1 = (box.halfExtents[a] - o[a]) / v[a];
                if (t0 > t1)
                    std::swap(t0, t1);
                lo = std::fmax(lo, t0);
                hi = std::fmin(hi, t1);
                miss = lo > hi;
            }
            // When the buffer is full, further boxes are dropped by entity order and not by
            // distance, so a caller looking for the nearest hit needs room for all boxes on the
            // ray.
            if (!miss && n < maxHits)
                hits[n++] = StackRayHit{M::Add(start, M::Scale(dir, lo)), lo, entity};
        }
        return n;
    }
    void SkeletonBodies(EntityID entity, std::vector<StackBody>& out) override
    {
        // Appends to out without clearing it; an entity without a box adds nothing.
        const auto it = boxes.find(entity);
        if (it != boxes.end())
            out.push_back(StackBody{it->second.transform, it->second.halfExtents});
    }
    fTransformQ WorldTransform(EntityID entity) override
    {
        const auto it = boxes.find(entity);
        // An unknown entity answers the identity at the origin, which cannot be told apart from a
        // prop that really stands there.
        return it != boxes.end() ? it->second.transform : fTransformQ{fQuaternion::Identity(), M::V3(0, 0, 0)};
    }

    static constexpr EntityID kPhysicsWorld = 1;
    std::map<EntityID, Box> boxes;
    std::map<EntityID, int> objects;
    // Entities without an entry read as 0 through operator[], which also creates the entry.
    std::map<EntityID, uint64_t> flags;
    std::map<EntityID, EntityID> parents;
    uint32_t casts = 0;
};

class EditorsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        scenery.database = db.database;
        // Grid and join rows share their name with a scenery row. Place and MakeMover build on
        // 'Tower' and cast its data to a grid prop, so its grid row has to stay; 'Statue' has
        // none, and the stacking tests use it as the object that is refused.
        ASSERT_TRUE(db.Run(
            "INSERT INTO SceneryPieces VALUES ('Wall', 1, 1, 0, 0, 0, NULL), ('Statue', 0, 5, 0, 1, 0, NULL),"
            " ('Lamp', 2, 0, 0.5, 2.0, -0.25, 0), ('Arch', 4, 2, 0, 0, 0, NULL), ('Kiosk', 5, 3, 0, 0, 0, NULL),"
            " ('Tower', 1, 1, 0, 0, 0, NULL), ('Odd', 3, 1, 0, 0, 0, NULL);"
            "INSERT INTO GridPieces VALUES ('Wall', 2, 1, 2, 4, 3, 1, 0), ('Arch', 1, 1, 1, 2, 2, 2, 2),"
            " ('Kiosk', 1, 1, 1, 2, 2, 2, 2), ('Tower', 1, 1, 1, 2, 2, 2, 2);"
            "INSERT INTO JoinPieces VALUES ('Arch', 'ArchJoin', NULL), ('Kiosk', NULL, 'KioskJoin');"));
        scenery.prefabs.insert("Statue_Game");
        parts.Init(&scenery, nullptr, &scenery);
        paths.SetLinks(Game::PathsLib::PathWorldLinks{}, &joinParts);
        ASSERT_TRUE(paths.AddComponentToEntityFromSpec(kPathSystem, nullptr, nullptr));
        // RecordingJunctionJoins asks for this entity whenever it has no base list, so it is set
        // only once the entity has its path system.
        paths.SetPrimaryPathSystemEntityID(kPathSystem);
        // The lookup answers "Building" for every key, which is why the tests see groups called
        // "Building 1" and "Building 2".
        names.Initialise(&parts, nullptr, "Park", [](const char*) { return fStringW::FromCString("Building"); });
        // The probes and the stacking services below read the same BoxWorld, so neighbour lists
        // and ray casts cannot disagree about where a prop stands.
        props.SetServices(&boxes, nullptr, &boxes, nullptr);
        props.SetPhysicsWorldEntity(BoxWorld::kPhysicsWorld);

        services.parts = &parts;
        services.scenery = &scenery;
        services.names = &names;
        services.paths = &paths;
        services.joins = &joins;
        // Has no captures; the counter comes in through the untyped context. The cast is
        // unchecked, so cashContext must point to an int64_t.
        services.createCashOperation = [](void* cash) {
            return fRefHandle<CashDeltaOperation>(new CounterCash(*static_cast<int64_t*>(cash)));
        };
        services.cashContext = &cash;
        services.propNeighbours = &props;
        services.stacking = &boxes;
    }
    void TearDown() override
    {
        paths.RemoveAllPathSystems();
        SymbolTable::ReleaseGlobal();
    }

    UndoOperationsHierarchyRef NewHierarchy() { return UndoOperationsHierarchyRef(new UndoOperationsHierarchy(services)); }

    // The update pass with the prefab queue's frames between passes, until nothing is left.
    void Settle()
    {
        // The limit keeps a part that asks for updates forever from hanging the test. Reaching it
        // raises no failure here; the caller's own checks have to notice.
        for (int i = 0; i < 8 && parts.HasPartsRequiringUpdate(); ++i)
        {
            parts.ProcessPartsRequiringUpdate();
            scenery.CompleteRequests();
        }
    }
    template <typename Step>
    static void Run(Kestro::Undo::Operation* list, Step step)
    {
        // The step takes the view and the owner stays here to be asked. Completion is expected on
        // return, so this suits only steps that finish at once; a list with terrain work needs
        // frames run until its owner is complete.
        Kestro::Undo::OperationComplete::Handles h = Kestro::Undo::OperationComplete::Create();
        (list->*step)(std::move(h.view));
        EXPECT_TRUE(h.owner.IsComplete());
    }
    void Preview(Kestro::Undo::Operation* list) { Run(list, &Kestro::Undo::Operation::Preview); }
    void Commit(Kestro::Undo::Operation* list) { Run(list, &Kestro::Undo::Operation::CommitPreview); }
    void Undo(Kestro::Undo::Operation* list) { Run(list, &Kestro::Undo::Operation::Undo); }
    void Redo(Kestro::Undo::Operation* list) { Run(list, &Kestro::Undo::Operation::Do); }
    // A new list previewed and committed, and the update pass run.
    void Apply(Kestro::Undo::Operation* list)
    {
        // A commit completes a preview, so the order matters. Settle comes last because the entity
        // of a new part exists only after the update pass.
        Preview(list);
        Commit(list);
        Settle();
    }

    // The committed data of a part when it is of class T, or null; kept alive until the next call.
    template <typename T>
    T* Committed(int32_t id)
    {
        Game::PlacementLib::PlacementPartRef part = parts.GetPart(id);
        // Piece and Group share this one reference: calling Group(2) lets go of what Piece(1)
        // returned, so copy out any value needed across calls. A missing part empties it.
        keep = part ? part->GetCommittedData() : Game::PlacementLib::PlacementPartDataRef();
        return keep && keep->IsA(T::kTypeId) ? static_cast<T*>(keep.Get()) : nullptr;
    }
    Game::PlacementLib::ModularSceneryPartData* Piece(int32_t id) { return Committed<Game::PlacementLib::ModularSceneryPartData>(id); }
    Game::PlacementLib::BuildingGroupPartData* Group(int32_t id) { return Committed<Game::PlacementLib::BuildingGroupPartData>(id); }

    // A placed grid prop with its entity, its prop neighbour record and its box.
    struct Prop
    {
        // The placement part's number, which vertical stacking takes as its target; surface
        // snapping takes the entity instead.
        int32_t id;
        EntityID entity;
    };
    Prop Place(const fVector3& position, const fVector3& size, uint8_t style = 2, float yaw = 0.0f)
    {
        // The piece goes through a real edit to get its entity, then its neighbour record and box
        // are added by hand. Position is the centre: a block 2 high at y = 1 spans 0 to 2. The
        // neighbour lists are not ready on return; a test that stacks through them calls
        // Neighbours after its last Place.
        UndoOperationsHierarchyRef h = NewHierarchy();
        fRefHandle<MoveObjectBase> o = h->CreateNewSceneryPart(fStringA("Tower"));
        auto* data = static_cast<Game::PlacementLib::GridPropPartData*>(static_cast<SceneryPieceMoveObject*>(o.Get())->Data());
        data->boundingSize = size;
        data->gridCellSize = size;  // a prop is one cell of its own grid
        data->gridAlignmentStyle = style;
        o->SetTransform(fTransformQ{M::YawQuaternion(yaw), position});
        Apply(h->GetFullUndoChangeList());
        const EntityID entity = parts.PlacementIDToEntityID(o->GetPlacementID());
        EXPECT_NE(entity, 0u);
        // Half extents, so a size of 2 gives 1, matching the box stored below. The request carries
        // only the address of this local, which must therefore live until the components are
        // added.
        const Game::SceneryLib::PropNeighbourSpec spec{{size[0] * 0.5f, size[1] * 0.5f, size[2] * 0.5f}, style, 0};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{entity, &spec});
        EXPECT_TRUE(props.AddComponentsToEntities(batch, nullptr));
        const fTransformQ t{M::YawQuaternion(yaw), position};
        // Stored before the move is announced, so a probe that follows from it finds the prop.
        boxes.boxes[entity] = BoxWorld::Box{t, M::Scale(size, 0.5f)};
        TransformBroadphaseData* moved = TransformBroadphaseData::Create();
        moved->Append(entity, t, boxes.flags[entity]);
        props.OnTransformChanges(*moved);
        TransformBroadphaseData::Release(moved);
        return Prop{o->GetPlacementID(), entity};
    }
    void Neighbours()
    {
        // Runs until no probe is pending and no record is dirty, or 16 rounds have passed. Tests
        // that only cast rays or snap to a surface can skip it, as those read no neighbour lists.
        for (int i = 0; i < 16 && (props.PendingCount() || props.DirtyCount()); ++i)
        {
            props.StartProbes();
            props.ProcessDirty();
        }
    }
    // An object being placed in the edit (not committed): a grid prop of the given size and style.
    static fRefHandle<MoveObjectBase> MakeMover(UndoOperationsHierarchy& edit, const fVector3& position, const fVector3& size,
                                                uint8_t style = 2, float yaw = 0.0f)
    {
        // Unlike Place, this adds no box and no neighbour record, so probes and ray casts do not
        // see the object being moved. The cell size stays as the database row gives it.
        fRefHandle<MoveObjectBase> o = edit.CreateNewSceneryPart(fStringA("Tower"));
        auto* data = static_cast<Game::PlacementLib::GridPropPartData*>(static_cast<SceneryPieceMoveObject*>(o.Get())->Data());
        data->boundingSize = size;
        data->gridAlignmentStyle = style;
        o->SetTransform(fTransformQ{M::YawQuaternion(yaw), position});
        return o;
    }


    static constexpr EntityID kPathSystem = 5;
    SceneryTest::ModularSceneryFixtureDatabase db;
    SceneryTest::RecordingSceneryWorld scenery;
    Game::PlacementLib::PlacementPartManager parts;
    Game::PathsLib::PathJoinPartComponentManager joinParts;
    Game::PathsLib::PathSystemComponentManager paths;
    // Holds the address of paths, which is declared earlier and so is destroyed later.
    RecordingJunctionJoins joins{&paths};
    SceneryNameManager names;
    Game::SceneryLib::PropNeighbourComponentManager props;
    BoxWorld boxes;
    int64_t cash = 1000;
    EditorServices services;
    // Declared last and so destroyed first, which lets go of the part data while the part manager
    // still exists.
    Game::PlacementLib::PlacementPartDataRef keep;
};
} // namespace EditorsTest
