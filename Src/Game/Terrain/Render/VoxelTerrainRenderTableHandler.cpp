// Terrain render objects made and destroyed by the apply step.
#include "Src/Game/Terrain/Render/VoxelTerrainRenderTableHandler.h"

#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/Terrain/World/VoxelTerrainLifetimeRecord.h"
#include "render/views/ComponentChangeList.h"

namespace Game::Terrain
{
VoxelTerrainRenderTableHandler::~VoxelTerrainRenderTableHandler()
{
    // Without this the listener would keep a pointer to a destroyed handler; a null m_listener
    // means there is nothing left to unlink.
    if (m_listener)
        m_listener->m_tableHandler = nullptr;
}

void VoxelTerrainRenderTableHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets,
                                                    const fByteBuffer& payload, uint64_t count)
{
    if (!m_listener)
        return;
    // handles and offsets run in parallel, and each offset counts bytes into payload: with offsets
    // {0, kNoPayload, 64}, handles[0] and handles[2] are added and handles[1] is passed over.
    for (uint64_t i = 0; i < count; ++i)
        if (offsets[i] != ComponentChangeList::kNoPayload)
            m_listener->AddTerrainFromRecord(int32_t(handles[i]),
                                             *reinterpret_cast<const VoxelTerrainLifetimeRecord*>(payload.Data() + offsets[i]));
}

void VoxelTerrainRenderTableHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    if (!m_listener)
        return;
    // Removal has two stages: the loop hands over the whole batch, then one DestroyRemoved call
    // follows it.
    for (uint64_t i = 0; i < count; ++i)
        m_listener->RemoveTerrain(int32_t(handles[i]));
    // This is the render side: the removed objects go now, not at the next delivery.
    m_listener->DestroyRemoved();
}

// Does not test m_listener, so records that ApplyAdditions skipped for want of a listener are
// still released. Must run once per batch, after ApplyAdditions has read the records.
void VoxelTerrainRenderTableHandler::AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        if (offsets[i] != ComponentChangeList::kNoPayload)
            reinterpret_cast<VoxelTerrainLifetimeRecord*>(payload.Data() + offsets[i])->Release();
}
} // namespace Game::Terrain
