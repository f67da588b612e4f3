// The decal set's protocol with its mesh manager, checked slot by slot against a plain model of
// ids per type, the waiting and release lists and the dirty pieces, plus the listed edge cases.
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainDecalMeshRecorder.h"
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>

namespace Game::Terrain
{
namespace
{
// The callbacks ignore their argument and move one counter shared by every test in this process,
// so a reference leaked by an earlier test would also show in the last test's final check for
// zero.
int g_liveRefs = 0;
const DecalRefCounting kCounting = {[](void*) { ++g_liveRefs; }, [](void*) { --g_liveRefs; }};
int g_resources[4];

// Key(0) and Key(2) share a symbol and differ only in the resource address, so they count as
// separate types only if the key compares the resource as well. i indexes g_resources and must
// stay within 0 to 3.
DecalTypeKey Key(int i)
{
    return DecalTypeKey(SymbolHandle(i % 2 ? "decal_edge" : "decal_path"), &g_resources[i], nullptr, &kCounting);
}

// A 128-voxel grid with flat ground and a settled LOD tree above it.
struct DecalTerrain
{
    // Member order matters: the tree and the set are built from raw pointers to the members above
    // them, and destruction runs in reverse, so the set goes first and the grid last.
    TerrainTest::GridPtr grid = TerrainTest::MakeGrid(1, 1, 1, 128);
    TerrainTest::NullMeshRequests meshes;
    VoxelLODDistanceTable table{16.0f, 32.0f, 8.0f, 8};
    std::unique_ptr<VoxelLODTree> tree;
    VoxelTerrainDecalMeshRecorder recorder;
    std::unique_ptr<VoxelTerrainDecalSet> set;

    DecalTerrain()
    {
        const VoxelBox& b = grid->Bounds();
        grid->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
        tree = std::make_unique<VoxelLODTree>(grid.get(), &meshes, &table);
        tree->MarkRegionChanged(tree->Bounds());
        const fVector4 focus(0.0f, 0.0f, 0.0f);
        // Each call may settle only part of the tree, so updates repeat until it reports settled.
        // The cap of 50 keeps the constructor from looping forever if it does not.
        for (int i = 0; i < 50 && !tree->Settled(); ++i)
            tree->Update(&focus, 1, 64);
        set = std::make_unique<VoxelTerrainDecalSet>(grid.get(), tree.get(), &recorder);
    }

    // Builds a closed outline of four segments, each starting at one corner with its first two
    // points equal and ending at the next corner. The modulo closes the loop: segment 3 runs from
    // c[3] back to c[0]. Zero width or depth is allowed, and the random test draws such
    // rectangles.
    int64_t AddRect(const DecalTypeKey& key, float x0, float z0, float x1, float z1, float y0 = 0.5f, float y1 = 2.0f)
    {
        const DecalPoint2 c[4] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
        DecalCubicSegment e[4];
        for (int i = 0; i < 4; ++i)
            e[i] = {c[i], c[i], c[(i + 1) % 4]};
        int64_t id = 0;
        return set->AddDecal(id, key, e, 4, y0, y1);
    }

    // Returns copies of the entries logged since the last ClearLog, in log order, so a result
    // stays valid after the log is cleared.
    std::vector<DecalMeshRequest> Slots(uint32_t slot) const
    {
        std::vector<DecalMeshRequest> out;
        for (const DecalMeshRequest& r : recorder.Log())
            if (r.slot == slot)
                out.push_back(r);
        return out;
    }
};

// The plain model. Types are (cell, key index); ids come from one counter.
struct Model
{
    using Cell = std::tuple<int, int, int>;
    using TypeKey = std::pair<Cell, int>;
    struct Type
    {
        // -1 means that no ids have been handed out yet. Update sets both together, so testing sid
        // alone is enough to tell whether a type has them.
        int64_t sid = -1, tid = -1;
        std::set<int64_t> decals;
        bool dirty = true;
    };
    struct Piece
    {
        // Both flags start set, so the first visit to a new piece asks for everything, whatever
        // the state of its types.
        bool sc = true, tc = true;
    };
    VoxelBox grid;
    // Keeps the cells each decal was really added to, so Remove walks exactly those and need not
    // work out the box and the grid clipping again.
    std::map<int64_t, std::pair<int, std::vector<Cell>>> decals;
    std::map<TypeKey, Type> types;
    std::map<Cell, Piece> pieces;
    std::list<Cell> dirty;
    // A type is on at most one of these lists: Add and Remove both call Unlist before they push.
    // Update relies on this, since a type on both would get ids and lose them in the same pass.
    std::list<TypeKey> waiting, release;
    int64_t nextMeshId = 0;

