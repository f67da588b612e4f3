// The view's sky passes: the sky image, its blur and the composite over the world's table.
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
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
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"

#include <cmath>

namespace
{
constexpr const char* kAtmosphericsTargetNames[fRenderAtmosphericsCompositeNode::kTargetCount] = {
    "Atmospherics_Sky", "Atmospherics_SkyBlurred"};
constexpr uint32_t kAtmosphericsSkyFormat = 38;    // R16G16B16A16f_In16
}  // namespace

fRenderAtmosphericsCompositeNode::fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, fRenderTargetPool* pool,
                                                                   const frCamera* camera, fRenderAtmosphericsNode* atmospherics,
                                                                   const PostSkyOptions& options, const fRenderTexture* environment)
    : PostEffectNode(pipeline, pool, 0, kTargetCount, 1), m_camera(camera), m_root(atmospherics), m_options(options),
      m_environment(environment)
{
}

fRenderAtmosphericsCompositeNode::~fRenderAtmosphericsCompositeNode() = default;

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
        if (t == kSkyBlurred && !Blurred())
            continue;
        if (t == kSky && targetPool)
            // The background technique draws into it.
            targetNames[t] = targetPool->DeclareTarget(kAtmosphericsTargetNames[t], m_side, m_side, kAtmosphericsSkyFormat,
                                                       kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1, 0, 1);
        else
            targetNames[t] = DeclareEffectTarget(kAtmosphericsTargetNames[t], m_side, m_side, kAtmosphericsSkyFormat, 1);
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
    // A sky image that follows the view's width takes its new side.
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
        RemoveTarget(targetNames[t]);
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

bool fRenderAtmosphericsCompositeNode::MakePasses()
{
    // The effects are loaded on the render thread, which owns the pool's loads, at the first frame.
    if (!m_passesTried)
    {
        m_passesTried = true;
        fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr;
        f3dxEffectPool* pool = utilities ? utilities->GetEffectPool() : nullptr;
        f3dxEffect* background = m_root->Effect(pool, AtmosphericsEffect::kAtmospherics);
        f3dxEffect* composite = m_root->Effect(pool, AtmosphericsEffect::kComposite);
        if (background && composite)
        {
            m_sources.parameters = &m_root->Parameters();
            // The view's camera: the pass refreshes its derived matrices as it reads them.
            m_background = std::make_unique<fRenderAtmosphericsEffectNode>(
                &m_sources, m_root->Lights(), const_cast<frCamera*>(m_camera), background,
                fRenderAtmosphericsEffectNode::kBackground, true);
            m_composite = std::make_unique<fRenderAtmosphericsCompositeConstants>(composite);
        }
    }
    return m_background && m_composite;
}

void fRenderAtmosphericsCompositeNode::Execute(fRenderContext* context)
{
    // Without the root, the targets, the effects or the blur the image passes unchanged.
    if (!m_root || !pair || !targetPool)
        return;
    for (uint32_t t = 0; t < kTargetCount; ++t)
        if (!(t == kSkyBlurred && !Blurred()) && (targetNames[t].IsNull() || !targetPool->HasTarget(targetNames[t])))
            return;
    GpuShader* blur = m_root->Shader(device, AtmosphericsShader::kSkyBlur);
    f3dContext* dc = context && context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    if ((Blurred() && !blur) || !dc || !MakePasses())
        return;
    // A watching view whose environment map holds no texture counts as missing one from then on.
    if (m_options.watchEnvironment && !(m_environment && m_environment->Texture()))
        m_environmentMissing = true;
    const fRenderAtmosphericsLutNode* table = m_root->Table();
    if (!table || !table->Drawing())
        return;
    f3dView* input = TargetView(pair->input, 0);
    f3dView* output = TargetView(pair->output, 0);
    f3dView* skyView = TargetView(targetNames[kSky], 0);
    if (!input || !output || !skyView)
        return;

    // The sky image: the background technique along the view's screen directions. Its cloud layer
    // needs the view's 2D cloud noise; without one it is off, and blanks fill the noise slots (the
    // effect draws only with every texture bound).
    fRenderTexture* noise = FindTexture("Atmospherics_Cloud_Noise");
    f3dTexture* noiseTexture = noise ? noise->Texture() : nullptr;
    m_sources.cloudDetail = noiseTexture ? m_root->CloudQuality() : 0;
    m_sources.worleyVolume = noiseTexture ? m_root->NoiseVolume(device) : m_root->Blank(device, true);
    if (!noiseTexture)
        noiseTexture = m_root->Blank(device, false);
    m_sources.lutTexture = table->Table();
    m_sources.lutScaleBias[0] = table->AddressingPair()[0];
    m_sources.lutScaleBias[1] = table->AddressingPair()[1];
    m_background->cloudNoise = noiseTexture;
    m_background->environmentMissing = m_environmentMissing;
    m_background->targetWidth = m_background->targetHeight = m_side;
    dc->SetRenderTarget(0, skyView);
    m_background->Execute(context);
    dc->SetRenderTarget(0, nullptr);

    // Softened at cloud quality 1 and below.
    const Target sky = Blurred() ? kSkyBlurred : kSky;
    if (Blurred())
    {
        f3dComputeState* state = BeginCompute(context);
        if (!state)
            return;
        SetComputeShader(state, blur);
        state->SetShaderResource(0, skyView);
        f3dUnorderedAccessView* blurred = TargetUav(targetNames[kSkyBlurred], 0);
        state->unorderedAccess.Set(0, blurred ? blurred->Platform() : nullptr);
        state->Flush();
        state->Dispatch(Groups(m_side, 3), Groups(m_side, 3), 1);
        state->shaderResources.Set(0, nullptr);
        state->unorderedAccess.Set(0, nullptr);
        state->Flush();
        EndCompute(state);
    }

    // The composite over the scene into the pair's other image.
    fRenderAtmosphericsCompositeConstants::Frame frame;
    frame.camera = const_cast<frCamera*>(m_camera);
    frame.scene = input->Texture();
    fRenderTexture* grain = FindTexture("Atmospherics_Grain");
    frame.grain = grain ? grain->Texture() : nullptr;
    frame.blank = m_root->Blank(device, false);
    f3dView* skyImage = TargetView(targetNames[sky], 0);
    frame.atmospheric = skyImage ? skyImage->Texture() : nullptr;
    frame.table = table->Table();
    frame.tableData[0] = table->AddressingPair()[0];
    frame.tableData[1] = table->AddressingPair()[1];
    frame.width = width;
    frame.height = height;
    frame.cloudQuality = m_root->CloudQuality();
    frame.discs = m_options.discs;
    m_composite->Write(m_root->Parameters(), m_root->Lights(), frame);
    f3dxEffect* effect = m_composite->Effect();
    dc->SetRenderTarget(0, output);
    effect->Definition()->Pool()->SetTechnique(0);
    const bool drawn = effect->Apply();
    if (drawn)
        if (fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr)
            utilities->DrawFullScreen();
    dc->SetRenderTarget(0, nullptr);
    if (!drawn)
        return;
    ++framesRun;
    SwapPair();
}
