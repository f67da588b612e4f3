// The clouds' rendering stages: the ray march of a quarter of the cloud image's pixels, their
// colourise, the temporal reconstruction of the full image from its history, and the composite
// over the view's sky. All four run on the node's compute state after the simulation step.
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dSurface.h"
#include "render/noise/fRenderNoise.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Entry i names target kRayMarchNoise + i, so entry 0 is target 5 and entry 5 is target 10.
// DeclareStageTargets uses plain indices, so a reordering must be made there too.
constexpr const char* kCloudStageTargetNames[6] = {"Clouds_RayMarch_Noise", "Clouds_RayMarch_Data", "Clouds_Colorize_Info",
                                                   "Clouds_Temporal_Info", "Clouds_Temporal_PrevInfo", "Clouds_Composite_Blur"};
constexpr uint32_t kCloudSliceFormat = 2;   // R32G32B32A32u_In32
constexpr uint32_t kCloudNoiseFormat = 16;  // R32f_In32
// The noise volume's side (each texel a float) and the octaves' cells per axis (the cells wrap).
constexpr uint32_t kCloudNoiseSideLimit = 256;
// This limit and the side's equal the maxima the parameters are registered with. They are applied
// again on reading because a parameter's range does not hold its value.
constexpr uint32_t kCloudNoiseCubeLimit = 9;
constexpr uint32_t kCloudImageFormat = 38;  // R16G16B16A16f_In16
// Written by the passes and cleared as render targets.
constexpr uint32_t kCloudImageFlags = kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource | kf3dTexture_RenderTarget;
// Indices into m_stageShaders. The first five follow the constructor's list and the last two must
// stay adjacent and in this order, since SetFullSizeMarch adds 0 or 1 to the first of them.
enum CloudStageShader : uint32_t
{
    kCloudRayMarchShader, kCloudColorizeShader, kCloudTemporalShader, kCloudCompositeShader, kCloudBlurShader,
    kCloudRayMarchFullSizeShader, kCloudColorizeFullSizeShader
};

// Clears to black with 1, not 0, in the fourth channel. An undeclared target, or one whose texture
// could not be made, is passed over silently.
void CloudClear(fRenderTargetPool* pool, f3dComputeState* state, const SymbolHandle& name)
{
    static const float kEmptyCloud[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!pool->HasTarget(name) || !pool->GetHandle(name).IsBound())
        return;
    // Taking a view realises the pooled texture, which the pool makes only on first use.
    pool->GetRenderTargetView(pool->GetHandle(name).slot, 0);
    f3dTexture* t = pool->GetHandle(name).GetTexture();
    if (t && t->Resource() && t->Resource()->Platform() && state->Platform())
        state->Platform()->ClearRenderTarget(t->Resource()->Platform(), kEmptyCloud);
}

// Gives null for an undeclared or unbound volume, which RunStages turns into a return of false
// before it dispatches anything.
f3dUnorderedAccessView* CloudVolumeUav(fRenderTargetPool* pool, const SymbolHandle& name)
{
    if (!pool->HasTarget(name) || !pool->GetHandle(name).IsBound())
        return nullptr;
    return pool->GetSurfaceUnorderedAccessView(pool->GetHandle(name).slot);
}
}  // namespace