    struct Expected
    {
        uint32_t slot;
        int64_t id;
        Cell cell;
        std::set<std::tuple<int64_t, bool, bool>> types;  // slot 4: the slot 5 requests under it
    };

    // Keeps each cell on the list at most once, at the place of its latest mark. c must not refer
    // to an element of l, because remove would destroy it before push_back reads it.
    static void MoveToTail(std::list<Cell>& l, const Cell& c)
    {
        l.remove(c);
        l.push_back(c);
    }
    void Unlist(const TypeKey& t)
    {
        waiting.remove(t);
        release.remove(t);
    }

    void Add(int64_t id, int key, const VoxelBox& box)
    {
        std::vector<Cell> cells;
        // The box's max is exclusive, hence the -1, and the shift rounds down for negative
        // coordinates where a division would round towards zero. For x from -3 to 17 the cells are
        // -3 >> 4 = -1 up to 16 >> 4 = 1.
        for (int z = box.min[2] >> 4; z <= (box.max[2] - 1) >> 4; ++z)
            for (int y = box.min[1] >> 4; y <= (box.max[1] - 1) >> 4; ++y)
                for (int x = box.min[0] >> 4; x <= (box.max[0] - 1) >> 4; ++x)
                {
                    const VoxelBox pb = VoxelBox::Make(x * 16, y * 16, z * 16, x * 16 + 16, y * 16 + 16, z * 16 + 16);
                    // A cell that is only partly inside the grid gets no piece, so a decal at the
                    // rim may cover fewer cells than its box suggests.
                    if (!grid.ContainsBox(pb))
                        continue;
                    const Cell c{x, y, z};
                    pieces.try_emplace(c);
                    MoveToTail(dirty, c);
                    const TypeKey tk{c, key};
                    Type& t = types[tk];
                    t.dirty = true;
                    // Taking the type off both lists does two things. A type about to be released
                    // is rescued with its ids intact, and one still waiting moves to the tail,
                    // which changes the order in which ids are handed out and so the ids the test
                    // expects.
                    Unlist(tk);
                    if (t.sid == -1)
                        waiting.push_back(tk);
                    t.decals.insert(id);
                    cells.push_back(c);
                }
        decals[id] = {key, cells};
    }

    // An unknown id changes nothing. A type that keeps other decals is marked for a rebuild, while
    // one that loses its last decal goes to the release list without marking its piece dirty.
    void Remove(int64_t id)
    {
        auto it = decals.find(id);
        if (it == decals.end())
            return;
        for (const Cell& c : it->second.second)
        {
            const TypeKey tk{c, it->second.first};
            Type& t = types[tk];
            t.decals.erase(id);
            if (!t.decals.empty())
            {
                t.dirty = true;
                MoveToTail(dirty, c);
            }
            else
            {
                // A type that never received ids must leave the waiting list here, or the next
                // update would give ids to a type without decals.
                Unlist(tk);
                release.push_back(tk);
            }
        }
        decals.erase(it);
    }

    void Mark(const VoxelBox& r, bool s, bool tr)
    {
        // The set meets the pieces in its index's order, the model in cell order: the update's
        // pieces are compared as a set.
        for (auto& [c, p] : pieces)
        {
            const VoxelBox pb = VoxelBox::Make(std::get<0>(c) * 16, std::get<1>(c) * 16, std::get<2>(c) * 16,
                                               std::get<0>(c) * 16 + 16, std::get<1>(c) * 16 + 16,
                                               std::get<2>(c) * 16 + 16);
            if (!pb.Overlaps(r))
                continue;
            // Flags add up until the next update, so a surface change followed by a transition
            // change asks for both.
            p.sc |= s;
            p.tc |= tr;
            // The piece is listed even when both flags are false. The update then still yields a
            // slot 4 entry, with no types under it if nothing else is dirty.
            MoveToTail(dirty, c);
        }
    }

