// A world's sky-occlusion map: 128 x 128 texels of (mean height, mean square height) over the
// terrain's box, seen from above, from which the views' shaders estimate how much sky a point
// sees. The terrain queues 8 x 8-texel tiles for the sections it rebuilt; each frame the node
// scatters up to 8 of them into an intermediate map and re-filters the 3 x 3 tiles around each
// into the map the shaders sample, and it publishes the map and its mapping as the
// "gSkyOcclusion" globals of every main view. Render thread only, but for the tile queue, which
// takes tiles from any thread; the counters are read between frames.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/SceneLightInterfaces.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class f3dBuffer;
struct OcclusionTile;

class fRenderSkyOcclusionNode final : public fRenderBuiltInNode, public SkyOcclusionReceiver
{
public:
    static constexpr uint32_t kMapSize = 128, kTilesPerSide = 16, kTileTexels = 8, kTilesPerFrame = 8;
    // At most 8 tiles a frame, each dirtying its 3 x 3 neighbourhood.
    static constexpr uint32_t kMaxDirty = 72;
    enum Parameter : uint32_t { kHeightBias, kAmbientMin, kParameterCount };
    enum Target : uint32_t { kIntermediate, kMap };

    // Makes no GPU objects: AttachTargets does.
    fRenderSkyOcclusionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool);
    ~fRenderSkyOcclusionNode() override;

    void RegisterParameters() override;
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override { ResolveTargets(); }
    void Execute(fRenderContext* context) override;

    void SetRegion(const float minimum[4], const float maximum[4]) override;
    void QueueTiles(OcclusionTile* const* tiles, uint32_t count) override;
    // gSkyOcclusionEnabled, Texture, RescaleInfo, TexelSpanRcp, HeightBias, AmbientInfo.
    uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) const override;

    // One frame's tiles: their texel origins and texels in queue order, and the origins of the
    // distinct tiles to re-filter. Takes at most kTilesPerFrame tiles off the queue and releases
    // them.
    struct Batch
    {
        uint32_t tiles = 0;
        int32_t origins[kTilesPerFrame][2] = {};
        uint32_t texels[kTilesPerFrame][kTileTexels * kTileTexels] = {};
        std::vector<int32_t> dirty;  // (x, z) pairs
    };
    void TakeTiles(Batch* batch);
    // The globals of this frame, written into the binders.
    void WriteGlobals();

    bool Created() const { return m_created; }
    // (dx / 2, dz / 2, dy / 2, 1 / dy) of the region's extent d.
    std::array<float, 4> RescaleInfo() const;
    const float* TexelSpanRcp() const { return m_spanRcp; }
    // (c, 1 - c), c the minimum ambient within [0, 0.9999].
    std::array<float, 2> AmbientInfo() const;
    float HeightBias() const;
    const SymbolHandle& TargetName(Target t) const { return targetNames[t]; }

    std::atomic<uint64_t> tilesConsumed{0};
    std::atomic<uint64_t> tilesQueued{0};  // waiting in the queue now
    std::atomic<uint64_t> tilesDropped{0};

private:
    float m_regionMin[4], m_regionMax[4];
    float m_spanRcp[4] = {0, 0, 0, 0};
    bool m_created = false;
    // A queued tile's place and texels. The queue keeps copies: the terrain's tile pools may go
    // before the node, and every tile goes back to its pool when the message is done with it.
    struct QueuedTile
    {
        int32_t tileX, tileZ;
        uint32_t texels[kTileTexels * kTileTexels];
    };
    // The lighting's message delivery queues, the frame takes: either may be on its own thread.
    std::mutex m_queueLock;
    std::deque<QueuedTile> m_queue;
    GpuShader* m_scatter = nullptr;
    GpuShader* m_filter = nullptr;
    f3dBuffer* m_tileData = nullptr;
    f3dBuffer* m_tileOrigins = nullptr;
    f3dBuffer* m_dirtyOrigins = nullptr;
    fRenderTexture m_mapTexture;
    std::unique_ptr<fTextureParameterBinder> m_textureBinder;
    std::unique_ptr<fBoolParameterBinder> m_enabledBinder;
    std::unique_ptr<fFloat4ParameterBinder> m_rescaleBinder;
    std::unique_ptr<fFloat4ParameterBinder> m_spanBinder;
    std::unique_ptr<fFloat4ParameterBinder> m_ambientBinder;
    std::unique_ptr<fFloatParameterBinder> m_heightBiasBinder;
};