// Sizes the validation data to the current image. It releases the old buffers first, so a
// declaration, a resize and a change of mode can all call it; without a device it leaves them
// null.
void fRenderCloudsNode::CreateTemporalBuffers()
{
    ReleaseStageBuffers();
    if (!device)
        return;
    // At least one element, so an empty image still asks for a valid buffer.
    const uint32_t full = std::max(1u, m_size.full[0] * m_size.full[1]);
    const uint32_t marched = std::max(1u, m_size.marched[0] * m_size.marched[1]);
    const std::vector<int32_t> zeros(full, 0);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // One 4-byte value per full-size pixel, starting at 0 in both buffers, because the first
        // frame already reads the one no frame has written.
        m_validation[i] = device->CreateBuffer(0, full, kf3dBuffer_Structured | kf3dBuffer_UnorderedAccess, 4, zeros.data());
        m_validationViews[i] = m_validation[i] ? f3dBuffer::CreateUnorderedAccessView(device, m_validation[i], 0, int32_t(full)) : nullptr;
    }
    // One 8-byte pair per marched pixel and no starting data: the ray march has it bound for
    // writing before the later passes read it.
    m_validationOffsets = device->CreateBuffer(0, marched, kf3dBuffer_Structured | kf3dBuffer_UnorderedAccess, 8, nullptr);
    // A structured view's range counts 32-bit words: two per offset.
    m_validationOffsetView =
        m_validationOffsets ? f3dBuffer::CreateUnorderedAccessView(device, m_validationOffsets, 0, int32_t(2 * marched)) : nullptr;
}

// Everything is nulled after its release, so repeated calls do nothing and RunStages can tell from
// the null buffers that it must not run.
void fRenderCloudsNode::ReleaseStageBuffers()
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (m_validationViews[i])
            m_validationViews[i]->Release();
        if (m_validation[i])
            m_validation[i]->Release();
        m_validationViews[i] = nullptr;
        m_validation[i] = nullptr;
    }
    if (m_validationOffsetView)
        m_validationOffsetView->Release();
    if (m_validationOffsets)
        m_validationOffsets->Release();
    m_validationOffsetView = nullptr;
    m_validationOffsets = nullptr;
}

void fRenderCloudsNode::NoiseSize(uint32_t out[3]) const
{
    const auto* p = dynamic_cast<const fRenderParameterUIntArray*>(FindParameter(kNoiseResolution));
    // A missing value counts as 32 and others are held to the limits: 0 becomes 1 and 1000 becomes
    // 256.
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = std::clamp(p && i < p->GetCount() ? p->Get(i) : 32u, 1u, kCloudNoiseSideLimit);
}

void fRenderCloudsNode::NoiseCubeCounts(uint32_t out[4]) const
{
    // A count of 0 would take the cells modulo 0.
    const auto* p = dynamic_cast<const fRenderParameterUIntArray*>(FindParameter(kNoiseCubeCount));
    // A missing value counts as 1 cell, and 12 is held to 9.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = std::clamp(p && i < p->GetCount() ? p->Get(i) : 1u, 1u, kCloudNoiseCubeLimit);
}

