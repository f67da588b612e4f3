// The light propagation volume node's resources and its frame of compute passes.
#include "render/post/LightPropagation/fRenderLightPropagationVolumeNode.h"

#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/LightPropagation/LightPropagationConstants.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <new>

namespace
{
// Null for a missing texture or one without a resource; the callers bind that null as an empty
// slot.
GpuShaderResourceView* LpvTextureView(f3dTexture* t) { return t && t->Resource() ? t->Resource()->view : nullptr; }
}  // namespace

fRenderLightPropagationVolumeNode::fRenderLightPropagationVolumeNode(fRenderPipeline* pipeline)
    : fRenderBuiltInNode(pipeline, nullptr, 0, 0, 0)
{
    for (uint32_t s = 0; s < kShaderCount; ++s)
    {
        // The shaders are fetched as a consecutive run starting at kLpvShadowMapCopy, so this
        // node's Shader enum and that run of PostShader must keep the same order.
        const PostShaderCode code = GetPostShaderCode(PostShader(uint32_t(PostShader::kLpvShadowMapCopy) + s));
        m_shaders[s] = CreateComputeShader(code.code, code.size);
    }
    m_globals = CreateConstantBuffer(sizeof(LpvGlobals));
    for (f3dBuffer*& b : m_shadowMapConstants)
        b = CreateConstantBuffer(sizeof(LpvShadowMapCascadeConstants));
    m_lightConstants = CreateConstantBuffer(sizeof(LpvLightConstants));
    for (f3dBuffer*& b : m_lightToVolume)
        b = CreateConstantBuffer(sizeof(LpvLightToVolumeConstants));
    // Borrowed from the pipeline's global state and not released by the destructor. InjectCascade
    // binds it when there is no lookup table.
    m_white = pipeline && pipeline->GlobalState() ? pipeline->GlobalState()->WhiteTexture() : nullptr;
}

fRenderLightPropagationVolumeNode::~fRenderLightPropagationVolumeNode()
{
    ReleaseVolumeResources();
    ReleaseShadowMapTargets();
    for (f3dBuffer*& b : m_shadowMapConstants)
        if (b)
            b->Release();
    for (f3dBuffer*& b : m_lightToVolume)
        if (b)
            b->Release();
    if (m_lightConstants)
        m_lightConstants->Release();
    if (m_globals)
        m_globals->Release();
    for (GpuShader*& shader : m_shaders)
        GpuSafeRelease(shader);
}

// Runs from the destructor and again at each SetVolume, so every pointer is cleared after its
// release.
void fRenderLightPropagationVolumeNode::ReleaseVolumeResources()
{
    // The binder holds a raw pointer to the volume, so it goes first and the volume last.
    m_binder.reset();
    if (m_listHeadsView)
        m_listHeadsView->Release();
    if (m_listHeads)
        m_listHeads->Release();
    m_listHeadsView = nullptr;
    m_listHeads = nullptr;
    m_injection.reset();
    m_single[0].reset();
    m_single[1].reset();
    for (f3dBuffer*& b : m_volumeConstants)
    {
        if (b)
            b->Release();
        b = nullptr;
    }
    m_volume.reset();
}