    // The order is fixed: slot 1, ids for waiting types, releases, dirty pieces, slot 7. With all
    // three lists empty nothing is logged, not even slots 1 and 7. A decal added and removed
    // between updates in an otherwise empty set leaves one release entry without ids, so only
    // slots 1 and 7 appear.
    std::vector<Expected> Update()
    {
        std::vector<Expected> out;
        if (dirty.empty() && waiting.empty() && release.empty())
            return out;
        out.push_back({1, -1, {}, {}});
        for (const TypeKey& tk : waiting)
        {
            Type& t = types[tk];
            // Ids start at 1 and come in pairs: the first type gets 1 and 2, the next 3 and 4.
            // Released ids are not reused.
            t.sid = ++nextMeshId;
            t.tid = ++nextMeshId;
            out.push_back({2, t.sid, {}, {}});
            out.push_back({2, t.tid, {}, {}});
            // Add has already listed this cell since the last update, so the call only moves it to
            // the tail.
            MoveToTail(dirty, tk.first);
        }
        waiting.clear();
        for (const TypeKey& tk : release)
        {
            Type& t = types[tk];
            if (t.sid != -1)
                out.push_back({3, t.sid, {}, {}});
            if (t.tid != -1)
                out.push_back({3, t.tid, {}, {}});
            // The type is erased before the scan below so that it does not count as a survivor of
            // its own piece. When two types of one cell are released together, the first finds the
            // second still there and the second takes the piece with it.
            types.erase(tk);
            bool any = false;
            for (auto& [k, v] : types)
                any |= k.first == tk.first;
            if (!any)
            {
                pieces.erase(tk.first);
                // Without this the loop over dirty would reach the dead cell, and pieces[c] would
                // silently create the piece again.
                dirty.remove(tk.first);
            }
        }
        release.clear();
        for (const Cell& c : dirty)
        {
            Piece& p = pieces[c];
            Expected e{4, -1, c, {}};
            for (auto& [k, t] : types)
                if (k.first == c)
                {
                    // Piece flags reach every type, a type's own flag only itself. If only the
                    // surface of a piece was marked and one of its two types is dirty, the clean
                    // one gets (true, false) and the dirty one (true, true). A clean type in an
                    // unmarked piece gets no request.
                    const bool s = p.sc || t.dirty, tr = p.tc || t.dirty;
                    if (s || tr)
                        e.types.insert({t.sid, s, tr});
                    t.dirty = false;
                }
            p.sc = p.tc = false;
            out.push_back(e);
        }
        dirty.clear();
        out.push_back({7, -1, {}, {}});
        return out;
    }
};

// The set's log of one update folded the way the model states it.
std::vector<Model::Expected> Fold(const fArray<DecalMeshRequest>& log)
{
    std::vector<Model::Expected> out;
    for (const DecalMeshRequest& r : log)
    {
        // Piece boxes start at multiples of 16, so the division is exact for negative cells too:
        // -64 / 16 = -4. Each slot 5 entry is attached to the latest slot 4 entry, which must
        // therefore precede it in the log, and slot 6 is left out because the model does not state
        // it.
        if (r.slot == 4)
            out.push_back({4, -1, {r.box.min[0] / 16, r.box.min[1] / 16, r.box.min[2] / 16}, {}});
        else if (r.slot == 5)
            out.back().types.insert({r.id, r.rebuildSurface, r.rebuildTransition});
        else if (r.slot != 6)
            out.push_back({r.slot, r.id, {}, {}});
    }
    return out;
}

TEST(VoxelTerrainDecalSet, AgreesWithTheProtocolModelOverRandomSequences)
{
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        DecalTerrain t;
        Model m;
        m.grid = t.grid->Bounds();
        std::mt19937 rng(seed);
        // The range reaches past the grid's [-64, 64) on both sides, so clamped boxes and skipped
        // cells occur as well.
        std::uniform_real_distribution<float> pos(-75.0f, 70.0f);
        std::uniform_int_distribution<int> op(0, 9);
        std::vector<int64_t> live;
        for (int step = 0; step < 300; ++step)
        {
            // Of ten draws, four add, three remove, one marks a region and two update, so several
            // changes usually pile up before an update. A removal drawn while no decal is live
            // becomes a region mark.
            const int o = op(rng);
            if (o < 4)
            {
                const int key = int(rng() % 3);
                float x0 = pos(rng), x1 = x0 + float(rng() % 40), z0 = pos(rng), z1 = z0 + float(rng() % 40);
                const int64_t id = t.AddRect(Key(key), x0, z0, x1, z1);
                ASSERT_GT(id, 0);
                // The model takes the voxel box from the set itself, so this test checks what
                // follows from a box and not how an outline becomes one.
                m.Add(id, key, t.set->FindDecal(id)->voxelBox);
                live.push_back(id);
            }
            else if (o < 7 && !live.empty())
            {
                const size_t i = rng() % live.size();
                t.set->RemoveDecal(live[i]);
                m.Remove(live[i]);
                live.erase(live.begin() + long(i));
            }
            else if (o < 8)
            {
                const int32_t x = int32_t(rng() % 128) - 64, z = int32_t(rng() % 128) - 64;
                const VoxelBox r = VoxelBox::Make(x, -4, z, x + int32_t(rng() % 30) + 1, 4, z + int32_t(rng() % 30) + 1);
                const bool s = rng() % 2, tr = rng() % 2;
                t.set->MarkRegionChanged(r, s, tr);
                m.Mark(r, s, tr);
            }
            else
            {
                t.recorder.ClearLog();
                t.set->Update();
                const std::vector<Model::Expected> want = m.Update();
                const std::vector<Model::Expected> got = Fold(t.recorder.Log());
                // The pieces (slot 4 with its slot 5 requests) are compared as a set, every
                // other slot in order.
                ASSERT_EQ(got.size(), want.size()) << "seed " << seed << " step " << step;
                std::map<Model::Cell, std::set<std::tuple<int64_t, bool, bool>>> gotPieces, wantPieces;
                for (size_t i = 0; i < got.size(); ++i)
                {
                    ASSERT_EQ(got[i].slot, want[i].slot) << "seed " << seed << " step " << step << " entry " << i;
                    if (got[i].slot == 4)
                    {
                        gotPieces[got[i].cell] = got[i].types;
                        wantPieces[want[i].cell] = want[i].types;
                    }
                    else
                        EXPECT_EQ(got[i].id, want[i].id) << "seed " << seed << " step " << step << " entry " << i;
                }
                EXPECT_EQ(gotPieces, wantPieces) << "seed " << seed << " step " << step;
                EXPECT_EQ(t.recorder.Faults(), 0u);
                EXPECT_EQ(t.set->PieceCount(), m.pieces.size());
                size_t liveIds = 0;
                for (auto& [k, ty] : m.types)
                    liveIds += ty.sid != -1 ? 2 : 0;
                // Waiting types have just received their ids and released ones are gone, so each
                // type left in the model accounts for two live ids.
                EXPECT_EQ(t.recorder.LiveCount(), liveIds);
            }
            // EXPECT failures do not end the test, and once the set and the model disagree each
            // later step would only repeat the mismatch.
            if (HasFailure())
                return;
        }
    }
}

TEST(VoxelTerrainDecalSet, RemovingTheOnlyDecalReleasesItsIdsAndPieces)
{
    DecalTerrain t;
    const int64_t id = t.AddRect(Key(0), 2.0f, 2.0f, 20.0f, 5.0f);
    t.set->Update();
    EXPECT_EQ(t.Slots(2).size(), 4u);  // two pieces along x, two ids each
    EXPECT_EQ(t.set->PieceCount(), 2u);
    t.recorder.ClearLog();
    t.set->RemoveDecal(id);
    t.set->Update();
    EXPECT_EQ(t.Slots(3).size(), 4u);
    EXPECT_EQ(t.Slots(4).size(), 0u);
    EXPECT_EQ(t.set->PieceCount(), 0u);
    EXPECT_EQ(t.recorder.LiveCount(), 0u);
    t.set->RemoveDecal(id);  // no longer in the map
    t.recorder.ClearLog();
    t.set->Update();
    // An empty log, without even slots 1 and 7, shows that removing an unknown id put nothing on
    // any list.
    EXPECT_TRUE(t.recorder.Log().IsEmpty());
}

TEST(VoxelTerrainDecalSet, APieceDestroyedInTheFrameItWasMarkedIsNotVisited)
{
    // Added and removed before any update: the piece is on the dirty list when its last type goes.
    DecalTerrain t;
    const int64_t id = t.AddRect(Key(0), 2.0f, 2.0f, 5.0f, 5.0f);
    t.set->RemoveDecal(id);
    t.set->Update();
    EXPECT_EQ(t.Slots(4).size(), 0u);
    EXPECT_EQ(t.set->PieceCount(), 0u);
    // A region change over a settled piece, then its removal, in one frame.
    const int64_t id2 = t.AddRect(Key(1), 2.0f, 2.0f, 5.0f, 5.0f);
    t.set->Update();
    t.set->MarkRegionChanged(VoxelBox::Make(0, -8, 0, 32, 8, 32), true, true);
    t.set->RemoveDecal(id2);
    t.recorder.ClearLog();
    t.set->Update();
    // The type had received its pair of ids in the update before, so both are released, yet the
    // mark on its piece leads to no visit.
    EXPECT_EQ(t.Slots(3).size(), 2u);
    EXPECT_EQ(t.Slots(4).size(), 0u);
    EXPECT_EQ(t.recorder.Faults(), 0u);
}

TEST(VoxelTerrainDecalSet, ReaddingAKeyBeforeTheUpdateKeepsItsIds)
{
    DecalTerrain t;
    const int64_t id = t.AddRect(Key(0), 2.0f, 2.0f, 5.0f, 5.0f);
    t.set->Update();
    // The pair is logged with the surface id first, and slot 5 names a type by that id, so entry 0
    // is the one to compare below.
    const int64_t sid = t.Slots(2)[0].id;
    t.recorder.ClearLog();
    t.set->RemoveDecal(id);
    // The new rectangle lies in the same cell as the old one, so it meets the same type while that
    // is still on the release list.
    t.AddRect(Key(0), 3.0f, 3.0f, 6.0f, 6.0f);
    t.set->Update();
    EXPECT_EQ(t.Slots(2).size(), 0u);
    EXPECT_EQ(t.Slots(3).size(), 0u);
    const auto types = t.Slots(5);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].id, sid);
    EXPECT_TRUE(types[0].rebuildSurface && types[0].rebuildTransition);
}

