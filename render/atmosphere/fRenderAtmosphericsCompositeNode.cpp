// The view's sky passes: table, table blur, sky image, its blur and the composite.
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/views/frCamera.h"

#include <cmath>

namespace
{
constexpr const char* kAtmosphericsTargetNames[fRenderAtmosphericsCompositeNode::kTargetCount] = {
    "Atmospherics_RTLut0", "Atmospherics_RTLut1", "Atmospherics_Sky",
    "Atmospherics_SkyBlurred"};
constexpr uint32_t kAtmosphericsTableFormat = 59;  // R8G8B8A8un_In8
constexpr uint32_t kAtmosphericsSkyFormat = 38;    // R16G16B16A16f_In16

GpuBuffer* AtmosphericsBufferOf(f3dBuffer* buffer)
{
    return buffer && buffer->Resource() ? buffer->Resource()->buffer : nullptr;
}
}  // namespace

fRenderAtmosphericsCompositeNode::fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, fRenderTargetPool* pool,
                                                                   const frCamera* camera, fRenderAtmosphericsNode* atmospherics,
                                                                   const PostSkyOptions& options, const fRenderTexture* environment)
    : PostEffectNode(pipeline, pool, 0, kTargetCount, 1), m_camera(camera), m_root(atmospherics), m_options(options),
      m_environment(environment)
{
    m_constants = CreateConstantBuffer(sizeof(AtmosphericsPassConstants));
}

fRenderAtmosphericsCompositeNode::~fRenderAtmosphericsCompositeNode()
{
    if (m_constants)
        m_constants->Release();
}

bool fRenderAtmosphericsCompositeNode::Blurred() const { return !m_root || m_root->CloudQuality() <= 1; }

uint32_t fRenderAtmosphericsCompositeNode::ComputeSide() const
{
    return m_root ? AtmosphericsSkySide(m_root->Parameters(), m_root->CloudQuality(), m_options.followView, m_options.divisor, width)
                  : 1;
}

void fRenderAtmosphericsCompositeNode::DeclareTargets()
{
    m_side = ComputeSide();
    side.store(m_side, std::memory_order_relaxed);
    for (uint32_t t = 0; t < kTargetCount; ++t)
    {
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            continue;
        const bool table = t <= kTable1;
        if (t == kSkyBlurred && !Blurred())
            continue;
        targetNames[t] = DeclareEffectTarget(kAtmosphericsTargetNames[t], table ? kAtmosphericsTableWidth : m_side,
                                             table ? kAtmosphericsTableHeight : m_side,
                                             table ? kAtmosphericsTableFormat : kAtmosphericsSkyFormat, 1);
        // The tables keep their layers between frames.
        if (t <= kTable1 && targetPool && !targetNames[t].IsNull())
            targetPool->LockTarget(targetNames[t]).persistent = 1;
    }
}

void fRenderAtmosphericsCompositeNode::AttachTargets()
{
    ResolveTargets();
    DeclareTargets();
}

void fRenderAtmosphericsCompositeNode::ResizeTargets()
{
    ResolveTargets();
    // A sky image that follows the view's width takes its new side; the tables keep theirs.
    if (ComputeSide() == m_side)
        return;
    for (uint32_t t = kSky; t < kTargetCount; ++t)
        RemoveTarget(targetNames[t]);
    DeclareTargets();
}

void fRenderAtmosphericsCompositeNode::DetachTargets()
{
    InvalidateTargets();
    for (uint32_t t = 0; t < kTargetCount; ++t)
    {
        if (t <= kTable1 && targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->UnlockTarget(targetNames[t]);
        RemoveTarget(targetNames[t]);
    }
}

void fRenderAtmosphericsCompositeNode::Prepare(fRenderContext*)
{
    for (uint32_t t = kSky; t < kTargetCount; ++t)
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->LockTarget(targetNames[t]);
}

void fRenderAtmosphericsCompositeNode::Finish(fRenderContext*)
{
    for (uint32_t t = kSky; t < kTargetCount; ++t)
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            targetPool->UnlockTarget(targetNames[t]);
}

AtmosphericsFrame fRenderAtmosphericsCompositeNode::Frame() const
{
    AtmosphericsFrame f;
    if (m_camera)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            f.right[i] = m_camera->Transform.row[0].f[i];
            f.up[i] = m_camera->Transform.row[1].f[i];
            f.forward[i] = m_camera->Transform.row[2].f[i];
            f.position[i] = m_camera->Transform.row[3].f[i];
        }
        f.fovY = m_camera->FOVY;
        f.aspect = m_camera->AspectRatio;
    }
    f.skySide = m_side;
    f.viewWidth = width;
    f.viewHeight = height;
    f.cloudQuality = m_root ? m_root->CloudQuality() : 0;
    f.tableLight = m_root && m_root->Table() ? m_root->Table()->NextLayer() : 0;
    f.discs = m_options.discs;
    f.environmentMissing = m_environmentMissing;
    fRenderTexture* grain = FindTexture("Atmospherics_Grain");
    f.grainTexture = grain && grain->Texture();
    return f;
}