// Replaces the volume and all that is sized from it. Null settings leave the node without a
// volume, and then OnFrameSetup and Execute do nothing. Failed allocations are not reported here;
// Execute checks for the pieces before it runs.
void fRenderLightPropagationVolumeNode::SetVolume(const LightPropagationVolumeSettings* settings, fRenderViewContext* cameraSet,
                                                  const LightPropagationVolumeParameters* parameters, f3dTexture* defaultTexture)
{
    ReleaseVolumeResources();
    m_cameraSet = cameraSet;
    if (!settings)
        return;
    m_volume.reset(new (std::nothrow) fRenderLightPropagationVolume(device, *settings));
    if (!m_volume)
        return;
    const uint32_t r = m_volume->Resolution(), C = m_volume->CascadeCount();
    m_binder.reset(new (std::nothrow) fRenderLightPropagationVolumeBinder(parameters, m_volume.get(), cameraSet, defaultTexture));
    if (!device)
        return;
    // One 4-byte list head for each cell of a single cascade, 32768 of them at resolution 32. The
    // cascades take turns with this buffer.
    m_listHeads = device->CreateBuffer(0, r * r * r, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    m_listHeadsView = m_listHeads ? f3dBuffer::CreateUnorderedAccessView(device, m_listHeads, 0, int32_t(r * r * r)) : nullptr;
    // The injection volume keeps all cascades stacked in z, like the volume itself, while the two
    // working volumes hold one cascade each.
    m_injection.reset(new (std::nothrow) LightPropagationVolumeTextures(device, r, r, r * C));
    for (auto& single : m_single)
        single.reset(new (std::nothrow) LightPropagationVolumeTextures(device, r, r, r));
    for (uint32_t k = 0; k < C; ++k)
        m_volumeConstants[k] = CreateConstantBuffer(sizeof(LpvVolumeCascadeConstants));
}

// Order matters: the first light in the list is the one that feeds the volume. A light added twice
// is stored twice.
void fRenderLightPropagationVolumeNode::AddSourceLight(fRenderDirectionalLight* light)
{
    if (light)
        m_sources.PushBack(light);
}

void fRenderLightPropagationVolumeNode::RemoveSourceLight(fRenderDirectionalLight* light) { m_sources.RemoveAll(light); }

void fRenderLightPropagationVolumeNode::OnFrameSetup()
{
    // The same camera supplies the eye position in Execute, so the cascade constants agree with
    // this placement.
    if (m_volume && m_cameraSet)
        m_volume->UpdateCascades(m_cameraSet->cameras[1]);
}

// Finds the first source light's shadow cascades for this view, using the view's bit index as the
// slot. Null when there is no light, no valid slot or no block in it, and Execute then skips the
// frame.
const fRenderShadowCascades* fRenderLightPropagationVolumeNode::SourceBlock() const
{
    const int32_t slot = m_cameraSet ? m_cameraSet->BitIndex() : -1;
    if (m_sources.IsEmpty() || slot < 0 || uint32_t(slot) >= fRenderDirectionalLight::kViewSlots)
        return nullptr;
    return m_sources[0]->shadows[slot];
}

// Leaves m_atlasSize and m_cascadeSize alone; PrepareShadowMapTargets sets them right after
// calling this.
void fRenderLightPropagationVolumeNode::ReleaseShadowMapTargets()
{
    for (ShadowMap* set : {m_atlas, m_scratch})
        for (uint32_t i = 0; i < kMapCount; ++i)
        {
            if (set[i].uav)
                set[i].uav->Release();
            if (set[i].texture)
                set[i].texture->Release();
            set[i] = ShadowMap{};
        }
    if (m_linksView)
        m_linksView->Release();
    if (m_links)
        m_links->Release();
    m_linksView = nullptr;
    m_links = nullptr;
}

// Sizes one shared set of targets for the largest need among all source lights and rebuilds it
// only when that size changes. An atlas edge of 4096 is exactly 2^24 texels and still fits the
// link format; anything larger drops both sizes to 0, which turns injection off but not
// propagation.
void fRenderLightPropagationVolumeNode::PrepareShadowMapTargets()
{
    uint32_t A = 0, B = 0;
    const int32_t slot = m_cameraSet ? m_cameraSet->BitIndex() : -1;
    for (fRenderDirectionalLight* light : m_sources)
    {
        const fRenderShadowCascades* block =
            slot >= 0 && uint32_t(slot) < fRenderDirectionalLight::kViewSlots ? light->shadows[slot] : nullptr;
        if (!block)
            continue;
        uint32_t a = 0, b = 0;
        // A resolution of 2048 with 2 atlas columns gives an atlas edge of 1024 and a cascade edge
        // of 512.
        LpvShadowMapSizes(block->quality, block->resolution, &a, &b);
        A = std::max(A, a);
        B = std::max(B, b);
    }
    // Link values keep the texel index in 24 bits.
    if (uint64_t(A) * A > (1u << 24))
        A = B = 0;
    if (A == m_atlasSize && B == m_cascadeSize)
        return;
    ReleaseShadowMapTargets();
    // The sizes are recorded even if a creation below fails, so a nonzero m_atlasSize alone does
    // not prove that the targets exist; Execute tests m_linksView as well.
    m_atlasSize = A;
    m_cascadeSize = B;
    if (A == 0 || B == 0 || !device)
        return;
    const uint16_t flags = kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource;
    // Each map gets an atlas texture that holds the cascades' tiles and a scratch texture of one
    // tile's size.
    for (uint32_t i = 0; i < kMapCount; ++i)
        for (auto [set, edge] : {std::pair<ShadowMap*, uint32_t>{m_atlas, A}, {m_scratch, B}})
        {
            f3dTexture* t = device->CreateTexture2D(kMapFormats[i], uint16_t(edge), uint16_t(edge), 1, flags, 0, 1, nullptr);
            if (t && !t->Resource())
                if (f3dTextureResource* resource = device->CreateD3DTexture(t, nullptr))
                    t->SetResource(resource);
            set[i].texture = t;
            set[i].uav = t ? f3dTexture::CreateUnorderedAccessView(device, t, 0, kMapFormats[i]) : nullptr;
        }
    // One 4-byte link for each atlas texel: an edge of 1024 takes 1048576 links, or 4 MiB.
    m_links = device->CreateBuffer(0, A * A, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    m_linksView = m_links ? f3dBuffer::CreateUnorderedAccessView(device, m_links, 0, int32_t(A * A)) : nullptr;
}

// Flush comes between the caller's bindings and the dispatch, so the dispatch sees what was just
// set. Group counts are raised to at least 1.
void fRenderLightPropagationVolumeNode::Dispatch(f3dComputeState* state, Shader shader, uint32_t x, uint32_t y, uint32_t z)
{
    SetComputeShader(state, m_shaders[shader]);
    state->Flush();
    state->Dispatch(std::max(x, 1u), std::max(y, 1u), std::max(z, 1u));
}

// Reduces the light's reflective maps into the atlas, one shadow cascade after another. The order
// matters, because each cascade after the first also reads what the earlier ones left in the
// atlas.
void fRenderLightPropagationVolumeNode::ShadowMapPasses(f3dComputeState* state, const fRenderShadowCascades& block, uint32_t n,
                                                        uint32_t B)
{
    const uint32_t groups = Groups(B, 4);
    for (uint32_t i = 0; i < n; ++i)
    {
        state->constantBuffers.Set(1, PostBufferOf(m_shadowMapConstants[i]));
        // The downsample writes the atlas, and a texture cannot be read and written through
        // separate views in one dispatch. What it needs from the atlas is therefore copied to the
        // scratch maps first. Cascade 0 has no predecessor and skips this.
        if (i > 0)
        {
            for (uint32_t m = 0; m < kMapCount; ++m)
            {
                state->shaderResources.Set(m, LpvTextureView(m_atlas[m].texture));
                state->unorderedAccess.Set(m, m_scratch[m].uav ? m_scratch[m].uav->Platform() : nullptr);
            }
            Dispatch(state, kShadowMapCopy, groups, groups, 1);
        }
        for (uint32_t m = 0; m < kMapCount; ++m)
        {
            // The reflective maps sit at indices 1 to 3 of shadowMaps; Execute has checked that
            // they are there.
            fRenderTexture* map = block.shadowMaps[1 + m];
            state->shaderResources.Set(m, LpvTextureView(map ? map->Texture() : nullptr));
            state->shaderResources.Set(3 + m, i > 0 ? LpvTextureView(m_scratch[m].texture) : nullptr);
            state->unorderedAccess.Set(m, m_atlas[m].uav ? m_atlas[m].uav->Platform() : nullptr);
        }
        Dispatch(state, i == 0 ? kShadowMapDownsample : kShadowMapDownsampleWithPrevious, groups, groups, 1);
    }
    // Slots 0 to 2 held the sources and 3 to 5 the scratch maps. The atlas also has to leave the
    // write slots, as InjectCascade reads it next.
    for (uint32_t m = 0; m < 6; ++m)
        state->shaderResources.Set(m, nullptr);
    for (uint32_t m = 0; m < kMapCount; ++m)
        state->unorderedAccess.Set(m, nullptr);
}

// Adds the light's surfels to one volume cascade in three dispatches: list the surfels by cell,
// resolve the lists with the old injection value into a working volume, then copy the result back
// into the cascade's slice. ShadowMapPasses must have filled the atlas before.
void fRenderLightPropagationVolumeNode::InjectCascade(f3dComputeState* state, uint32_t k, const fRenderShadowCascades& block,
                                                      uint32_t n, uint32_t B, const float direction[3])
{
    LpvLightToVolumeConstants constants;
    // No shadow cascade suits this volume cascade, so its slice of the injection volume keeps its
    // last value and propagation goes on using that.
    if (!BuildLpvLightToVolume(block, n, B, *m_volume, k, direction, &constants))
        return;
    WriteConstants(m_lightToVolume[k], &constants, sizeof constants);
    const uint32_t r = m_volume->Resolution();
    // Slot 1 held the shadow-map constants during ShadowMapPasses and now takes the volume
    // cascade's. Slots 0 and 2 keep the globals and light block that Execute bound.
    state->constantBuffers.Set(1, PostBufferOf(m_volumeConstants[k]));
    state->constantBuffers.Set(3, PostBufferOf(m_lightToVolume[k]));
    // The start cascade's surfels, listed in the cells they fall in.
    state->shaderResources.Set(0, LpvTextureView(m_atlas[kDepth].texture));
    state->shaderResources.Set(1, LpvTextureView(m_atlas[kNormal].texture));
    state->unorderedAccess.Set(0, m_listHeadsView->Platform());
    state->unorderedAccess.Set(1, m_linksView->Platform());
    Dispatch(state, kBuildLists, Groups(B, 4), Groups(B, 4), 1);
    // The links are read through a shader view in the next dispatch, so they must leave the write
    // slot first.
    state->unorderedAccess.Set(1, nullptr);
    // Injected over the injection volume's last value into the free working volume.
    LightPropagationVolumeTextures& out = *m_single[m_free];
    f3dView* table = nullptr;
    // A missing table node, or one of another type, gives null here and the white texture is bound
    // instead.
    if (auto* lut = dynamic_cast<fRenderAtmosphericsLutNode*>(m_table))
        table = lut->LayerView(0);
    for (uint32_t t = 0; t < 3; ++t)
    {
        // The injection volume is read here and so cannot be the output too; that is why the
        // result goes through a working volume.
        state->shaderResources.Set(t, m_injection->View(t));
        state->unorderedAccess.Set(t, out.ColourView(t));
    }
    state->shaderResources.Set(3, PostBufferView(m_links));
    state->shaderResources.Set(4, LpvTextureView(m_atlas[kNormal].texture));
    state->shaderResources.Set(5, LpvTextureView(m_atlas[kAlbedo].texture));
    if (table)
        state->SetShaderResource(6, table);
    else
        state->shaderResources.Set(6, LpvTextureView(m_white));
    // The heads move to slot 3 because the output takes slots 0 to 2. Execute clears them once a
    // frame, so whatever this pass leaves in them is what the next cascade's list building starts
    // from.
    state->unorderedAccess.Set(3, m_listHeadsView->Platform());
    Dispatch(state, kInjectResolve, Groups(r, 4), Groups(r, 4), r);
    state->unorderedAccess.Set(3, nullptr);
    // Hands the other working volume to the next user. The reference out still names the one just
    // written, so the copy below is unaffected.
    m_free ^= 1u;
    // Copied into the cascade's slice of the injection volume.
    for (uint32_t t = 0; t < 3; ++t)
    {
        state->shaderResources.Set(t, out.View(t));
        state->unorderedAccess.Set(t, m_injection->ColourView(t));
    }
    // Slot 3 holds the links, which the next cascade's list building binds for writing again.
    for (uint32_t t = 3; t < 7; ++t)
        state->shaderResources.Set(t, nullptr);
    Dispatch(state, kCopyToCascade, Groups(r, 4), Groups(r, 4), r);
    for (uint32_t t = 0; t < 3; ++t)
    {
        state->shaderResources.Set(t, nullptr);
        state->unorderedAccess.Set(t, nullptr);
    }
}

// Advances one cascade by a step: blend the reprojected persistent volume with the injection into
// a working volume, smooth that towards the neighbouring cascades, then propagate it back into the
// persistent volume. Going through the working volume keeps each dispatch from reading the volume
// it writes.
void fRenderLightPropagationVolumeNode::PropagateCascade(f3dComputeState* state, uint32_t k)
{
    const uint32_t r = m_volume->Resolution(), C = m_volume->CascadeCount();
    LightPropagationVolumeTextures& persistent = m_volume->Textures();
    LightPropagationVolumeTextures& work = *m_single[m_free];
    state->constantBuffers.Set(1, PostBufferOf(m_volumeConstants[k]));
    for (uint32_t t = 0; t < 3; ++t)
    {
        state->shaderResources.Set(t, persistent.View(t));
        state->shaderResources.Set(3 + t, m_injection->View(t));
        state->unorderedAccess.Set(t, work.ColourView(t));
    }
    // One iteration: the first blend reprojects the persistent volume.
    Dispatch(state, kBlendReprojected, Groups(r, 4), Groups(r, 4), r);
    // With three cascades, cascade 0 has only a coarser neighbour, 1 has both and 2 only a finer
    // one. A single cascade skips the smoothing.
    const bool finer = k > 0, coarser = k + 1 < C;
    if (finer || coarser)
    {
        // Smoothing works on the volume the blend just filled, now through its 32-bit views, while
        // the persistent and injection volumes stay bound for reading.
        for (uint32_t t = 0; t < 3; ++t)
            state->unorderedAccess.Set(t, work.PackedView(t));
        Dispatch(state, finer && coarser ? kSmoothBoth : finer ? kSmoothFiner : kSmoothCoarser, Groups(r, 4), Groups(r, 4), r);
    }
    m_free ^= 1u;
    for (uint32_t t = 0; t < 3; ++t)
    {
        // The roles swap: the working volume becomes the source and the persistent one the target.
        // Slots 3 to 5 still hold the injection volume.
        state->shaderResources.Set(t, work.View(t));
        state->unorderedAccess.Set(t, persistent.ColourView(t));
    }
    Dispatch(state, kPropagate, Groups(r, 4), Groups(r, 4), r);
    // The persistent volume must be free of write bindings before the next cascade, or a lit
    // material, reads it.
    for (uint32_t t = 0; t < 3; ++t)
    {
        state->shaderResources.Set(t, nullptr);
        state->shaderResources.Set(3 + t, nullptr);
        state->unorderedAccess.Set(t, nullptr);
    }
    // A plain count that orders no other memory, so relaxed is enough.
    propagations.fetch_add(1, std::memory_order_relaxed);
}

// Runs the frame in a fixed order: clear the list heads, write the constants, inject the first
// source light into each cascade, then propagate. It needs OnFrameSetup to have placed the
// cascades. If any volume, view or shader is missing it returns before recording a dispatch, while
// missing reflective maps skip only the injection.
void fRenderLightPropagationVolumeNode::Execute(fRenderContext* context)
{
    const fRenderShadowCascades* block = SourceBlock();
    if (!m_volume || !block || !m_volume->Textures().Valid() || !m_injection || !m_injection->Valid() || !m_single[0] ||
        !m_single[0]->Valid() || !m_single[1] || !m_single[1]->Valid() || !m_listHeadsView || !m_cameraSet)
        return;
    for (GpuShader* shader : m_shaders)
        if (!shader)
            return;
    PrepareShadowMapTargets();
    const bool mapped = block->hasReflectiveMaps && m_atlasSize && m_linksView && block->shadowMaps[1] && block->shadowMaps[2] &&
                        block->shadowMaps[3];
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    const uint32_t r = m_volume->Resolution(), C = m_volume->CascadeCount();
    state->unorderedAccess.Set(0, m_listHeadsView->Platform());
    // Gives 128 groups at resolution 32 and 1024 at 64; both divide exactly by 256, so no head is
    // left over.
    Dispatch(state, kClearListHeads, r * r * r / 256, 1, 1);
    state->unorderedAccess.Set(0, nullptr);
    const LpvGlobals globals = BuildLpvGlobals(r);
    WriteConstants(m_globals, &globals, sizeof globals);
    state->constantBuffers.Set(0, PostBufferOf(m_globals));
    const fVector4& eye = m_cameraSet->cameras[1].Transform.row[3];
    const float camera[3] = {eye.f[0], eye.f[1], eye.f[2]};
    // Written whether or not there are reflective maps, as propagation needs these blocks too.
    for (uint32_t k = 0; k < C; ++k)
    {
        const LpvVolumeCascadeConstants v = BuildLpvVolumeCascade(*m_volume, k, camera);
        WriteConstants(m_volumeConstants[k], &v, sizeof v);
    }
    if (mapped)
    {
        // The first feeding light, its first four shadow cascades.
        const fRenderDirectionalLight& light = *m_sources[0];
        const uint32_t e = LpvAtlasColumns(block->quality);
        // The light block and the light-to-volume block each have room for four shadow cascades.
        const uint32_t n = std::min(fShadowCascadeCount(block->quality), 4u);
        // This light's own tile edge, which can be smaller than m_cascadeSize when another source
        // light needs larger targets.
        const uint32_t B = block->resolution / 4;
        for (uint32_t i = 0; i < n; ++i)
        {
            const LpvShadowMapCascadeConstants c = BuildLpvShadowMapCascade(*block, i, B, e);
            WriteConstants(m_shadowMapConstants[i], &c, sizeof c);
        }
        LpvLightConstants l = {};
        // Testing e keeps a quality without atlas columns from dividing by zero. With e = 2 and B
        // = 512, cascade 3 starts at (512, 512).
        for (uint32_t i = 0; i < n && e; ++i)
        {
            l.rsmCascadeOffsets[i][0] = B * (i % e);
            l.rsmCascadeOffsets[i][1] = B * (i / e);
        }
        // Divides out the intensity that Globals multiplies into intensityScale: at intensity 2
        // the scale here is 2.5, and the factor of 2 returns when the materials apply
        // intensityScale.
        const float scale = LpvTuning::kIrradianceFactor / m_volume->Settings().intensity;
        for (uint32_t a = 0; a < 3; ++a)
        {
            l.lightIrradiance[a] = light.colour[a] * scale;
            l.lightDirection[a] = light.direction[a];
        }
        l.lightDirection[3] = 1.0f;
        // The links buffer is as wide as the shared atlas, so its row stride comes from
        // m_atlasSize and not from this light's own atlas edge.
        l.cascadeToListLinkV = m_atlasSize;
        WriteConstants(m_lightConstants, &l, sizeof l);
        state->constantBuffers.Set(2, PostBufferOf(m_lightConstants));
        // Must finish before the loop below, since each volume cascade may draw on several shadow
        // cascades' tiles.
        ShadowMapPasses(state, *block, n, B);
        for (uint32_t k = 0; k < C; ++k)
            InjectCascade(state, k, *block, n, B, light.direction);
        injections.fetch_add(1, std::memory_order_relaxed);
    }
    // Coarsest first: when a cascade reads the persistent volume, the coarser slices already hold
    // this frame's light and the finer ones still hold last frame's. The test before the decrement
    // lets the unsigned index stop after 0.
    for (uint32_t k = C; k-- > 0;)
        PropagateCascade(state, k);
    // Sends the final unbinding, which no later dispatch would flush.
    state->Flush();
    EndCompute(state);
    // Counts frames that propagated, including those without injection.
    ++framesRun;
}