TEST(VoxelTerrainDecalSet, ARegionChangeAsksForEveryTypeOfThePieceWithItsFlags)
{
    DecalTerrain t;
    t.AddRect(Key(0), 2.0f, 2.0f, 5.0f, 5.0f);
    t.AddRect(Key(1), 3.0f, 3.0f, 6.0f, 6.0f);
    t.set->Update();
    t.recorder.ClearLog();
    t.set->Update();  // clean: nothing
    EXPECT_TRUE(t.recorder.Log().IsEmpty());
    // A box that only touches the piece from outside marks nothing.
    t.set->MarkRegionChanged(VoxelBox::Make(16, -8, 0, 32, 8, 16), true, true);
    // The box covers one voxel in x and z and crosses the piece's floor at y = 0. Only the surface
    // flag is passed, and both types must receive exactly that.
    t.set->MarkRegionChanged(VoxelBox::Make(4, -1, 4, 5, 1, 5), true, false);
    t.set->Update();
    const auto pieces = t.Slots(4);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].box, VoxelBox::Make(0, 0, 0, 16, 16, 16));
    EXPECT_TRUE(pieces[0].hasSurface);
    const auto types = t.Slots(5);
    ASSERT_EQ(types.size(), 2u);
    for (const auto& r : types)
        EXPECT_TRUE(r.rebuildSurface && !r.rebuildTransition);
}

