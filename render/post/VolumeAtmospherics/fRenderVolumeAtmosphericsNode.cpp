// The froxel volume's parameters, its target, its constant block and its pass.
#include "render/post/VolumeAtmospherics/fRenderVolumeAtmosphericsNode.h"

#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/views/frCamera.h"

#include <cstring>
#include <new>

namespace
{
constexpr const char* kVolumeAtmosphericsOutputName = "VolumeAtmospherics_Output";

// "gVolumeAtmosphericsTexture": the filled volume, else clear air. A lit material's pair fails to
// bind without a texture, so clearing leaves the texture bound (the cleared screen record turns
// its use off): a write rebuilds the pairs of every effect in the pool, which a clear each frame
// would do twice a frame.
class VolumeTextureBinder final : public fParameterBinderBase
{
public:
    // Owns neither pointer. It keeps the address of the node's wrapper, not the texture inside, so
    // a later Wrap or Release on the node is seen without touching the binder.
    VolumeTextureBinder(const fRenderTexture* volume, f3dTexture* clearAir)
        : fParameterBinderBase("gVolumeAtmosphericsTexture"), m_volume(volume), m_clearAir(clearAir)
    {
    }
    void Apply(fRenderContext* context) override
    {
        // The choice is made at each Apply, so materials move between the filled volume and clear
        // air the next time the binder is applied.
        if (Resolve(context))
            WriteResource(context, m_volume->Texture() ? m_volume->Texture() : m_clearAir);
    }
    void Clear(fRenderContext*) override {}
    void Prepare() override {}

private:
    const fRenderTexture* m_volume;
    f3dTexture* m_clearAir;
};
}  // namespace

fRenderVolumeAtmosphericsNode::fRenderVolumeAtmosphericsNode(fRenderPipeline* pipeline)
    : fRenderBuiltInNode(pipeline, nullptr, kParameterCount, 1, 3)
{
    // Has to run before the binders below are made, since they take their starting values from the
    // registered parameters.
    fRenderVolumeAtmosphericsNode::RegisterParameters();
    // Ordered by slice count; Execute picks the index from m_slices and relies on this order.
    const PostShader shaders[3] = {PostShader::kVolumeAtmospherics16, PostShader::kVolumeAtmospherics32,
                                   PostShader::kVolumeAtmospherics64};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PostShaderCode code = GetPostShaderCode(shaders[i]);
        m_shaders[i] = CreateComputeShader(code.code, code.size);
    }
    m_constants = CreateConstantBuffer(sizeof(VolumeAtmosphericsData));
    // Indexed by the Parameter enum: a name out of order would publish another parameter's value.
    const char* const published[kParameterCount] = {"gVolumeAtmosphericsMaxDistance", "gVolumeAtmosphericsDistanceOffset",
                                                    "gVolumeAtmosphericsDistanceScale"};
    // A failed allocation leaves a null binder, which OnParameterChanged, ViewBinders and
    // PublishedValue each check for.
    for (uint32_t p = 0; p < kParameterCount; ++p)
        m_published[p].reset(new (std::nothrow) fFloatParameterBinder(published[p], FloatAt(p)));
    // Starts at all zeros, which tells materials that no volume has been filled yet.
    m_screen.reset(new (std::nothrow) fFloat4ParameterBinder("gVolumeAtmosphericsScreen", fBinderFloat4{}));
    m_clearAir = MakeClearAirVolume(Device());
    m_volumeBinder.reset(new (std::nothrow) VolumeTextureBinder(&m_volume, m_clearAir));
}

fRenderVolumeAtmosphericsNode::~fRenderVolumeAtmosphericsNode()
{
    // Runs first, so the wrapper lets go of the pool's texture and the target is removed before
    // the node's own resources are released.
    fRenderVolumeAtmosphericsNode::ReleaseTargets();
    for (GpuShader*& shader : m_shaders)
        GpuSafeRelease(shader);
    if (m_constants)
        m_constants->Release();
    if (m_clearAir)
        m_clearAir->Release();
}

