// The terrain kind's handler in a world's scene-graph backend: the apply step's additions make a
// terrain's render object from its lifetime record, its removals destroy it. The backend owns the
// handler and the terrain manager the listener; whichever goes first unlinks the other, and the
// records of an unlinked handler are only released. Threading: the apply step (render side, the
// world's thread waiting); linking and unlinking happen on the world's thread between applies.
#pragma once

#include "render/views/SceneGraphBackend.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelTerrainRenderListener;

class VoxelTerrainRenderTableHandler final : public SceneGraphComponentHandler
{
public:
    explicit VoxelTerrainRenderTableHandler(VoxelTerrainRenderListener* listener) : m_listener(listener) {}
    ~VoxelTerrainRenderTableHandler() override;
    VoxelTerrainRenderTableHandler(const VoxelTerrainRenderTableHandler&) = delete;
    VoxelTerrainRenderTableHandler& operator=(const VoxelTerrainRenderTableHandler&) = delete;

    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;
    // Every applied record gives back its package reference and its copy of the names.
    void AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;

    bool Linked() const { return m_listener != nullptr; }

private:
    friend class VoxelTerrainRenderListener;
    VoxelTerrainRenderListener* m_listener;
};
} // namespace Game::Terrain
