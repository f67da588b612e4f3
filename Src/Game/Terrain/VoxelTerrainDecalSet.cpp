// The decal set: decals, their pieces of one leaf edge and the per-frame update protocol.
// Ownership: the set owns decals (with outlines), pieces and piece types; a decal only points at
// the types it belongs to, and a type lists the decals that use it.
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"

#include "Src/Game/Terrain/TerrainDecalCurves.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "render/cull/CullOctree.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// Turns decals into mesh work per cell and hands that work to the mesh manager when Update runs.
// AddDecal converts an outline to a voxel box, finds the cells it covers and links the decal to a
// piece type in each; RemoveDecal undoes those links, and MarkRegionChanged finds pieces through
// the octree. None of them calls the manager: they move types and pieces between three intrusive
// lists. Update drains those lists in a fixed order, waiting types, then releases, then dirty
// pieces, so that a piece is reported once its types have ids and the released ones are gone.
int32_t FloorDivDecal(int32_t v, int32_t d)
{
    const int32_t q = v / d;
    // Integer division truncates towards zero, so an inexact negative quotient needs one less.
    // With d = 16, v = -1 gives q = 0 and remainder -1, hence cell -1; v = -16 divides exactly and
    // stays -1.
    return (v % d != 0 && (v < 0) != (d < 0)) ? q - 1 : q;
}

int32_t MetresToVoxel(float v, float lo, float hi, float voxelSize)
{
    // Clamping before the division puts an infinite or far-off value on the grid's edge. fmax
    // ignores a NaN operand, so a NaN becomes lo.
    v = std::fmin(std::fmax(v, lo), hi);
    return VoxelSaturatingToInt32(std::floor(double(v) / double(voxelSize)));
}
} // namespace

DecalTypeKey::DecalTypeKey(const SymbolHandle& n, void* first, void* second, const DecalRefCounting* c)
    : name(n), refs{first, second}, counting(c)
{
    AddRefs();
}

DecalTypeKey::DecalTypeKey(const DecalTypeKey& o) : name(o.name), refs{o.refs[0], o.refs[1]}, counting(o.counting)
{
    AddRefs();
}

DecalTypeKey& DecalTypeKey::operator=(const DecalTypeKey& o)
{
    if (this != &o)
    {
        // The new references are taken before the old ones are given back, so a resource held by
        // both keys keeps a raised count throughout.
        o.AddRefs();
        ReleaseRefs();
        name = o.name;
        refs[0] = o.refs[0];
        refs[1] = o.refs[1];
        counting = o.counting;
    }
    return *this;
}

DecalTypeKey::~DecalTypeKey()
{
    ReleaseRefs();
}

void DecalTypeKey::AddRefs() const
{
    if (!counting)
        return;
    for (void* r : refs)
        if (r)
            counting->addRef(r);
}

void DecalTypeKey::ReleaseRefs() const
{
    if (!counting)
        return;
    for (void* r : refs)
        if (r)
            counting->release(r);
}

uint32_t DecalTypeKey::Hash() const
{
    // Uses the same three values as operator==. XOR ignores order, so keys with swapped resources
    // collide and only the comparison tells them apart.
    return fHashInt32(name.Id()) ^ fHashInt64(reinterpret_cast<uintptr_t>(refs[0])) ^
           fHashInt64(reinterpret_cast<uintptr_t>(refs[1]));
}

uint32_t DecalCellTraits::Hash(const DecalCell& c)
{
    constexpr uint32_t C = 73244475u;
    const uint32_t x = uint32_t(c.x);
    const uint32_t y = uint32_t(c.y);
    const uint32_t z = uint32_t(c.z);
    const uint32_t h = ((((x >> 16) ^ y) * C) >> 16) ^ (((y >> 16) ^ x) * C);
    return ((((h >> 16) ^ z) * C) >> 16) ^ (((z >> 16) ^ h) * C);
}

VoxelTerrainDecalSet::VoxelTerrainDecalSet(const VoxelGrid* grid, const VoxelLODTree* tree,
                                           VoxelTerrainDecalMeshRequests* meshes)
    : m_grid(grid), m_tree(tree), m_meshes(meshes), m_index(new CullOctree), m_leafEdge(int32_t(VoxelLODTree::kLeafEdge))
{
}

VoxelTerrainDecalSet::~VoxelTerrainDecalSet()
{
    for (auto& n : m_decals)
        ReleaseTerrainDecal(n.value);
    m_decals.Clear();
    for (auto& n : m_pieces)
    {
        DecalPiece* piece = n.value;
        // The map holds plain pointers, so deleting the piece alone would leave its types
        // allocated.
        for (auto& t : piece->types)
            FreeType(t.value);
        delete piece;
    }
    m_pieces.Clear();
    delete m_index;
}

