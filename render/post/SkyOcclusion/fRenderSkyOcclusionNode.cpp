// The sky-occlusion node's tile queue, its globals and its scatter and filter passes.
#include "render/post/SkyOcclusion/fRenderSkyOcclusionNode.h"

#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/views/OcclusionMessage.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
// Turns queued 8 x 8 height tiles into a filtered map on the GPU, a few tiles a frame, and
// refreshes the shader globals that describe it. QueueTiles copies tiles into a locked queue,
// TakeTiles moves a batch out together with the list of tiles to re-filter, and Execute uploads
// that batch and runs the scatter pass, then the filter pass. AttachTargets must have run before
// tiles are accepted; DetachTargets undoes it and empties the queue. The box given to SetRegion
// feeds the mapping values that WriteGlobals copies into the binders at the start of Execute.
constexpr const char* kSkyOcclusionTargetNames[2] = {"SkyOcclusion_Intermediate", "SkyOcclusion"};
constexpr uint32_t kSkyOcclusionFormat = 43;  // R16G16f_In16

// Takes the pointer by reference and nulls it, so a second detach, such as the destructor's after
// an explicit one, finds nothing left to release.
template <typename T>
void SkyOcclusionRelease(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
}  // namespace

fRenderSkyOcclusionNode::fRenderSkyOcclusionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool)
    : fRenderBuiltInNode(pipeline, pool, kParameterCount, 2, 1)
{
    // The box starts inverted, its minimum above its maximum, and stays so until SetRegion
    // overwrites both bounds.
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_regionMin[i] = FLT_MAX;
        m_regionMax[i] = -FLT_MAX;
    }
    fRenderSkyOcclusionNode::RegisterParameters();
}

fRenderSkyOcclusionNode::~fRenderSkyOcclusionNode() { fRenderSkyOcclusionNode::DetachTargets(); }

void fRenderSkyOcclusionNode::RegisterParameters()
{
    RegisterParameter(kHeightBias, new fRenderParameterFloat("SkyOcclusion.HeightBias", 0.005f, -1.0f, 1.0f, true));
    RegisterParameter(kAmbientMin, new fRenderParameterFloat("SkyOcclusion.AmbientMin", 0.1f, 0.0f, 1.0f, true));
}

// m_created is raised at the end and lowered only by DetachTargets, so a repeated call neither
// makes the buffers again nor locks the targets twice. Without a device the targets and binders
// are still made; Execute then stops before its passes because the shaders and buffers are null.
void fRenderSkyOcclusionNode::AttachTargets()
{
    if (m_created)
        return;
    ResolveTargets();
    if (device)
    {
        constexpr uint16_t kDynamic = kf3dBuffer_Structured | kf3dBuffer_CpuWrite;
        // Sizes count 4-byte elements: 8 tiles of 64 texels make 512. They are the upper bounds
        // TakeTiles keeps to, so raising kTilesPerFrame means raising kMaxDirty to nine times the
        // new value as well.
        m_tileData = device->CreateBuffer(0, kTilesPerFrame * kTileTexels * kTileTexels, kDynamic, 4, nullptr);
        // The tiles' origins and the dirty tiles' are separate buffers: each pass of one recording
        // reads its own.
        m_tileOrigins = device->CreateBuffer(0, kTilesPerFrame * 2, kDynamic, 4, nullptr);
        m_dirtyOrigins = device->CreateBuffer(0, kMaxDirty * 2, kDynamic, 4, nullptr);
        const PostShaderCode scatter = GetPostShaderCode(PostShader::kSkyOcclusionScatter);
        const PostShaderCode filter = GetPostShaderCode(PostShader::kSkyOcclusionFilter);
        m_scatter = CreateComputeShader(scatter.code, scatter.size);
        m_filter = CreateComputeShader(filter.code, filter.size);
    }
    for (uint32_t t = 0; t < 2; ++t)
    {
        targetNames[t] = DeclareEffectTarget(kSkyOcclusionTargetNames[t], kMapSize, kMapSize, kSkyOcclusionFormat, 1);
        // Kept: no other target ever shares the maps' textures.
        if (targetPool && !targetNames[t].IsNull())
            targetPool->LockTarget(targetNames[t]).persistent = 1;
    }
    // The pool may not hold the texture yet; Execute repeats this lookup while the wrapper is
    // empty.
    if (targetPool && !targetNames[kMap].IsNull() && targetPool->HasTarget(targetNames[kMap]))
        m_mapTexture.Wrap(targetPool->GetHandle(targetNames[kMap]).GetTexture());
    // The binder is given the member's address, so wrapping the texture later needs no new binder.
    // A failed allocation leaves a null binder, which WriteGlobals and ViewBinders skip.
    m_textureBinder.reset(new (std::nothrow) fTextureParameterBinder("gSkyOcclusionTexture", &m_mapTexture));
    // Starts at 0, so the shaders see the map as disabled until the first WriteGlobals after
    // attaching.
    m_enabledBinder.reset(new (std::nothrow) fBoolParameterBinder("gSkyOcclusionEnabled", 0u));
    m_rescaleBinder.reset(new (std::nothrow) fFloat4ParameterBinder("gSkyOcclusionRescaleInfo", fBinderFloat4{}));
    m_spanBinder.reset(new (std::nothrow) fFloat4ParameterBinder("gSkyOcclusionTexelSpanRcp", fBinderFloat4{}));
    m_ambientBinder.reset(new (std::nothrow) fFloat4ParameterBinder("gSkyOcclusionAmbientInfo", fBinderFloat4{}));
    m_heightBiasBinder.reset(new (std::nothrow) fFloatParameterBinder("gSkyOcclusionHeightBias", 0.0f));
    m_created = true;
}