void fRenderVolumeAtmosphericsNode::RegisterParameters()
{
    RegisterParameter(kMaxDistance, new fRenderParameterFloat("View.VolumeAtmospherics.MaxDistance", 15000.0f, 0.0f, 50000.0f, true));
    RegisterParameter(kDistanceOffset, new fRenderParameterFloat("View.VolumeAtmospherics.DistanceOffset", 0.0f, 0.0f, 50000.0f, true));
    RegisterParameter(kDistanceScale, new fRenderParameterFloat("View.VolumeAtmospherics.DistanceScale", 1.0f, 0.0f, 5.0f, true));
}

// The binders hold copies of the values, so a changed parameter reaches the materials only through
// this step. The slot is found by comparing names.
void fRenderVolumeAtmosphericsNode::OnParameterChanged(fRenderParameter& parameter)
{
    for (uint32_t p = 0; p < kParameterCount; ++p)
        if (parameter.GetName() == GetSlot(p) && m_published[p])
            m_published[p]->value = FloatAt(p);
}

// Writes at most five entries and returns how many. Null binders are skipped and the rest close
// up, so positions are fixed only when all of them exist.
uint32_t fRenderVolumeAtmosphericsNode::ViewBinders(fShaderParameterBinder* out[kViewBinders]) const
{
    uint32_t n = 0;
    for (const auto& binder : m_published)
        if (binder)
            out[n++] = binder.get();
    if (m_screen)
        out[n++] = m_screen.get();
    if (m_volumeBinder)
        out[n++] = m_volumeBinder.get();
    return n;
}

// Qualities 1, 2 and 3 give 16, 32 and 64. The range test comes before the cast, so the shift is 0
// to 2 and a negative quality gives 0.
uint32_t fRenderVolumeAtmosphericsNode::SliceCount(int32_t quality)
{
    return quality >= 1 && quality <= 3 ? 16u << uint32_t(quality - 1) : 0u;
}

void fRenderVolumeAtmosphericsNode::SetView(uint32_t width, uint32_t height, int32_t quality, fRenderTargetPool* pool,
                                            const frCamera* camera, const SceneLightQuery*, fRenderNode* atmospherics,
                                            fRenderNode* clouds)
{
    // Comes before the new pool is set, so that the old target is removed from the pool that
    // declared it. A new view size alone releases nothing, as the volume is 16 x 16 tiles at any
    // resolution.
    if (pool != targetPool || SliceCount(quality) != m_slices)
        ReleaseTargets();
    SetTargetPool(pool);
    m_camera = camera;
    m_atmospherics = atmospherics;
    // Null when no node is passed or it is of another type; Execute then leaves the volume alone.
    m_clouds = dynamic_cast<fRenderCloudsNode*>(clouds);
    m_quality = quality;
    m_viewSize[0] = width;
    m_viewSize[1] = height;
    m_slices = SliceCount(quality);
    // Quality 0 declares no volume: the node stays disabled and never runs.
    if (!pool || m_slices == 0 || !targetNames[0].IsNull())
        return;
    // Written by the pass, sampled by every lit material of the view.
    targetNames[0] = pool->DeclareVolumeTarget(kVolumeAtmosphericsOutputName, kTiles, kTiles, m_slices, kFormat,
                                               kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource);
    // Marked persistent because Execute may skip a frame, and materials then go on sampling what
    // the volume last received.
    if (!targetNames[0].IsNull() && pool->HasTarget(targetNames[0]))
        pool->LockTarget(targetNames[0]).persistent = 1;
}

void fRenderVolumeAtmosphericsNode::ReleaseTargets()
{
    // Materials stop reading the volume with it.
    m_volume.Release();
    if (m_screen)
        m_screen->value = fBinderFloat4{};
    RemoveTarget(targetNames[0]);
}

