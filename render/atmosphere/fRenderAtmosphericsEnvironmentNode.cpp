// The view's sky image: its side, the watch of the view's environment entry, the background
// technique's draw and the softening blur.
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"

#include <cstring>

namespace
{
constexpr const char* kEnvironmentTargetNames[fRenderAtmosphericsEnvironmentNode::kTargetCount] = {
    "Atmospherics_Sky", "Atmospherics_SkyBlurred"};
constexpr uint32_t kEnvironmentSkyFormat = 38;  // R16G16B16A16f_In16
constexpr const char* kEnvironmentEntryName = "c_envmapDiffuseTexture";
}  // namespace

fRenderAtmosphericsEnvironmentNode::fRenderAtmosphericsEnvironmentNode(fRenderPipeline* pipeline, const PostSkyOptions& options)
    : fRenderBuiltInNode(pipeline, nullptr, 0, kTargetCount, 1), m_options(options)
{
}

// The view's pool may be gone by now: the view releases the targets with its frame graph.
fRenderAtmosphericsEnvironmentNode::~fRenderAtmosphericsEnvironmentNode() = default;

bool fRenderAtmosphericsEnvironmentNode::Blurred() const { return !m_root || m_root->CloudQuality() <= 1; }

uint32_t fRenderAtmosphericsEnvironmentNode::ComputeSide() const
{
    return m_root ? AtmosphericsSkySide(m_root->Parameters(), m_root->CloudQuality(), m_options.followView, m_options.divisor, width)
                  : 1;
}

void fRenderAtmosphericsEnvironmentNode::SetView(uint32_t w, uint32_t h, fRenderTargetPool* pool, const frCamera* camera,
                                                 fRenderNode* atmospherics, const fArray<fShaderParameterBinder*>* materials)
{
    if (pool != targetPool)
        RemoveTargets();
    SetTargetPool(pool);
    width = w;
    height = h;
    m_camera = camera;
    m_root = dynamic_cast<fRenderAtmosphericsNode*>(atmospherics);
    m_materials = materials;
    if (ComputeSide() != m_side)
        RemoveTargets();
    DeclareTargets();
}

void fRenderAtmosphericsEnvironmentNode::ReleaseTargets()
{
    RemoveTargets();
    m_drawn = false;
}

