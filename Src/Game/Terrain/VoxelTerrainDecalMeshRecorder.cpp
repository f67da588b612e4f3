// Recording decal mesh manager: the log of requests and the live ids with their keys.
#include "Src/Game/Terrain/VoxelTerrainDecalMeshRecorder.h"

namespace Game::Terrain
{
// Appends a request of kind slot with neutral defaults (id -1, null pointers, empty box) and
// returns the log's own entry, so callers fill in their fields before the next Add.
DecalMeshRequest& VoxelTerrainDecalMeshRecorder::Add(uint32_t slot)
{
    m_log.PushBack(DecalMeshRequest{slot, -1, nullptr, nullptr, VoxelBox::Empty(), 0, 0, false, false, false});
    return m_log.Back();
}

void VoxelTerrainDecalMeshRecorder::BeginUpdate()
{
    // The bool adds 0 or 1: a begin inside an open update counts one fault and is still logged.
    m_faults += m_inUpdate;
    m_inUpdate = true;
    Add(1);
}

void VoxelTerrainDecalMeshRecorder::RegisterMesh(int64_t id, const DecalTypeKey& key)
{
    // Broken conditions here share one fault, and a duplicate id adds another: registering id 0
    // twice within an update gives 1, then 2 more.
    m_faults += !m_inUpdate || m_inPiece || id <= 0;
    if (!m_live.Insert(id, key).inserted)
        ++m_faults;
    Add(2).id = id;
}

void VoxelTerrainDecalMeshRecorder::ReleaseMesh(int64_t id)
{
    m_faults += !m_inUpdate || m_inPiece;
    // Releasing an id that is not live is a fault, which catches double releases.
    if (m_live.Erase(id) != 1)
        ++m_faults;
    Add(3).id = id;
}

void VoxelTerrainDecalMeshRecorder::BeginPiece(const DecalPiece* piece, const VoxelBox& box, uint32_t faceMask,
                                               int32_t scale, bool hasSurface)
{
    m_faults += !m_inUpdate || m_inPiece;
    m_inPiece = true;
    DecalMeshRequest& r = Add(4);
    r.piece = piece;
    r.box = box;
    r.faceMask = faceMask;
    r.scale = scale;
    r.hasSurface = hasSurface;
}

void VoxelTerrainDecalMeshRecorder::PieceType(const DecalPieceType* type, bool rebuildSurface, bool rebuildTransition)
{
    m_faults += !m_inPiece;
    DecalMeshRequest& r = Add(5);
    r.type = type;
    // Reads through type, so it must not be null; the logged id keeps its value at this call.
    r.id = type->surfaceMeshId;
    r.rebuildSurface = rebuildSurface;
    r.rebuildTransition = rebuildTransition;
}

void VoxelTerrainDecalMeshRecorder::EndPiece()
{
    m_faults += !m_inPiece;
    m_inPiece = false;
    Add(6);
}

void VoxelTerrainDecalMeshRecorder::EndUpdate()
{
    // Ending with a piece open counts one fault; m_inPiece stays set until EndPiece.
    m_faults += !m_inUpdate || m_inPiece;
    m_inUpdate = false;
    Add(7);
}
} // namespace Game::Terrain
