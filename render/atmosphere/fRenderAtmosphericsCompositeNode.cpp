// The view's sky composite: the environment node's image, or the view's cube, over the whole view.
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"

#include <algorithm>

fRenderAtmosphericsCompositeNode::fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, bool discs)
    : fRenderBuiltInNode(pipeline, nullptr, 0, 0, 1), m_discs(discs)
{
}

fRenderAtmosphericsCompositeNode::~fRenderAtmosphericsCompositeNode() = default;

void fRenderAtmosphericsCompositeNode::SetView(uint32_t w, uint32_t h, const frCamera* camera, fRenderNode* atmospherics,
                                               fRenderNode* environment, const fTextureParameterBinder* cube, fTargetBinder* colour)
{
    width = w;
    height = h;
    m_camera = camera;
    m_root = dynamic_cast<fRenderAtmosphericsNode*>(atmospherics);
    m_environment = dynamic_cast<fRenderAtmosphericsEnvironmentNode*>(environment);
    m_cube = cube;
    outputTarget = colour;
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
    f.skySide = m_environment ? std::max(m_environment->SkySide(), 1u) : 1u;
    f.viewWidth = width;
    f.viewHeight = height;
    f.cloudQuality = m_root ? m_root->CloudQuality() : 0;
    f.tableLight = m_root && m_root->Table() ? m_root->Table()->NextLayer() : 0;
    f.discs = m_discs;
    f.environmentMissing = m_environment && m_environment->EnvironmentMissing();
    fRenderTexture* grain = FindTexture("Atmospherics_Grain");
    f.grainTexture = grain && grain->Texture();
    return f;
}

uint64_t fRenderAtmosphericsCompositeNode::LayersBuilt(uint32_t layer) const
{
    const fRenderAtmosphericsLutNode* table = m_root ? m_root->Table() : nullptr;
    return table && layer < fRenderAtmosphericsLutNode::kLayers ? table->layersBuilt[layer].load(std::memory_order_relaxed) : 0u;
}

void fRenderAtmosphericsCompositeNode::Execute(fRenderContext* context)
{
    // Without the root, the view's colour or the effect the view keeps its cleared colour.
    if (!m_root || !outputTarget || !context)
        return;
    f3dContext* dc = context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    if (!dc)
        return;
    if (!m_passTried)
    {
        // Loaded on the render thread, which owns the pool's loads, at the first frame.
        m_passTried = true;
        fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr;
        if (f3dxEffect* effect = m_root->Effect(utilities ? utilities->GetEffectPool() : nullptr, AtmosphericsEffect::kComposite))
            m_composite = std::make_unique<fRenderAtmosphericsCompositeConstants>(effect);
    }
    if (!m_composite)
        return;

    fRenderAtmosphericsCompositeConstants::Frame frame;
    frame.camera = const_cast<frCamera*>(m_camera);
    frame.atmospheric = m_environment ? m_environment->AtmosphericTexture() : nullptr;
    frame.cube = m_cube && m_cube->texture ? m_cube->texture->Texture() : nullptr;
    const fRenderAtmosphericsLutNode* table = m_root->Table();
    // The sky image reads the world's table; the cube stands in for both.
    if (frame.atmospheric && !(table && table->Drawing()))
        frame.atmospheric = nullptr;
    if (!frame.atmospheric && !frame.cube)
        return;
    fRenderTexture* grain = FindTexture("Atmospherics_Grain");
    frame.grain = grain ? grain->Texture() : nullptr;
    frame.blank = m_root->Blank(device, false);
    if (frame.atmospheric)
    {
        frame.table = table->Table();
        frame.tableData[0] = table->AddressingPair()[0];
        frame.tableData[1] = table->AddressingPair()[1];
    }
    frame.width = width;
    frame.height = height;
    frame.cloudQuality = m_root->CloudQuality();
    frame.discs = m_discs;
    m_composite->Write(m_root->Parameters(), m_root->Lights(), frame);
    f3dxEffect* effect = m_composite->Effect();
    // The view's colour, as its render view bound it, stays bound for the scene's passes; its depth
    // (the pre-pass's: the cleared 1 where no surface was drawn) is tested at the far plane, never
    // written. Without a pre-pass the cleared depth passes everywhere, and without a depth target
    // the test is off: the sky then covers the whole view as before.
    if (!m_farOnly && device)
    {
        f3dDepthStencilDesc farOnly = kf3dDefaultDepthStencilDesc;
        farOnly.depthEnable = 1;
        farOnly.depthWrite = 0;
        farOnly.depthFunc = 2;  // equal: only where the stored depth is still the cleared far plane
        farOnly.stencilEnable = 0;
        m_farOnly = f3dRef<f3dDepthStencilState>::Adopt(device->GetDepthStencilState(farOnly));
    }
    outputTarget->Apply(context);
    effect->Definition()->Pool()->SetTechnique(0);
    const bool drawn = effect->Apply();
    if (drawn)
        if (fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr)
        {
            f3dContext* current = f3dContext::GetCurrent();
            f3dDepthStencilState* applied = current ? current->DepthStencilState() : nullptr;
            if (current && m_farOnly)
                current->SetDepthStencilState(m_farOnly.Get());
            utilities->DrawFullScreen(m_farOnly.Get() != nullptr);
            if (current && m_farOnly)
                current->SetDepthStencilState(applied);
        }
    if (!drawn)
        return;
    if (!frame.atmospheric)
        cubeFrames.fetch_add(1, std::memory_order_relaxed);
    ++framesRun;
}