void fRenderSkyOcclusionNode::DetachTargets()
{
    // The binders go before the texture because one of them was given the address of m_mapTexture.
    m_textureBinder.reset();
    m_enabledBinder.reset();
    m_rescaleBinder.reset();
    m_spanBinder.reset();
    m_ambientBinder.reset();
    m_heightBiasBinder.reset();
    m_mapTexture.Release();
    GpuSafeRelease(m_scatter);
    GpuSafeRelease(m_filter);
    SkyOcclusionRelease(m_tileData);
    SkyOcclusionRelease(m_tileOrigins);
    SkyOcclusionRelease(m_dirtyOrigins);
    {
        // Tiles may be queued from another thread, so the clear takes the lock, and the counter is
        // reset under it to agree with the queue.
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.clear();
        tilesQueued.store(0, std::memory_order_relaxed);
    }
    for (uint32_t t = 0; t < 2; ++t)
    {
        // Balances the LockTarget of AttachTargets, for targets the pool still holds. The name is
        // nulled below, so a second detach does not unlock again.
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->UnlockTarget(targetNames[t]);
        RemoveTarget(targetNames[t]);
        targetNames[t] = SymbolHandle();
    }
    m_created = false;
}

void fRenderSkyOcclusionNode::SetRegion(const float minimum[4], const float maximum[4])
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_regionMin[i] = minimum[i];
        m_regionMax[i] = maximum[i];
    }
    // z before y, as the shaders read it.
    const uint32_t axis[4] = {0, 2, 1, 3};
    // For a box 2000 long in x, 500 in y and 3000 in z, the first three values are 1/2000, 1/3000
    // and 1/500. They reach the shaders at the next WriteGlobals.
    for (uint32_t i = 0; i < 4; ++i)
        m_spanRcp[i] = 1.0f / (maximum[axis[i]] - minimum[axis[i]]);
}