TEST(VoxelTerrainDecalSet, PiecesExistOnlyInsideTheGridAndKeysAreCounted)
{
    {
        DecalTerrain t;
        // Cell -5 spans [-80, -64), just below the grid's min, while cells 3 and -4 further down
        // span [48, 64) and [-64, -48) and fit exactly.
        EXPECT_EQ(t.set->FindOrCreatePiece({-5, 0, 0}), nullptr);
        EXPECT_EQ(t.set->FindOrCreatePiece({4, 0, 0}), nullptr);  // [64, 80) passes the grid's max
        EXPECT_EQ(t.set->FindOrCreatePiece({0, -5, 0}), nullptr);
        EXPECT_NE(t.set->FindOrCreatePiece({3, 0, -4}), nullptr);
        // A decal wholly outside the grid is kept, clamped to the rim, and drawn where it lands.
        const int64_t far = t.AddRect(Key(2), 500.0f, 500.0f, 510.0f, 510.0f);
        ASSERT_GT(far, 0);
        EXPECT_EQ(t.set->FindDecal(far)->voxelBox.min[0], 63);
        // A duplicate id gives -1 and adds nothing.
        const uint64_t decals = t.set->DecalCount();
        // The next id is the last one plus 1, so setting the last to far - 1 makes the following
        // AddDecal run into the id that is still in use.
        t.set->SetLastDecalId(uint64_t(far) - 1);
        int64_t out = 0;
        const DecalCubicSegment e[1] = {{{1, 1}, {1, 1}, {1, 1}}};
        EXPECT_EQ(t.set->AddDecal(out, Key(0), e, 1, 0.0f, 1.0f), -1);
        EXPECT_EQ(out, -1);
        EXPECT_EQ(t.set->DecalCount(), decals);
        // An outline without entries has no box: refused.
        EXPECT_EQ(t.set->AddDecal(out, Key(0), e, 0, 0.0f, 1.0f), -1);
        EXPECT_EQ(t.set->DecalCount(), decals);
        t.set->Update();
        EXPECT_GT(g_liveRefs, 0);
    }
    // The inner scope has ended, so the set and every key it held are destroyed before the count
    // is read.
    EXPECT_EQ(g_liveRefs, 0);
}
} // namespace
} // namespace Game::Terrain