void VoxelTerrainDecalSet::FreeType(DecalPieceType* type)
{
    delete type;
}

const TerrainDecal* VoxelTerrainDecalSet::FindDecal(int64_t id) const
{
    TerrainDecal* const* d = m_decals.Find(uint64_t(id));
    return d ? *d : nullptr;
}

DecalPiece* VoxelTerrainDecalSet::FindPiece(const DecalCell& cell) const
{
    DecalPiece* const* p = m_pieces.Find(cell);
    return p ? *p : nullptr;
}

int64_t VoxelTerrainDecalSet::AddDecal(int64_t& outId, const DecalTypeKey& key, const DecalCubicSegment* outline,
                                       uint32_t count, float minHeight, float maxHeight)
{
    outId = -1;
    // Ids start at 1 and are spent even if the call fails. After SetLastDecalId(4) the next id is
    // 5; if a decal already holds 5, this call returns -1 and the following one tries 6.
    const uint64_t id = m_decalIds.fetch_add(1) + 1;
    if (m_decals.Contains(id) || count == 0 || !outline)
        return -1;

    TerrainDecal* decal = new TerrainDecal;
    decal->id = id;
    decal->minHeight = minHeight;
    decal->maxHeight = maxHeight;
    decal->outline = new TerrainDecalOutline;
    const TerrainDecalOutline* shape = decal->outline;
    if (!BuildDecalOutline(outline, count, *decal->outline))
    {
        ReleaseTerrainDecal(decal);
        return -1;
    }

    // The decal's box in metres, clamped to the grid, then in voxels.
    float lo[3] = {INFINITY, minHeight, INFINITY};
    float hi[3] = {-INFINITY, maxHeight, -INFINITY};
    for (const DecalCubicSegment& s : shape->segments)
        for (const DecalPoint2& p : {s.start, s.control1, s.control2})
        {
            lo[0] = std::fmin(lo[0], p.x);
            hi[0] = std::fmax(hi[0], p.x);
            lo[2] = std::fmin(lo[2], p.z);
            hi[2] = std::fmax(hi[2], p.z);
        }
    const VoxelBox& g = m_grid->Bounds();
    const float vs = m_grid->VoxelSize();
    VoxelBox box;
    for (int a = 0; a < 3; ++a)
    {
        const float gLo = float(g.min[a]) * vs;
        // The upper clamp is the last voxel, because max is made exclusive by the + 1 below. For
        // bounds 0 to 64 and voxels of 0.5 m, gHi is 31.5, which maps to voxel 63 and a max of 64.
        const float gHi = float(g.max[a] - 1) * vs;
        box.min[a] = MetresToVoxel(lo[a], gLo, gHi, vs);
        const int32_t m = MetresToVoxel(hi[a], gLo, gHi, vs);
        box.max[a] = m == INT32_MAX ? m : m + 1;
    }

    decal->voxelBox = box;

    const int32_t E = m_leafEdge;
    int32_t c0[3];
    int32_t c1[3];
    for (int a = 0; a < 3; ++a)
    {
        c0[a] = FloorDivDecal(box.min[a], E);
        // max is exclusive, so the last cell is that of max - 1: with an edge of 16, a box from 0
        // to 16 covers cell 0 alone, and a max of 17 adds cell 1.
        c1[a] = FloorDivDecal(box.max[a] - 1, E);
    }
    for (int32_t z = c0[2]; z <= c1[2]; ++z)
        for (int32_t y = c0[1]; y <= c1[1]; ++y)
            for (int32_t x = c0[0]; x <= c1[0]; ++x)
            {
                DecalPiece* piece = FindOrCreatePiece(DecalCell{x, y, z});
                // A cell that sticks out of the grid gets no piece. A decal left without pieces is
                // still stored and returns its id.
                if (!piece)
                    continue;
                m_dirty.MoveToTail(piece);
                DecalPieceType* type = FindOrCreateType(*piece, key);
                type->dirty = 1;
                // The type may be on the release list, its last decal having gone since the last
                // Update; unlinking it cancels that release.
                UnlinkType(type);
                // A type waiting for its ids keeps waiting; one on its way out keeps its ids.
                if (type->surfaceMeshId == -1)
                    m_waiting.MoveToTail(type);
                decal->pieceTypes.PushBack(type);
            }
    for (DecalPieceType* type : decal->pieceTypes)
        type->decals.PushBack(decal);
    m_decals.Insert(id, decal);
    outId = int64_t(id);
    return int64_t(id);
}