void fRenderSkyOcclusionNode::QueueTiles(OcclusionTile* const* tiles, uint32_t count)
{
    if (!m_created)
    {
        // Adds the whole count, null entries included, whereas the loop below skips nulls.
        tilesDropped.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    // Held for the whole call, so the tiles of one call stay together and in order in the queue.
    std::lock_guard<std::mutex> hold(m_queueLock);
    for (uint32_t i = 0; i < count; ++i)
        if (const OcclusionTile* tile = tiles[i])
        {
            QueuedTile& queued = m_queue.emplace_back();
            queued.tileX = tile->tileX;
            queued.tileZ = tile->tileZ;
            std::memcpy(queued.texels, tile->data, sizeof queued.texels);
        }
    tilesQueued.store(m_queue.size(), std::memory_order_relaxed);
}

// Packs the non-null binders at the front of the array and returns how many there are: 0 before
// AttachTargets. The node keeps ownership, and DetachTargets destroys them.
uint32_t fRenderSkyOcclusionNode::ViewBinders(fShaderParameterBinder* out[kViewBinders]) const
{
    uint32_t n = 0;
    for (fShaderParameterBinder* b :
         {static_cast<fShaderParameterBinder*>(m_enabledBinder.get()), static_cast<fShaderParameterBinder*>(m_textureBinder.get()),
          static_cast<fShaderParameterBinder*>(m_rescaleBinder.get()), static_cast<fShaderParameterBinder*>(m_spanBinder.get()),
          static_cast<fShaderParameterBinder*>(m_heightBiasBinder.get()), static_cast<fShaderParameterBinder*>(m_ambientBinder.get())})
        if (b)
            out[n++] = b;
    return n;
}

std::array<float, 4> fRenderSkyOcclusionNode::RescaleInfo() const
{
    std::array<float, 4> info;
    // A box of 2000 x 500 x 3000 in x, y, z gives (1000, 1500, 250, 0.002): height comes third
    // here too.
    const float d[3] = {m_regionMax[0] - m_regionMin[0], m_regionMax[1] - m_regionMin[1], m_regionMax[2] - m_regionMin[2]};
    info[0] = d[0] / 2.0f;
    info[1] = d[2] / 2.0f;
    info[2] = d[1] / 2.0f;
    info[3] = 1.0f / d[1];
    return info;
}

std::array<float, 2> fRenderSkyOcclusionNode::AmbientInfo() const
{
    // The parameter may reach 1, but the cap below 1 keeps the second value above zero. The
    // default 0.1 gives (0.1, 0.9).
    const float c = std::clamp(FloatAt(kAmbientMin), 0.0f, 0.9999f);
    return {c, 1.0f - c};
}

float fRenderSkyOcclusionNode::HeightBias() const { return FloatAt(kHeightBias); }

void fRenderSkyOcclusionNode::WriteGlobals()
{
    if (m_enabledBinder)
        m_enabledBinder->value = 1u;
    if (m_heightBiasBinder)
        m_heightBiasBinder->value = HeightBias();
    if (m_rescaleBinder)
    {
        const std::array<float, 4> r = RescaleInfo();
        m_rescaleBinder->value = {r[0], r[1], r[2], r[3]};
    }
    if (m_spanBinder)
        m_spanBinder->value = {m_spanRcp[0], m_spanRcp[1], m_spanRcp[2], m_spanRcp[3]};
    if (m_ambientBinder)
    {
        const std::array<float, 2> a = AmbientInfo();
        m_ambientBinder->value = {a[0], a[1], 0.0f, 0.0f};
    }
}

// Fills the batch from the front of the queue, oldest first, and resets its count and dirty list,
// so a batch can be reused. The lock is held throughout.
void fRenderSkyOcclusionNode::TakeTiles(Batch* batch)
{
    batch->tiles = 0;
    batch->dirty.clear();
    std::lock_guard<std::mutex> hold(m_queueLock);
    constexpr int32_t T = int32_t(kTileTexels), M = int32_t(kMapSize);
    // What does not fit waits for later frames: 20 queued tiles leave in batches of 8, 8 and 4.
    while (!m_queue.empty() && batch->tiles < kTilesPerFrame)
    {
        const QueuedTile& tile = m_queue.front();
        const uint32_t i = batch->tiles++;
        batch->origins[i][0] = tile.tileX * T;
        batch->origins[i][1] = tile.tileZ * T;
        std::memcpy(batch->texels[i], tile.texels, sizeof batch->texels[i]);
        m_queue.pop_front();
        // Steps are in texels, so the offsets are -8, 0 and 8 and reach the tile itself and its
        // eight neighbours.
        for (int32_t dz = -T; dz <= T; dz += T)
            for (int32_t dx = -T; dx <= T; dx += T)
            {
                const int32_t x = batch->origins[i][0] + dx, z = batch->origins[i][1] + dz;
                // Neighbours beyond the map are left out: tile (0, 0) dirties only the origins (0,
                // 0), (8, 0), (0, 8) and (8, 8).
                if (x < 0 || x >= M || z < 0 || z >= M)
                    continue;
                // Adjacent tiles share neighbours, and each is to be filtered once: tiles (3, 3)
                // and (4, 3) give 12 entries, not 18. The linear search is short, as the list
                // holds at most 72 pairs.
                bool listed = false;
                for (size_t k = 0; k < batch->dirty.size() && !listed; k += 2)
                    listed = batch->dirty[k] == x && batch->dirty[k + 1] == z;
                if (!listed)
                {
                    batch->dirty.push_back(x);
                    batch->dirty.push_back(z);
                }
            }
    }
    tilesConsumed.fetch_add(batch->tiles, std::memory_order_relaxed);
    tilesQueued.store(m_queue.size(), std::memory_order_relaxed);
}

void fRenderSkyOcclusionNode::Execute(fRenderContext* context)
{
    // Comes before the early returns, so region and parameter changes are published even in frames
    // without tiles.
    WriteGlobals();
    if (!m_created)
        return;
    Batch batch;
    TakeTiles(&batch);
    if (batch.tiles == 0)
        return;
    // The map's texture exists once the pool made it.
    if (!m_mapTexture.Texture() && targetPool && !targetNames[kMap].IsNull() && targetPool->HasTarget(targetNames[kMap]))
        m_mapTexture.Wrap(targetPool->GetHandle(targetNames[kMap]).GetTexture());
    // Without compute support the tiles are consumed and the map stays as it was.
    if (!m_scatter || !m_filter || !m_tileData || !m_tileOrigins || !m_dirtyOrigins || batch.tiles == 0)
        return;
    f3dView* intermediate = TargetView(targetNames[kIntermediate], 0);
    f3dUnorderedAccessView* intermediateOut = TargetUav(targetNames[kIntermediate], 0);
    f3dUnorderedAccessView* mapOut = TargetUav(targetNames[kMap], 0);
    if (!intermediate || !intermediateOut || !mapOut)
        return;
    // Uploads only the filled part: 3 tiles send 192 texels, which lie contiguously at the start
    // of the array.
    m_tileData->Update(batch.texels, batch.tiles * kTileTexels * kTileTexels, 4);
    m_tileOrigins->Update(batch.origins, batch.tiles * 2, 4);
    m_dirtyOrigins->Update(batch.dirty.data(), uint32_t(batch.dirty.size()), 4);
    if (!m_tileData->Resource() || !m_tileOrigins->Resource() || !m_dirtyOrigins->Resource())
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    SetComputeShader(state, m_scatter);
    state->shaderResources.Set(0, m_tileData->Resource()->view);
    state->shaderResources.Set(1, m_tileOrigins->Resource()->view);
    state->unorderedAccess.Set(0, intermediateOut->Platform());
    state->Flush();
    // One group a tile, counted along z.
    state->Dispatch(1, 1, batch.tiles);
    // The intermediate map must stop being an output before the filter pass reads it as an input.
    state->unorderedAccess.Set(0, nullptr);

    SetComputeShader(state, m_filter);
    state->SetShaderResource(0, intermediate);
    state->shaderResources.Set(1, m_dirtyOrigins->Resource()->view);
    state->unorderedAccess.Set(0, mapOut->Platform());
    state->Flush();
    // The list holds two integers a tile, so half its length is the number of groups, one for each
    // dirty tile.
    state->Dispatch(uint32_t(batch.dirty.size() / 2), 1, 1);
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->Flush();
    EndCompute(state);
    // Counts only frames in which both passes were dispatched, not those that returned early.
    framesRun.fetch_add(1, std::memory_order_relaxed);
}