// Computes the whole volume on the CPU in two passes: the first averages the octaves and finds the
// extremes, the second stretches the values between them and writes the texels. Called from
// RunStages only when the noise is marked for a rebuild.
bool fRenderCloudsNode::BuildNoise()
{
    if (!targetPool || !targetPool->HasTarget(targetNames[kRayMarchNoise]) || !targetPool->GetHandle(targetNames[kRayMarchNoise]).IsBound())
        return false;
    f3dSurface* surface = targetPool->GetSurface(targetPool->GetHandle(targetNames[kRayMarchNoise]).slot);
    if (!surface)
        return false;
    // The size comes from the surface rather than from NoiseSize, so the loops match the memory
    // that is locked below.
    const uint32_t nx = surface->Width(), ny = surface->Height(), nz = surface->Depth();
    uint32_t cubes[4];
    NoiseCubeCounts(cubes);
    std::unique_ptr<fRenderCellularNoise> octaves[4];
    for (uint32_t k = 0; k < 4; ++k)
    {
        // The cell's side is the reciprocal of the count, 0.125 for 8 cells, so each octave spans
        // exactly 0 to 1 whatever its count.
        const float cell = 1.0f / float(cubes[k]);
        octaves[k] = std::make_unique<fRenderCellularNoise>(0, cubes[k], cubes[k], cubes[k], cubes[k], cell, cell, cell);
    }
    // The values are held back because the first texel cannot be normalised until the last one is
    // known. The cast to size_t makes the product use that type rather than 32 bits.
    std::vector<float> values(size_t(nx) * ny * nz);
    // A row's x positions and each octave's values there, evaluated a row at a time.
    std::vector<float> xs(nx), rows(size_t(4) * nx);
    for (uint32_t x = 0; x < nx; ++x)
        xs[x] = (float(x) + 0.5f) / float(nx);
    // The smallest starts at the top of the float range, so the first sample replaces it.
    float smallest = 3.4028235e38f, largest = 1.1754944e-38f;
    // i counts texels with x fastest, then y, then z. The writing loop below must keep this order,
    // as it reads the values back by the same count.
    for (uint32_t z = 0, i = 0; z < nz; ++z)
        for (uint32_t y = 0; y < ny; ++y)
        {
            const float py = (float(y) + 0.5f) / float(ny), pz = (float(z) + 0.5f) / float(nz);
            for (uint32_t k = 0; k < 4; ++k)
                octaves[k]->EvaluateRow(xs.data(), nx, py, pz, &rows[size_t(k) * nx]);
            for (uint32_t x = 0; x < nx; ++x, ++i)
            {
                float sum = 0.0f;
                for (uint32_t k = 0; k < 4; ++k)
                    sum += rows[size_t(k) * nx + x];
                // The mean of the four octaves, each weighing a quarter.
                const float n = std::clamp(0.25f * sum, 0.0f, 1.0f);
                values[i] = n;
                smallest = std::min(smallest, n);
                largest = std::max(largest, n);
            }
        }
    // Locked only once all values are ready, which keeps the slow evaluation outside the lock.
    const f3dLockedRect r = surface->Lock();
    if (!r.data)
        return false;
    const float range = largest - smallest;
    for (uint32_t z = 0, i = 0; z < nz; ++z)
        for (uint32_t y = 0; y < ny; ++y)
        {
            // Pitches are in bytes and may exceed the row's own size, so the address is worked out
            // on a byte pointer and cast to float afterwards.
            auto* row = reinterpret_cast<float*>(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch);
            for (uint32_t x = 0; x < nx; ++x, ++i)
                row[x] = range > 0.0f ? std::clamp((values[i] - smallest) / range, 0.0f, 1.0f) : 0.0f;
        }
    surface->Unlock();
    return true;
}

// Declaration, resize and change of mode all take the slices' size from here, so the volume
// follows m_fullSizeMarch in each case.
void fRenderCloudsNode::SliceImageSize(uint32_t& w, uint32_t& h) const
{
    const uint32_t* size = m_fullSizeMarch ? m_size.full : m_size.marched;
    w = std::max(1u, size[0]);
    h = std::max(1u, size[1]);
}

// Setting the mode it already has returns at once and keeps the history. The flag must change
// before SliceImageSize is asked, since that function reads it.
void fRenderCloudsNode::SetFullSizeMarch(bool on)
{
    if (on == m_fullSizeMarch)
        return;
    m_fullSizeMarch = on;
    // A reference mode only: its shaders cost every other node nothing.
    const PostShader variants[2] = {PostShader::kCloudRayMarchFullSize, PostShader::kCloudColorizeFullSize};
    // The two shaders are made on the first switch to this mode and kept when it is switched off,
    // so later switches create nothing.
    for (uint32_t i = 0; i < 2 && on; ++i)
        if (!m_stageShaders[kCloudRayMarchFullSizeShader + i])
        {
            const PostShaderCode code = GetPostShaderCode(variants[i]);
            m_stageShaders[kCloudRayMarchFullSizeShader + i] = CreateComputeShader(code.code, code.size);
        }
    // Before the targets are attached only the flag and shaders matter: DeclareStageTargets will
    // size the slices for the mode.
    if (!targetPool || !m_attached)
        return;
    uint32_t ws, hs;
    SliceImageSize(ws, hs);
    targetPool->ResizeVolumeTarget(targetNames[kRayMarchData], ws, hs, kSliceCount);
    // The history no longer follows the slices: the image restarts from the cleared history.
    CreateTemporalBuffers();
    m_historyFirstUse = true;
}