void VoxelTerrainDecalSet::RemoveDecal(int64_t id)
{
    TerrainDecal* const* found = m_decals.Find(uint64_t(id));
    if (!found)
        return;
    TerrainDecal* decal = *found;
    m_decals.Erase(uint64_t(id));
    for (DecalPieceType* type : decal->pieceTypes)
    {
        // AddDecal links a decal to one type per cell, so it appears once in each list and the
        // search can stop at the first match. The break is also needed because Erase changes the
        // array being walked.
        for (TerrainDecal*& d : type->decals)
            if (d == decal)
            {
                type->decals.Erase(&d, &d + 1);
                break;
            }
        if (!type->decals.IsEmpty())
        {
            type->dirty = 1;
            m_dirty.MoveToTail(type->piece);
        }
        else
        {
            // MoveToTail unlinks only from a list with its own tag, so a type still waiting for
            // ids must leave m_waiting here, before its links are reused.
            UnlinkType(type);
            m_release.MoveToTail(type);
        }
    }
    ReleaseTerrainDecal(decal);
}

// Returns null for a cell not wholly inside the grid, or when the octree provides no item or
// refuses it. A new piece has no types and is on no list; the caller adds both.
DecalPiece* VoxelTerrainDecalSet::FindOrCreatePiece(const DecalCell& cell)
{
    const int64_t c[3] = {cell.x, cell.y, cell.z};
    VoxelBox box;
    const VoxelBox& g = m_grid->Bounds();
    for (int a = 0; a < 3; ++a)
    {
        const int64_t lo = c[a] * m_leafEdge;
        const int64_t hi = lo + m_leafEdge;
        if (lo < g.min[a] || hi > g.max[a])
            return nullptr;
        box.min[a] = int32_t(lo);
        box.max[a] = int32_t(hi);
    }
    if (box.IsEmpty())
        return nullptr;
    if (DecalPiece* existing = FindPiece(cell))
        return existing;

    CullOctree::Item* item = m_index->AllocateItem();
    if (!item)
        return nullptr;
    uint32_t slot;
    if (!m_freeSlots.IsEmpty())
    {
        // Slots given back by DestroyPiece are reused, so m_indexSlots grows only when none is
        // free. The item's userId carries the slot, which leads a query from an octree item to its
        // piece.
        slot = m_freeSlots.Back();
        m_freeSlots.Erase(m_freeSlots.end() - 1, m_freeSlots.end());
    }
    else
    {
        slot = uint32_t(m_indexSlots.Count());
        m_indexSlots.PushBack(nullptr);
    }
    for (int a = 0; a < 3; ++a)
    {
        item->minimum[a] = float(box.min[a]);
        item->maximum[a] = float(box.max[a]);
    }
    item->minimum[3] = item->maximum[3] = 0.0f;
    item->userId = slot;
    if (!m_index->Insert(item))
    {
        m_index->FreeItem(item);
        m_freeSlots.PushBack(slot);
        return nullptr;
    }
    DecalPiece* piece = new DecalPiece;
    piece->box = box;
    piece->cell = cell;
    piece->indexItem = item;
    m_indexSlots[slot] = piece;
    m_pieces.Insert(cell, piece);
    return piece;
}

DecalPieceType* VoxelTerrainDecalSet::FindOrCreateType(DecalPiece& piece, const DecalTypeKey& key)
{
    if (DecalPieceType* const* t = piece.types.Find(key))
        return *t;
    DecalPieceType* type = new DecalPieceType;
    type->piece = &piece;
    type->key = key;
    piece.types.Insert(key, type);
    return type;
}

// Expects the piece's types to be freed already. The slot number is read before the item is freed,
// and the piece is deleted last because its cell is the key being erased.
void VoxelTerrainDecalSet::DestroyPiece(DecalPiece* piece)
{
    // Off the dirty list first: Update's last step walks that list after the releases.
    m_dirty.Unlink(piece);
    auto* item = static_cast<CullOctree::Item*>(piece->indexItem);
    m_indexSlots[item->userId] = nullptr;
    m_freeSlots.PushBack(item->userId);
    m_index->Remove(item);
    m_index->FreeItem(item);
    m_pieces.Erase(piece->cell);
    delete piece;
}