uint64_t fRenderAtmosphericsCompositeNode::LayersBuilt(uint32_t layer) const
{
    const fRenderAtmosphericsLutNode* table = m_root ? m_root->Table() : nullptr;
    return table && layer < fRenderAtmosphericsLutNode::kLayers ? table->layersBuilt[layer].load(std::memory_order_relaxed) : 0u;
}

bool fRenderAtmosphericsCompositeNode::CopyTables(fRenderContext* context)
{
    fRenderAtmosphericsLutNode* table = m_root->Table();
    f3dContext* dc = context && context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    if (!table || !table->Drawing() || !dc)
        return false;
    // A layer the world has not built yet keeps the view's clear target.
    for (uint32_t layer = 0; layer < fRenderAtmosphericsLutNode::kLayers; ++layer)
        if (table->layersBuilt[layer].load(std::memory_order_relaxed) != 0)
            dc->CopyTexture(table->LayerView(layer), TargetView(targetNames[layer == 0 ? kTable0 : kTable1], 0));
    return true;
}

void fRenderAtmosphericsCompositeNode::Execute(fRenderContext* context)
{
    // Without the root, the targets or the shaders the image passes unchanged.
    if (!m_root || !pair || !targetPool)
        return;
    for (uint32_t t = 0; t < kTargetCount; ++t)
        if (!(t == kSkyBlurred && !Blurred()) && (targetNames[t].IsNull() || !targetPool->HasTarget(targetNames[t])))
            return;
    GpuShader* shaders[uint32_t(AtmosphericsShader::kCount)];
    for (uint32_t i = 0; i < uint32_t(AtmosphericsShader::kCount); ++i)
        if (!(shaders[i] = m_root->Shader(device, AtmosphericsShader(i))))
            return;
    // A watching view whose environment map holds no texture counts as missing one from then on.
    if (m_options.watchEnvironment && !(m_environment && m_environment->Texture()))
        m_environmentMissing = true;
    // The world's tables reach the view's before the compute passes take the context.
    if (!CopyTables(context))
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    AtmosphericsFrame frame = Frame();
    AtmosphericsPassConstants constants;
    BuildAtmosphericsConstants(m_root->Parameters(), m_root->Lights(), frame, &constants);
    WriteConstants(m_constants, &constants, sizeof constants);
    auto uav = [](f3dUnorderedAccessView* v) { return v ? v->Platform() : nullptr; };
    auto clear = [state](uint32_t resources) {
        for (uint32_t i = 0; i < resources; ++i)
            state->shaderResources.Set(i, nullptr);
        state->unorderedAccess.Set(0, nullptr);
    };

    // The sky image, softened at cloud quality 1 and below.
    SetComputeShader(state, shaders[uint32_t(AtmosphericsShader::kSky)]);
    state->constantBuffers.Set(0, AtmosphericsBufferOf(m_constants));
    state->SetShaderResource(0, TargetView(targetNames[kTable0], 0));
    state->SetShaderResource(1, TargetView(targetNames[kTable1], 0));
    state->unorderedAccess.Set(0, uav(TargetUav(targetNames[kSky], 0)));
    state->Flush();
    state->Dispatch(Groups(m_side, 3), Groups(m_side, 3), 1);
    clear(2);
    const Target sky = Blurred() ? kSkyBlurred : kSky;
    if (Blurred())
    {
        SetComputeShader(state, shaders[uint32_t(AtmosphericsShader::kSkyBlur)]);
        state->SetShaderResource(0, TargetView(targetNames[kSky], 0));
        state->unorderedAccess.Set(0, uav(TargetUav(targetNames[kSkyBlurred], 0)));
        state->Flush();
        state->Dispatch(Groups(m_side, 3), Groups(m_side, 3), 1);
        clear(1);
    }

    // The composite into the pair's other image.
    SetComputeShader(state, shaders[uint32_t(AtmosphericsShader::kComposite)]);
    state->constantBuffers.Set(0, AtmosphericsBufferOf(m_constants));
    state->SetShaderResource(0, TargetView(pair->input, 0));
    state->SetShaderResource(1, TargetView(targetNames[sky], 0));
    state->SetShaderResource(2, TargetView(targetNames[kTable0], 0));
    state->SetShaderResource(3, TargetView(targetNames[kTable1], 0));
    // Without a grain texture its amount is 0 and any image fills the slot.
    fRenderTexture* grain = frame.grainTexture ? FindTexture("Atmospherics_Grain") : nullptr;
    state->SetShaderResource(4, grain ? grain->GetRenderTargetView(0) : TargetView(targetNames[sky], 0));
    state->unorderedAccess.Set(0, uav(TargetUav(pair->output, 0)));
    state->Flush();
    state->Dispatch(Groups(width, 3), Groups(height, 3), 1);
    clear(5);
    EndEffectPasses(state);
}