// Needs m_size up to date, which AttachTargets sees to. Sizes are raised to at least 1, so a view
// without area still declares valid targets.
void fRenderCloudsNode::DeclareStageTargets()
{
    if (!targetPool)
        return;
    uint32_t noise[3];
    NoiseSize(noise);
    targetNames[kRayMarchNoise] = targetPool->DeclareVolumeTarget(kCloudStageTargetNames[0], noise[0], noise[1], noise[2], kCloudNoiseFormat, 0);
    // A newly declared volume has no noise yet, whatever an earlier one held.
    m_rebuildNoise = true;
    const uint32_t wr = std::max(1u, m_size.marched[0]), hr = std::max(1u, m_size.marched[1]);
    const uint32_t wt = std::max(1u, m_size.full[0]), ht = std::max(1u, m_size.full[1]);
    uint32_t ws, hs;
    SliceImageSize(ws, hs);
    targetNames[kRayMarchData] = targetPool->DeclareVolumeTarget(kCloudStageTargetNames[1], ws, hs, kSliceCount, kCloudSliceFormat,
                                                                 kf3dTexture_UnorderedAccess);
    targetNames[kColorizeInfo] = targetPool->DeclareTarget(kCloudStageTargetNames[2], wr, hr, kCloudImageFormat, kCloudImageFlags, 1, 0, 1);
    targetNames[kTemporalInfo] = targetPool->DeclareTarget(kCloudStageTargetNames[3], wt, ht, kCloudImageFormat, kCloudImageFlags, 1, 0, 1);
    targetNames[kTemporalPrevInfo] =
        targetPool->DeclareTarget(kCloudStageTargetNames[4], wt, ht, kCloudImageFormat, kCloudImageFlags, 1, 0, 1);
    // Left out of the persistent list below, as the blur writes it anew each frame before the
    // composite reads it.
    targetNames[kCompositeBlur] = DeclareEffectTarget(kCloudStageTargetNames[5], wt, ht, kCloudImageFormat, 1);
    // The noise, the slices, the small image and both histories carry over between frames.
    for (uint32_t t : {uint32_t(kRayMarchNoise), uint32_t(kRayMarchData), uint32_t(kColorizeInfo), uint32_t(kTemporalInfo), uint32_t(kTemporalPrevInfo)})
        if (!targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->LockTarget(targetNames[t]).persistent = 1;
    CreateTemporalBuffers();
    m_historyFirstUse = true;
}

// The noise volume is not resized here because its size depends on parameters, not on the view.
void fRenderCloudsNode::ResizeStageTargets()
{
    if (!targetPool || !m_attached)
        return;
    const uint32_t wr = std::max(1u, m_size.marched[0]), hr = std::max(1u, m_size.marched[1]);
    const uint32_t wt = std::max(1u, m_size.full[0]), ht = std::max(1u, m_size.full[1]);
    uint32_t ws, hs;
    SliceImageSize(ws, hs);
    targetPool->ResizeVolumeTarget(targetNames[kRayMarchData], ws, hs, kSliceCount);
    targetPool->ResizeTarget(targetNames[kColorizeInfo], wr, hr, 0);
    // Both histories at once: the image restarts from the cleared history, as after a declaration.
    targetPool->ResizeTarget(targetNames[kTemporalInfo], wt, ht, 0);
    targetPool->ResizeTarget(targetNames[kTemporalPrevInfo], wt, ht, 0);
    targetPool->ResizeTarget(targetNames[kCompositeBlur], wt, ht, 0);
    CreateTemporalBuffers();
    m_historyFirstUse = true;
}

// Checks its inputs first, then runs march, colourise, temporal and blur into the cloud image and
// composites that over the view. A return of false keeps Execute from swapping the pair, so the
// unwritten output is never passed on.
bool fRenderCloudsNode::RunStages(f3dComputeState* state)
{
    if (!state || !targetPool || !pair || !depthInput || !depthInput->Texture() || !m_offsetTable || !m_validation[0] ||
        !m_validation[1] || !m_validationOffsets || !m_ellipsoids.Buffer())
        return false;
    // The two full-size shaders are required only in their own mode; normally they are null and
    // must not stop the frame.
    const uint32_t shaders = m_fullSizeMarch ? 7 : 5;
    for (uint32_t i = 0; i < shaders; ++i)
        if (!m_stageShaders[i])
            return false;
    // The world's transmittance table, a layer per light.
    f3dView* table0 = m_root ? m_root->TableLayer(0) : nullptr;
    f3dView* table1 = m_root ? m_root->TableLayer(1) : nullptr;
    f3dView* data = TargetView(targetNames[fRenderCloudSimulator::kData], 0);
    f3dView* previous = TargetView(targetNames[fRenderCloudSimulator::kPreviousData], 0);
    f3dUnorderedAccessView* slicesOut = CloudVolumeUav(targetPool, targetNames[kRayMarchData]);
    f3dView* slices = TargetView(targetNames[kRayMarchData], 0);
    f3dUnorderedAccessView* colorizeOut = TargetUav(targetNames[kColorizeInfo], 0);
    f3dView* colorize = TargetView(targetNames[kColorizeInfo], 0);
    f3dView* screen = TargetView(pair->input, 0);
    f3dUnorderedAccessView* output = TargetUav(pair->output, 0);
    f3dView* depth = depthInput->GetRenderTargetView(0);
    // Stands before the histories change places, so a frame that stops here leaves their order and
    // the validation index as they were.
    if (!table0 || !table1 || !data || !previous || !slicesOut || !slices || !colorizeOut || !colorize || !screen || !output || !depth)
        return false;

    // The small image starts empty each frame; the histories change places.
    CloudClear(targetPool, state, targetNames[kColorizeInfo]);
    // Last frame's result becomes the previous image and the older one is free to be overwritten.
    // The views of both are therefore fetched only after this line; fetched earlier, they could
    // refer to the wrong one.
    targetPool->SwapTargets(targetNames[kTemporalInfo], targetNames[kTemporalPrevInfo]);
    if (m_historyFirstUse)
    {
        CloudClear(targetPool, state, targetNames[kTemporalInfo]);
        CloudClear(targetPool, state, targetNames[kTemporalPrevInfo]);
        m_historyFirstUse = false;
    }
    f3dView* history = TargetView(targetNames[kTemporalPrevInfo], 0);
    f3dUnorderedAccessView* temporalOut = TargetUav(targetNames[kTemporalInfo], 0);
    f3dView* temporal = TargetView(targetNames[kTemporalInfo], 0);
    f3dUnorderedAccessView* blurOut = TargetUav(targetNames[kCompositeBlur], 0);
    f3dView* blur = TargetView(targetNames[kCompositeBlur], 0);
    if (!history || !temporalOut || !temporal || !blurOut || !blur)
        return false;
    // With the current index at 0 the frame reads buffer 0 and writes buffer 1, and the next frame
    // does the reverse.
    const uint32_t last = m_validationCurrent, next = 1 - m_validationCurrent;
    // Built once per declaration or change of its parameters, never per frame.
    if (m_rebuildNoise)
    {
        BuildNoise();
        m_rebuildNoise = false;
    }

    // Called once, before the ray march. unbind leaves constant buffers alone, so the colourise
    // and temporal passes run with the same four blocks.
    auto bindConstants = [&]() {
        state->constantBuffers.Set(0, PostBufferOf(m_shared));
        state->constantBuffers.Set(1, PostBufferOf(m_common));
        state->constantBuffers.Set(2, PostBufferOf(m_matrices));
        state->constantBuffers.Set(3, PostBufferOf(m_temporal));
    };
    // Direct3D does not let a resource be bound for reading and writing at once, and each pass
    // reads what an earlier one wrote. Six resource slots cover the highest index used, 5.
    auto unbind = [&]() {
        for (uint32_t i = 0; i < 6; ++i)
            state->shaderResources.Set(i, nullptr);
        for (uint32_t i = 0; i < 3; ++i)
            state->unorderedAccess.Set(i, nullptr);
    };
    const uint32_t wr = m_size.marched[0], hr = m_size.marched[1], wt = m_size.full[0], ht = m_size.full[1];

    const bool full = m_fullSizeMarch;
    SetComputeShader(state, m_stageShaders[full ? kCloudRayMarchFullSizeShader : kCloudRayMarchShader]);
    bindConstants();
    state->SetShaderResource(0, data);
    state->SetShaderResource(1, previous);
    state->shaderResources.Set(3, PostBufferView(m_offsetTable));
    state->shaderResources.Set(5, PostBufferView(m_validation[last]));
    state->unorderedAccess.Set(0, slicesOut->Platform());
    state->unorderedAccess.Set(1, m_validationOffsetView->Platform());
    state->Flush();
    // The depth is a quarter of the slices, rounded up: (32 + 3) >> 2 = 8, and 33 slices would
    // give 9.
    state->Dispatch(Groups(full ? wt : wr, 3), Groups(full ? ht : hr, 3), Groups(((kSliceCount + 3) >> 2), 3));
    unbind();

    // The reference mode colours every full-size pixel straight into the cloud image.
    SetComputeShader(state, m_stageShaders[full ? kCloudColorizeFullSizeShader : kCloudColorizeShader]);
    state->SetShaderResource(0, slices);
    state->SetShaderResource(1, table0);
    state->shaderResources.Set(2, PostBufferView(m_validationOffsets));
    state->SetShaderResource(3, table1);
    // In the reference mode this is the very target the temporal pass would fill, so the blur and
    // the composite need no case of their own.
    state->unorderedAccess.Set(0, full ? temporalOut->Platform() : colorizeOut->Platform());
    state->Flush();
    state->Dispatch(Groups(full ? wt : wr, 4), Groups(full ? ht : hr, 4), 1);
    unbind();

    // Skipped in the reference mode, which has no history to combine; the validation index then
    // stays where it is.
    if (!full)
    {
        SetComputeShader(state, m_stageShaders[kCloudTemporalShader]);
        state->SetShaderResource(0, colorize);
        state->SetShaderResource(1, history);
        state->shaderResources.Set(2, PostBufferView(m_validationOffsets));
        state->shaderResources.Set(5, PostBufferView(m_validation[last]));
        state->unorderedAccess.Set(0, temporalOut->Platform());
        // The buffer for writing is never the one bound for reading above, so each pixel can still
        // see last frame's values while new ones are stored.
        state->unorderedAccess.Set(1, m_validationViews[next]->Platform());
        state->Flush();
        state->Dispatch(Groups(wt, 4), Groups(ht, 4), 1);
        unbind();
        // Advances only after the dispatch, so ValidationBuffer returns the buffer this frame
        // wrote.
        m_validationCurrent = next;
    }

    // Reads the finished cloud image, which was unbound from writing just before in either mode,
    // and writes the blurred copy the composite uses.
    PostBlur(state, m_stageShaders[kCloudBlurShader], nullptr, temporal, nullptr, blurOut, wt, ht);
    // A width of 1280 gives a reciprocal of 0.00078125; a side of 0 gives 0 instead of infinity.
    const float outSize[4] = {float(width), float(height), width ? 1.0f / float(width) : 0.0f, height ? 1.0f / float(height) : 0.0f};
    WriteConstants(m_compositeConstants, outSize, sizeof outSize);
    SetComputeShader(state, m_stageShaders[kCloudCompositeShader]);
    // Replaces the shared block in slot 0, so a pass added after this one must bind that block
    // again.
    state->constantBuffers.Set(0, PostBufferOf(m_compositeConstants));
    state->SetShaderResource(0, blur);
    state->SetShaderResource(1, screen);
    state->SetShaderResource(2, depth);
    state->unorderedAccess.Set(0, output->Platform());
    state->Flush();
    // Covers the view's own size, not the cloud image's wt by ht as the passes before it do.
    state->Dispatch(Groups(width, 4), Groups(height, 4), 1);
    unbind();
    return true;
}