void VoxelTerrainDecalSet::MarkRegionChanged(const VoxelBox& region, bool surfaceChanged, bool transitionChanged)
{
    if (region.IsEmpty())
        return;
    CullOctree::BoxQuery q;
    for (int a = 0; a < 3; ++a)
    {
        q.minimum[a] = float(region.min[a]);
        q.maximum[a] = float(region.max[a]);
    }
    for (CullOctree::Item* it = m_index->First(q); it; it = m_index->Next(q))
    {
        DecalPiece* piece = m_indexSlots[it->userId];
        // The octree holds float copies of the boxes; the integer test has the last word on the
        // overlap.
        if (!piece || !piece->box.Overlaps(region))
            continue;
        // The flags add up until Update clears them, so a surface change and a later transition
        // change are reported together.
        piece->surfaceChanged |= uint8_t(surfaceChanged);
        piece->transitionChanged |= uint8_t(transitionChanged);
        m_dirty.MoveToTail(piece);
    }
}

void VoxelTerrainDecalSet::Update()
{
    if (m_dirty.IsEmpty() && m_waiting.IsEmpty() && m_release.IsEmpty())
        return;
    m_meshes->BeginUpdate();

    // Ids come in pairs from one counter, surface first: the first type gets 1 and 2, the next 3
    // and 4. Queuing the piece lets the last step report the type under its new ids.
    while (DecalPieceType* type = m_waiting.first)
    {
        type->surfaceMeshId = int64_t(m_meshIds.fetch_add(1) + 1);
        type->transitionMeshId = int64_t(m_meshIds.fetch_add(1) + 1);
        m_meshes->RegisterMesh(type->surfaceMeshId, type->key);
        m_meshes->RegisterMesh(type->transitionMeshId, type->key);
        m_waiting.Unlink(type);
        m_dirty.MoveToTail(type->piece);
    }

    while (DecalPieceType* type = m_release.first)
    {
        m_release.Unlink(type);
        // An id of -1 means the type lost its last decal before an Update registered it, so there
        // is nothing to give back.
        if (type->surfaceMeshId != -1)
            m_meshes->ReleaseMesh(type->surfaceMeshId);
        if (type->transitionMeshId != -1)
            m_meshes->ReleaseMesh(type->transitionMeshId);
        DecalPiece* piece = type->piece;
        // The map entry goes before the type, because the key passed to Erase lives inside the
        // type.
        piece->types.Erase(type->key);
        FreeType(type);
        if (piece->types.Size() == 0)
            DestroyPiece(piece);
    }

    const VoxelBox& bounds = m_tree->Bounds();
    const int64_t rootEdge = m_tree->RootEdge();
    while (DecalPiece* piece = m_dirty.first)
    {
        const VoxelBox& box = piece->box;
        const VoxelLODNode* root = nullptr;
        if (rootEdge > 0 && bounds.ContainsBox(box))
        {
            uint32_t at[3];
            for (int a = 0; a < 3; ++a)
                at[a] = uint32_t((int64_t(box.min[a]) - bounds.min[a]) / rootEdge);
            // Roots are indexed with x fastest: with counts 4, 3 and 2, root (1, 2, 1) is number 1
            // + 4 * (2 + 3 * 1) = 21.
            if (at[0] < m_tree->RootCounts(0) && at[1] < m_tree->RootCounts(1) && at[2] < m_tree->RootCounts(2))
                root = m_tree->Root(at[0] + m_tree->RootCounts(0) * (at[1] + m_tree->RootCounts(1) * at[2]));
        }
        VoxelLODLeafFaces faces{};
        if (root && root->box.ContainsBox(box) && VoxelLODTree::FindLeafFaces(root, box, faces))
        {
            m_meshes->BeginPiece(piece, box, faces.faceMask, faces.scale, faces.hasSurface);
            for (auto& n : piece->types)
            {
                DecalPieceType* type = n.value;
                // A piece flag rebuilds that mesh for every type of the piece, while a type's
                // dirty flag rebuilds both meshes of that type alone.
                const bool surface = piece->surfaceChanged || type->dirty;
                const bool transition = piece->transitionChanged || type->dirty;
                if (surface || transition)
                    m_meshes->PieceType(type, surface, transition);
                // Cleared only after a report: in a piece for which no leaf was found, the type
                // keeps its flag until the piece is queued again.
                type->dirty = 0;
            }
            m_meshes->EndPiece();
        }
        piece->surfaceChanged = 0;
        piece->transitionChanged = 0;
        m_dirty.Unlink(piece);
    }

    m_meshes->EndUpdate();
}
} // namespace Game::Terrain
