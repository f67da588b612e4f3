// The world's transmittance table: its targets, the table technique's draw and the blur.
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <vector>

namespace
{
// Each frame one light's transmittance is rendered into a staging layer, then a compute blur
// writes it into the same layer of the table that views sample. The first Execute with a device
// makes the pass, fetches the blur from the root node and creates the textures, and until all
// three exist nothing is drawn. The layer index turns only after a finished blur, so a frame that
// stops early leaves the same light due next time. The addressing pair is refreshed separately in
// OnBeginRender.
constexpr uint8_t kAtmosphericsLutFormat = 59;  // R8G8B8A8un_In8
constexpr uint16_t kAtmosphericsLutFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource;
} // namespace

// Keeps a pointer to the root's parameters, not a copy, so later changes to them reach the pass
// and OnBeginRender. The root must therefore outlive this node.
fRenderAtmosphericsLutNode::fRenderAtmosphericsLutNode(fRenderAtmosphericsNode* root) : m_root(root)
{
    m_sources.parameters = root ? &root->Parameters() : nullptr;
}

fRenderAtmosphericsLutNode::~fRenderAtmosphericsLutNode() { ReleaseTargets(); }

// Runs from the destructor and after a partly failed CreateTargets, so each pointer is tested
// before its release and cleared afterwards; a second call then finds nothing to release twice.
void fRenderAtmosphericsLutNode::ReleaseTargets()
{
    for (uint32_t i = 0; i < kLayers; ++i)
    {
        if (m_tableUavs[i])
            m_tableUavs[i]->Release();
        for (f3dView** v : {&m_tableLayers[i], &m_stagingLayers[i]})
            if (*v)
            {
                (*v)->Release();
                *v = nullptr;
            }
        m_tableUavs[i] = nullptr;
    }
    m_table.Release();
    m_staging.Release();
}

// An existing table makes this return true at once and ignores the given texels, which is how a
// table filled before the first frame survives Execute's own call.
bool fRenderAtmosphericsLutNode::CreateTargets(f3dDevice* device, const uint8_t* const layers[kLayers])
{
    if (Table())
        return true;
    if (!device)
        return false;
    constexpr uint32_t W = kAtmosphericsTableWidth, H = kAtmosphericsTableHeight;
    // Without given texels both layers start clear: a layer not yet built reads as no light.
    const std::vector<uint8_t> zeros(size_t(W) * H * 4, 0);
    const uint8_t* texels[kLayers] = {zeros.data(), zeros.data()};
    for (uint32_t i = 0; layers && i < kLayers; ++i)
        if (layers[i])
            texels[i] = layers[i];
    // One entry per array layer: at 128 x 4 texels of four bytes, the row pitch is 512 bytes and
    // the layer is 2048.
    const f3dTextureInitData init[kLayers] = {{texels[0], W * 4, W * H * 4}, {texels[1], W * 4, W * H * 4}};
    auto make = [&](fRenderTexture& texture, uint16_t flags, f3dView** views) {
        if (!texture.Create(device, kAtmosphericsLutFormat, W, H, flags, kLayers))
            return false;
        if (f3dTextureResource* resource = device->CreateD3DTexture(texture.Texture(), init))
            texture.Texture()->SetResource(resource);
        else
            return false;
        // The view is stored before Realise is tested, so a view that fails there is still found
        // and released by ReleaseTargets.
        for (uint32_t i = 0; i < kLayers; ++i)
            if (!(views[i] = texture.Texture()->GetRenderTargetView(uint16_t(i), 0)) || !views[i]->Realise())
                return false;
        return true;
    };
    // Only the published table needs unordered access, as the blur's output; the staging array is
    // just rendered into and sampled.
    bool made = make(m_table, kAtmosphericsLutFlags | kf3dTexture_UnorderedAccess, m_tableLayers) &&
                make(m_staging, kAtmosphericsLutFlags, m_stagingLayers);
    for (uint32_t i = 0; made && i < kLayers; ++i)
        made = (m_tableUavs[i] = f3dView::CreateUnorderedAccessView(device, m_tableLayers[i], kAtmosphericsLutFormat)) != nullptr;
    if (!made)
        ReleaseTargets();
    return made;
}