void fRenderAtmosphericsEnvironmentNode::RemoveTargets()
{
    m_imagesValid = false;
    for (uint32_t t = 0; t < kTargetCount; ++t)
        if (targetPool && !targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
        {
            targetPool->UnlockTarget(targetNames[t]);
            RemoveTarget(targetNames[t]);
        }
}

void fRenderAtmosphericsEnvironmentNode::DeclareTargets()
{
    m_side = ComputeSide();
    side.store(m_side, std::memory_order_relaxed);
    if (!targetPool || !m_root)
        return;
    for (uint32_t t = 0; t < kTargetCount; ++t)
    {
        if (!targetNames[t].IsNull() && targetPool->HasTarget(targetNames[t]))
            continue;
        if (t == kSkyBlurred && !Blurred())
            continue;
        if (t == kSky)
            // The background technique draws into it.
            targetNames[t] = targetPool->DeclareTarget(kEnvironmentTargetNames[t], m_side, m_side, kEnvironmentSkyFormat,
                                                       kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1, 0, 1);
        else
            targetNames[t] = DeclareEffectTarget(kEnvironmentTargetNames[t], m_side, m_side, kEnvironmentSkyFormat, 1);
        // The view's composite reads the image after the scene: no other target may share it.
        if (!targetNames[t].IsNull())
            targetPool->LockTarget(targetNames[t]).persistent = 1;
    }
}

bool fRenderAtmosphericsEnvironmentNode::EnvironmentPresent() const
{
    if (!m_materials)
        return false;
    for (uint64_t i = m_materials->Count(); i-- > 0;)
    {
        const auto* binder = dynamic_cast<const fTextureParameterBinder*>((*m_materials)[i]);
        if (binder && binder->Name() && std::strcmp(binder->Name(), kEnvironmentEntryName) == 0)
            return binder->texture && binder->texture->Texture();
    }
    return false;
}

void fRenderAtmosphericsEnvironmentNode::OnBeginRender()
{
    if (!m_options.watchEnvironment)
        return;
    const bool present = EnvironmentPresent();
    m_active = !present;
    // A quiet view's images are not kept up: the first frame after draws them again.
    if (present)
        m_imagesValid = false;
    // A watching view whose entry is missing counts the environment missing from then on.
    if (!present)
        m_environmentMissing = true;
}

void fRenderAtmosphericsEnvironmentNode::PrepareResources()
{
    if (m_active && m_root && ComputeSide() != m_side)
    {
        RemoveTargets();
        DeclareTargets();
    }
    fRenderBuiltInNode::PrepareResources();
}

void fRenderAtmosphericsEnvironmentNode::Prepare(fRenderContext*) { m_drawn = false; }

void fRenderAtmosphericsEnvironmentNode::Finish(fRenderContext*) {}

bool fRenderAtmosphericsEnvironmentNode::MakePass()
{
    // The effect is loaded on the render thread, which owns the pool's loads, at the first frame.
    if (!m_passTried)
    {
        m_passTried = true;
        fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr;
        f3dxEffect* background = m_root->Effect(utilities ? utilities->GetEffectPool() : nullptr, AtmosphericsEffect::kAtmospherics);
        if (background)
        {
            m_sources.parameters = &m_root->Parameters();
            // The view's camera: the pass refreshes its derived matrices as it reads them.
            m_background = std::make_unique<fRenderAtmosphericsEffectNode>(
                &m_sources, m_root->Lights(), const_cast<frCamera*>(m_camera), background,
                fRenderAtmosphericsEffectNode::kBackground, true);
        }
    }
    return m_background != nullptr;
}

void fRenderAtmosphericsEnvironmentNode::Execute(fRenderContext* context)
{
    // Quiet, or without the root, the targets, the effect, the table or the blur: nothing drawn,
    // and the composite draws the view's cube.
    if (!m_active || !m_root || !targetPool || !m_camera)
        return;
    for (uint32_t t = 0; t < kTargetCount; ++t)
        if (!(t == kSkyBlurred && !Blurred()) && (targetNames[t].IsNull() || !targetPool->HasTarget(targetNames[t])))
            return;
    GpuShader* blur = m_root->Shader(device, AtmosphericsShader::kSkyBlur);
    f3dContext* dc = context && context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    const fRenderAtmosphericsLutNode* table = m_root->Table();
    if ((Blurred() && !blur) || !dc || !table || !table->Drawing() || !MakePass())
        return;
    f3dView* skyView = TargetView(targetNames[kSky], 0);
    if (!skyView)
        return;

    // The background technique along the view's screen directions. Its cloud layer needs the
    // view's 2D cloud noise; without one it is off. While it is off, blanks fill the noise slots
    // (the effect draws only with every texture bound) and the worley volume, a CPU build, is
    // not made.
    fRenderTexture* noise = FindTexture("Atmospherics_Cloud_Noise");
    f3dTexture* noiseTexture = noise ? noise->Texture() : nullptr;
    m_sources.cloudDetail = noiseTexture ? m_root->CloudQuality() : 0;
    const bool clouds = m_sources.cloudDetail > 0 && m_root->Parameters().Bool(fRenderAtmosphericsParameters::kCloudsEnabled);
    m_sources.worleyVolume = clouds ? m_root->NoiseVolume(device) : m_root->Blank(device, true);
    if (!noiseTexture)
        noiseTexture = m_root->Blank(device, false);
    m_sources.lutTexture = table->Table();
    m_sources.lutScaleBias[0] = table->AddressingPair()[0];
    m_sources.lutScaleBias[1] = table->AddressingPair()[1];
    m_background->cloudNoise = noiseTexture;
    m_background->environmentMissing = m_environmentMissing;
    m_background->targetWidth = m_background->targetHeight = m_side;
    // The targets are persistent, so they hold the last frame's images: a sky whose inputs did
    // not change is neither drawn nor softened again. The stamp names the images (their textures,
    // side and softening); a remade target is another texture, and a removed one clears it.
    f3dUnorderedAccessView* blurredView = Blurred() ? TargetUav(targetNames[kSkyBlurred], 0) : nullptr;
    uint64_t stamp = uint64_t(reinterpret_cast<uintptr_t>(skyView->Texture()));
    stamp = stamp * 0x9E3779B97F4A7C15ull ^ uint64_t(reinterpret_cast<uintptr_t>(blurredView));
    stamp = stamp * 0x9E3779B97F4A7C15ull ^ (uint64_t(m_side) << 1 | (Blurred() ? 1u : 0u));
    m_background->keepUnchangedImage = true;
    m_background->imageStamp = m_imagesValid ? stamp | 1u : 0;
    m_imagesValid = false;
    dc->SetRenderTarget(0, skyView);
    m_background->Execute(context);
    dc->SetRenderTarget(0, nullptr);
    const bool kept = m_background->KeptImage();
    if (kept)
        framesKept.fetch_add(1, std::memory_order_relaxed);

    // Softened at cloud quality 1 and below.
    m_processed = Blurred();
    if (m_processed && !kept)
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
    m_imagesValid = true;
    m_drawn = true;
    framesDrawn.fetch_add(1, std::memory_order_relaxed);
}

f3dTexture* fRenderAtmosphericsEnvironmentNode::AtmosphericTexture() const
{
    if (!m_active || !m_drawn || !targetPool)
        return nullptr;
    const SymbolHandle& name = targetNames[m_processed ? kSkyBlurred : kSky];
    f3dView* view = !name.IsNull() && targetPool->HasTarget(name) ? TargetView(name, 0) : nullptr;
    return view ? view->Texture() : nullptr;
}
