// A terrain's decals cut into pieces of one LOD leaf edge, with the decal types each piece shows
// and the per-frame protocol that tells the decal mesh manager what to rebuild. Invariant: a piece
// exists while it has a type; a type exists while a decal uses it or until the next Update gives
// back its ids. Not thread-safe: the terrain serialises every call under its decal lock.
#pragma once

#include "Src/Game/Terrain/TerrainDecal.h"
#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

class CullOctree;

namespace Game::Terrain
{
class VoxelGrid;
class VoxelLODTree;
struct DecalPiece;

// How the render resources of a decal type are counted; the set never looks inside them.
struct DecalRefCounting
{
    void (*addRef)(void* object);
    void (*release)(void* object);
};

// A decal type: a name and two counted render resources. Copies add references; equal keys have
// the same name and the same two resources.
class DecalTypeKey
{
public:
    DecalTypeKey() = default;
    DecalTypeKey(const SymbolHandle& name, void* first, void* second, const DecalRefCounting* counting);
    DecalTypeKey(const DecalTypeKey& o);
    DecalTypeKey& operator=(const DecalTypeKey& o);
    ~DecalTypeKey();

    bool operator==(const DecalTypeKey& o) const
    {
        return name == o.name && refs[0] == o.refs[0] && refs[1] == o.refs[1];
    }
    uint32_t Hash() const;

    SymbolHandle name;
    void* refs[2] = {nullptr, nullptr};
    const DecalRefCounting* counting = nullptr;

private:
    void AddRefs() const;
    void ReleaseRefs() const;
};

// The decal mesh manager's request slots 1..7. The manager copies what it keeps.
class VoxelTerrainDecalMeshRequests
{
public:
    virtual ~VoxelTerrainDecalMeshRequests() = default;
    virtual void BeginUpdate() = 0;
    virtual void RegisterMesh(int64_t id, const DecalTypeKey& key) = 0;
    virtual void ReleaseMesh(int64_t id) = 0;
    virtual void BeginPiece(const DecalPiece* piece, const VoxelBox& box, uint32_t faceMask, int32_t scale,
                            bool hasSurface) = 0;
    virtual void PieceType(const DecalPieceType* type, bool rebuildSurface, bool rebuildTransition) = 0;
    virtual void EndPiece() = 0;
    virtual void EndUpdate() = 0;
};

struct DecalCell
{
    int32_t x, y, z;
    bool operator==(const DecalCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct DecalCellTraits
{
    static uint32_t Hash(const DecalCell& c);
    static bool Equal(const DecalCell& a, const DecalCell& b) { return a == b; }
};

struct DecalTypeKeyTraits
{
    static uint32_t Hash(const DecalTypeKey& k) { return k.Hash(); }
    static bool Equal(const DecalTypeKey& a, const DecalTypeKey& b) { return a == b; }
};

struct DecalPieceType
{
    // Waiting-list (inList 1) or release-list (inList 2) links.
    DecalPieceType* prev = nullptr;
    DecalPieceType* next = nullptr;
    DecalPiece* piece = nullptr;
    DecalTypeKey key;
    int64_t surfaceMeshId = -1;
    int64_t transitionMeshId = -1;
    fArray<TerrainDecal*> decals;
    uint8_t inList = 0;
    uint8_t dirty = 1;
};

struct DecalPiece
{
    // Dirty-list links, valid while inDirtyList is set.
    DecalPiece* prev = nullptr;
    DecalPiece* next = nullptr;
    VoxelBox box = VoxelBox::Empty();
    DecalCell cell{0, 0, 0};
    void* indexItem = nullptr;  // the piece's item in the set's spatial index
    fHashMap<DecalTypeKey, DecalPieceType*, DecalTypeKeyTraits> types;
    uint8_t inDirtyList = 0;
    uint8_t surfaceChanged = 1;
    uint8_t transitionChanged = 1;
};

// An intrusive list over the prev/next links of its element type. Lists that share the links tell
// their members apart by the tag stored in the flag.
template <typename T, uint8_t T::*InFlag, uint8_t Tag = 1>
struct DecalList
{
    T* first = nullptr;
    T* last = nullptr;

    bool IsEmpty() const { return first == nullptr; }
    void Unlink(T* e)
    {
        if (e->*InFlag != Tag)
            return;
        (e->prev ? e->prev->next : first) = e->next;
        (e->next ? e->next->prev : last) = e->prev;
        e->prev = e->next = nullptr;
        e->*InFlag = 0;
    }
    void MoveToTail(T* e)
    {
        Unlink(e);
        e->prev = last;
        e->next = nullptr;
        (last ? last->next : first) = e;
        last = e;
        e->*InFlag = Tag;
    }
};

class VoxelTerrainDecalSet
{
public:
    // Grid, tree and manager are not owned and outlive the set.
    VoxelTerrainDecalSet(const VoxelGrid* grid, const VoxelLODTree* tree, VoxelTerrainDecalMeshRequests* meshes);
    virtual ~VoxelTerrainDecalSet();
    VoxelTerrainDecalSet(const VoxelTerrainDecalSet&) = delete;
    VoxelTerrainDecalSet& operator=(const VoxelTerrainDecalSet&) = delete;

    // Outline entries {start, control 1, control 2} in metres, heights in metres. The id (also
    // written to outId) is -1 when the new id is in use or the outline cannot be indexed.
    int64_t AddDecal(int64_t& outId, const DecalTypeKey& key, const DecalCubicSegment* outline, uint32_t count,
                     float minHeight, float maxHeight);
    void RemoveDecal(int64_t id);
    void MarkRegionChanged(const VoxelBox& region, bool surfaceChanged, bool transitionChanged);
    void Update();

    DecalPiece* FindOrCreatePiece(const DecalCell& cell);
    DecalPieceType* FindOrCreateType(DecalPiece& piece, const DecalTypeKey& key);

    const TerrainDecal* FindDecal(int64_t id) const;
    DecalPiece* FindPiece(const DecalCell& cell) const;
    uint64_t PieceCount() const { return m_pieces.Size(); }
    uint64_t DecalCount() const { return m_decals.Size(); }
    int32_t LeafEdge() const { return m_leafEdge; }
    template <typename Fn>
    void ForEachPiece(Fn&& fn) const
    {
        for (auto& n : m_pieces)
            fn(*n.value);
    }
    // Raises the decal-id counter (a test hook for the duplicate-id path).
    void SetLastDecalId(uint64_t id) { m_decalIds.store(id); }

private:
    void DestroyPiece(DecalPiece* piece);
    void FreeType(DecalPieceType* type);
    void UnlinkType(DecalPieceType* type)
    {
        m_waiting.Unlink(type);
        m_release.Unlink(type);
    }

    const VoxelGrid* m_grid;
    const VoxelLODTree* m_tree;
    VoxelTerrainDecalMeshRequests* m_meshes;
    fHashMap<DecalCell, DecalPiece*, DecalCellTraits> m_pieces;
    CullOctree* m_index;
    fArray<DecalPiece*> m_indexSlots;  // item user id -> piece
    fArray<uint32_t> m_freeSlots;
    DecalList<DecalPiece, &DecalPiece::inDirtyList> m_dirty;
    int32_t m_leafEdge;
    DecalList<DecalPieceType, &DecalPieceType::inList, 1> m_waiting;
    DecalList<DecalPieceType, &DecalPieceType::inList, 2> m_release;
    std::atomic<uint64_t> m_meshIds{0};
    fHashMap<uint64_t, TerrainDecal*> m_decals;
    std::atomic<uint64_t> m_decalIds{0};
};
} // namespace Game::Terrain