// With no root there are no parameters, and the pair stays at its initial zeros.
void fRenderAtmosphericsLutNode::OnBeginRender()
{
    if (!m_sources.parameters)
        return;
    float pair[2];
    AtmosphericsTableData(*m_sources.parameters, pair);
    // Written only on a change: views read the value while they record.
    if (pair[0] != m_data.value.x || pair[1] != m_data.value.y)
        m_data.value = {pair[0], pair[1], 0.0f, 0.0f};
}

// Compares addresses, not directions or colours, so the light must be the very object the list
// hands out. A null light gives -1 even if the list returns null for some index.
int32_t fRenderAtmosphericsLutNode::FindLightIndex(const fRenderAtmosphericsLight* light) const
{
    const fRenderAtmosphericsLightList* lights = m_root ? m_root->Lights() : nullptr;
    const uint32_t count = lights ? lights->GetLightCount() : 0;
    for (uint32_t i = 0; light && i < count; ++i)
        if (lights->GetLight(i) == light)
            return int32_t(i);
    return -1;
}

// The binders are members, so the pointers handed out last only as long as this node.
uint32_t fRenderAtmosphericsLutNode::ViewBinders(fShaderParameterBinder* out[SceneViewGlobals::kViewBinders])
{
    out[0] = &m_texture;
    out[1] = &m_data;
    return 2;
}

void fRenderAtmosphericsLutNode::Execute(fRenderContext* context)
{
    fRenderPipeline* pipeline = context ? context->Pipeline() : nullptr;
    f3dDevice* device = pipeline ? pipeline->Device() : nullptr;
    if (!m_made && device && m_root)
    {
        // Set before the loads, so a failed effect or shader is not tried again every frame.
        // Frames without a device do not use up the attempt.
        m_made = true;
        fRenderUtilities* utilities = pipeline->Utilities();
        if (f3dxEffect* effect = utilities ? m_root->Effect(utilities->GetEffectPool()) : nullptr)
        {
            m_pass = std::make_unique<fRenderAtmosphericsEffectNode>(&m_sources, m_root->Lights(), nullptr, effect,
                                                                     fRenderAtmosphericsEffectNode::kTable, false);
            m_pass->tableWidth = kAtmosphericsTableWidth;
            m_pass->tableHeight = kAtmosphericsTableHeight;
        }
        m_blur = m_root->Shader(device, AtmosphericsShader::kTableBlur);
        if (m_pass && m_blur)
            CreateTargets(device);
    }
    f3dContext* dc = context && context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    if (!Drawing() || !dc)
        return;

    // The current light's transmittance into its staging layer.
    m_pass->lightIndex = m_layer;
    // The target is unbound again after the draw because Direct3D 11 will not let a texture be
    // read as a shader resource while it is bound for output.
    dc->SetRenderTarget(0, m_stagingLayers[m_layer]);
    m_pass->Execute(context);
    dc->SetRenderTarget(0, nullptr);

    // Blurred along the angle into the same layer of the table.
    f3dComputeState* state = device->CreateComputeState(dc);
    if (!state)
        return;
    if (state->Platform())
        state->Platform()->CSSetShader(m_blur);
    state->SetShaderResource(0, m_stagingLayers[m_layer]);
    state->unorderedAccess.Set(0, m_tableUavs[m_layer]->Platform());
    state->Flush();
    // Rounded up to groups of 16 x 4 texels: (128 + 15) / 16 = 8 across and (4 + 3) / 4 = 1 down.
    state->Dispatch((kAtmosphericsTableWidth + 15) / 16, (kAtmosphericsTableHeight + 3) / 4, 1);
    // Both slots are cleared and flushed so the table layer is no longer bound for writing when
    // views sample it.
    state->shaderResources.Set(0, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->Flush();
    state->End();
    if (state->HasCommandList())
        state->Execute();
    state->Release();

    layersBuilt[m_layer].fetch_add(1, std::memory_order_relaxed);
    // Goes 0, 1, 0, so two completed frames refresh both lights.
    m_layer ^= 1u;
}