VolumeAtmosphericsData fRenderVolumeAtmosphericsNode::BuildConstants() const
{
    VolumeAtmosphericsData k = {};
    k.screenSize[0] = float(m_viewSize[0]);
    k.screenSize[1] = float(m_viewSize[1]);
    k.dataSizeRcp[0] = k.dataSizeRcp[1] = 1.0f / float(kTiles);
    // Without slices the reciprocal is 0 instead of a division by zero.
    k.dataSizeRcp[2] = m_slices ? 1.0f / float(m_slices) : 0.0f;
    k.maxDistance = FloatAt(kMaxDistance);
    fMatrix44 viewProj = fMatrix44::Identity();
    // The camera is const here, so a stale view-projection is brought up to date on a copy. Using
    // the stored matrix would shade the volume for an outdated view. With no camera the matrix
    // stays identity.
    if (m_camera && (m_camera->DirtyFlags & frCamera::DirtyViewProjection))
    {
        frCamera current(*m_camera);
        current.UpdateViewProjection();
        viewProj = current.ViewProjection;
    }
    else if (m_camera)
        viewProj = m_camera->ViewProjection;
    fMatrix44 inverse;
    fMatrix44::Inverse(inverse, viewProj);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
        {
            k.viewProj[4 * r + c] = viewProj.row[r].f[c];
            // Indices are swapped for the inverse only: entry 1 holds row 1, column 0 of the
            // inverse, while entry 1 of viewProj holds row 0, column 1.
            k.viewProjInv[4 * r + c] = inverse.row[c].f[r];
        }
    return k;
}

void fRenderVolumeAtmosphericsNode::Execute(fRenderContext* context)
{
    // The scattering constants come from the clouds node; until it has written them the volume
    // keeps what it holds.
    if (!m_clouds || !m_clouds->SharedConstantsReady() || !m_clouds->SharedBuffer() || m_slices == 0 || !targetPool)
        return;
    // m_slices comes from SliceCount and 0 was turned away above, so the last case means 64.
    GpuShader* shader = m_shaders[m_slices == 16 ? 0 : m_slices == 32 ? 1 : 2];
    // The world's transmittance table, a layer per light.
    const auto* root = dynamic_cast<const fRenderAtmosphericsNode*>(m_atmospherics);
    f3dView* table0 = root ? root->TableLayer(0) : nullptr;
    f3dView* table1 = root ? root->TableLayer(1) : nullptr;
    // Both layers are required, as the pass binds the two together. HasTarget is asked before
    // GetHandle looks the name up.
    if (!shader || !table0 || !table1 || !targetPool->HasTarget(targetNames[0]) || !targetPool->GetHandle(targetNames[0]).IsBound())
        return;
    f3dUnorderedAccessView* out = targetPool->GetSurfaceUnorderedAccessView(targetPool->GetHandle(targetNames[0]).slot);
    if (!out)
        return;
    const VolumeAtmosphericsData k = BuildConstants();
    WriteConstants(m_constants, &k, sizeof k);
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    SetComputeShader(state, shader);
    state->constantBuffers.Set(0, PostBufferOf(m_clouds->SharedBuffer()));
    state->constantBuffers.Set(1, PostBufferOf(m_constants));
    state->SetShaderResource(0, table0);
    state->SetShaderResource(1, table1);
    state->unorderedAccess.Set(0, out->Platform());
    state->Flush();
    // Four by four groups, one deep: the depth enters through the choice of shader, not the group
    // count.
    state->Dispatch(kTiles / 4, kTiles / 4, 1);
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    // Flushed after the unbinding so that the volume is no longer bound for writing when materials
    // sample it.
    state->Flush();
    EndCompute(state);
    // Wraps again only when the pool's texture has changed, for instance after a change of
    // quality.
    if (m_volume.Texture() != targetPool->GetHandle(targetNames[0]).GetTexture())
        m_volume.Wrap(targetPool->GetHandle(targetNames[0]).GetTexture());
    // Set after the dispatch, so the final 1 appears only once the volume holds a frame. A 1920 x
    // 1080 view at quality 2 publishes 1/1920, 1/1080, 32 and 1.
    if (m_screen && m_volume.Texture())
        m_screen->value = {m_viewSize[0] ? 1.0f / float(m_viewSize[0]) : 0.0f, m_viewSize[1] ? 1.0f / float(m_viewSize[1]) : 0.0f,
                           float(m_slices), 1.0f};
    // Relaxed order is enough for a lone number: no other data is handed over with it.
    publishedSlices.store(m_slices, std::memory_order_relaxed);
    ++framesRun;
}
