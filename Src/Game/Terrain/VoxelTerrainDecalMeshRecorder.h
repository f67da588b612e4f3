// A decal mesh manager that records the requests of the decal set's update protocol and keeps the
// registered mesh ids with their keys: the decal set's tests and the terrain tools read its log to
// check the protocol (terrains build their meshes with VoxelTerrainDecalMeshManager). One owner; no lock.
#pragma once

#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"

#include <cstdint>

namespace Game::Terrain
{
struct DecalMeshRequest
{
    uint32_t slot;  // 1..7
    int64_t id;     // slots 2 and 3
    const DecalPiece* piece;
    const DecalPieceType* type;
    VoxelBox box;
    uint32_t faceMask;
    int32_t scale;
    bool hasSurface;
    bool rebuildSurface;
    bool rebuildTransition;
};

class VoxelTerrainDecalMeshRecorder final : public VoxelTerrainDecalMeshRequests
{
public:
    void BeginUpdate() override;
    void RegisterMesh(int64_t id, const DecalTypeKey& key) override;
    void ReleaseMesh(int64_t id) override;
    void BeginPiece(const DecalPiece* piece, const VoxelBox& box, uint32_t faceMask, int32_t scale,
                    bool hasSurface) override;
    void PieceType(const DecalPieceType* type, bool rebuildSurface, bool rebuildTransition) override;
    void EndPiece() override;
    void EndUpdate() override;

    const fArray<DecalMeshRequest>& Log() const { return m_log; }
    void ClearLog() { m_log = fArray<DecalMeshRequest>(); }
    // The key an id was registered with, null once released (or never registered).
    const DecalTypeKey* KeyOf(int64_t id) const { return m_live.Find(id); }
    uint64_t LiveCount() const { return m_live.Size(); }
    // Protocol faults seen: a slot out of order, an id registered twice or released unknown.
    uint32_t Faults() const { return m_faults; }

private:
    DecalMeshRequest& Add(uint32_t slot);

    fArray<DecalMeshRequest> m_log;
    fHashMap<int64_t, DecalTypeKey> m_live;
    bool m_inUpdate = false;
    bool m_inPiece = false;
    uint32_t m_faults = 0;
};
} // namespace Game::Terrain
