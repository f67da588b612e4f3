// The screen-space reflections' targets, constants and passes: the mipped colour (a filtered copy
// and 2 x 2 reductions), the half-size march and the full-size resolve.
#include "render/post/ScreenSpaceReflection/fRenderScreenSpaceReflectionNode.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kReflectionMippedFormat = 21, kReflectionMarchFormat = 38;
// Unordered access 128 + render target 2: written by the passes and cleared as render targets.
constexpr uint32_t kReflectionTargetFlags = 130;
// The combine set's filtered one-input copy.
constexpr uint32_t kReflectionFilteredCopySlot = 1;
// The march target's alpha holds the weight, so a texel the march does not write reads as weight
// 0.
constexpr float kReflectionMarchClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kReflectionOutputClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Held in doubles so that the products and the inverse lose little precision; ReflectionStore
// narrows to float only at the end.
struct ReflectionMatrix
{
    double m[4][4];
};

// Row-vector products: (a x b) applies a first.
ReflectionMatrix ReflectionMultiply(const ReflectionMatrix& a, const ReflectionMatrix& b)
{
    // The zeroed start matters, because the innermost loop adds into each element.
    ReflectionMatrix r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Widens the elements and keeps the row-vector layout. The transpose belongs to ReflectionStore
// alone, so a matrix must not be transposed before it gets there.
ReflectionMatrix ReflectionFrom(const fMatrix44& in)
{
    ReflectionMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = in.row[i].f[j];
    return r;
}

// A singular matrix gives the identity.
ReflectionMatrix ReflectionInverse(const ReflectionMatrix& in)
{
    ReflectionMatrix r;
    fRenderInvertMatrix(in.m, r.m);
    return r;
}

// Stored row i is column i of the row-vector matrix: the shader's dot of row i with v is (v x M)_i.
void ReflectionStore(const ReflectionMatrix& in, float out[4][4])
{
    // A row-vector matrix keeps its translation in row 3, so in.m[3][0] lands in out[0][3], where
    // the dot of stored row 0 with (x, y, z, 1) adds it to x.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = float(in.m[j][i]);
}

// Clip space to pixels (sx = W, sy = H) or to screen uv (1, 1): x' = (x/w 0.5 + 0.5) sx,
// y' = (-y/w 0.5 + 0.5) sy, kept homogeneous.
ReflectionMatrix ReflectionClipTo(double sx, double sy)
{
    // For 1920 x 1080, clip (-1, 1, z, 1) gives (0, 0) and (1, -1, z, 1) gives (1920, 1080). The
    // offsets sit in row 3 and so scale with w: (0, 0, z, 2) gives (1920, 1080, z, 2), which is
    // pixel (960, 540) after the divide.
    ReflectionMatrix s = {};
    s.m[0][0] = 0.5 * sx;
    s.m[1][1] = -0.5 * sy;
    s.m[2][2] = 1.0;
    s.m[3][0] = 0.5 * sx, s.m[3][1] = 0.5 * sy, s.m[3][3] = 1.0;
    return s;
}

// Gives the view held by the texture's resource, where TargetView gives that of one mip. The
// result is null for no texture or one without a resource, and callers bind that null as it is.
GpuShaderResourceView* ReflectionSrv(f3dTexture* texture)
{
    return texture && texture->Resource() ? texture->Resource()->view : nullptr;
}
}  // namespace

fRenderScreenSpaceReflectionNode::fRenderScreenSpaceReflectionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool,
                                                                   fRenderViewContext* cameraSet)
    : fRenderBuiltInNode(pipeline, pool, kParameterCount, kTargetCount, 1), m_cameraSet(cameraSet)
{
    // The first argument is the slot that MakeMarchConstants reads back through FloatAt and
    // UIntAt, so the enum, not the order of these calls, ties a parameter to its constant.
    RegisterParameter(kZThickness, new fRenderParameterFloat("View.ScreenSpaceReflection.ZThickness", 0.0f, 0.0f, 1000.0f, true));
    RegisterParameter(kStride, new fRenderParameterFloat("View.ScreenSpaceReflection.Stride", 1.0f, 1.0f, 16.0f, true));
    RegisterParameter(kJitterScale, new fRenderParameterFloat("View.ScreenSpaceReflection.JitterScale", 1.0f, 0.0f, 16.0f, true));
    RegisterParameter(kStrideZCutoff,
                      new fRenderParameterFloat("View.ScreenSpaceReflection.StrideZCutoff", 0.01f, 0.0001f, 10000.0f, true));
    RegisterParameter(kMaxDistance,
                      new fRenderParameterFloat("View.ScreenSpaceReflection.MaxDistance", 1000.0f, 0.0f, 100000.0f, true));
    RegisterParameter(kMaxPixels, new fRenderParameterUInt("View.ScreenSpaceReflection.MaxPixels", 32, 1, 256, true));
    RegisterParameter(kStartMip, new fRenderParameterUInt("View.ScreenSpaceReflection.StartMip", 0, 0, 4, true));
    RegisterParameter(kScreenFade, new fRenderParameterFloat("View.ScreenSpaceReflection.ScreenFade", 0.85f, 0.0f, 1.0f, true));
}

void fRenderScreenSpaceReflectionNode::MakeDeviceObjects()
{
    // Made at the first frame that runs the passes: views whose reflections stay off (every
    // camera view) never compile the shaders.
    if (m_deviceObjectsMade || !device)
        return;
    // Set before the creations, so they run once in the node's life and no later frame overwrites
    // a held pointer. Without a device the flag stays clear and the next frame tries again.
    m_deviceObjectsMade = true;
    const PostShaderCode march = GetPostShaderCode(PostShader::kReflectionMarch);
    const PostShaderCode resolve = GetPostShaderCode(PostShader::kReflectionResolve);
    m_march = CreateComputeShader(march.code, march.size);
    m_resolve = CreateComputeShader(resolve.code, resolve.size);
    // The buffer sizes are those the header's asserts pin, 304 and 48 bytes, both multiples of the
    // 16-byte constant register. A new field must keep that and match the shader's layout.
    m_general = CreateConstantBuffer(sizeof(ScreenSpaceReflectionGeneral));
    m_constants = CreateConstantBuffer(sizeof(ScreenSpaceReflectionMarch));
    m_linearWrap = PostCreateLinearWrap(device);
    f3dSamplerDesc desc = kf3dDefaultSamplerDesc;
    desc.filter = 7;  // linear in and between mips
    desc.addressU = desc.addressV = desc.addressW = 2;
    m_trilinearClamp = device->GetSamplerState(desc);
    m_environmentFallback = device->CreateTextureCube(74, 1, 1, 0);
    // Zeroes the texel of each of the six faces, so a resolve without an environment adds black.
    // The loop does nothing if the cube could not be made.
    for (uint16_t face = 0; m_environmentFallback && face < 6; ++face)
        if (f3dView* view = m_environmentFallback->GetRenderTargetView(face, 0))
        {
            const f3dLockedRect mapped = view->Lock(1);
            if (mapped.data)
            {
                std::memset(mapped.data, 0, 4);
                view->Unlock();
            }
            // The face view is a reference taken by this loop, so it is released whether or not
            // the lock gave memory.
            view->Release();
        }
}

fRenderScreenSpaceReflectionNode::~fRenderScreenSpaceReflectionNode()
{
    // Comes first, while the target pool is still set, so the two own targets leave the pool with
    // the node. The device objects below may all be null, since a node whose passes never ran made
    // none.
    Detach();
    GpuSafeRelease(m_march);
    GpuSafeRelease(m_resolve);
    for (f3dBuffer* b : {m_general, m_constants})
        if (b)
            b->Release();
    for (f3dSamplerState* s : {m_linearWrap, m_trilinearClamp})
        if (s)
            s->Release();
    if (m_environmentFallback)
        m_environmentFallback->Release();
}

void fRenderScreenSpaceReflectionNode::Attach(const ScreenSpaceReflectionInputs& inputs)
{
    // Detaching first removes the own targets from the pool they were declared in; after
    // SetTargetPool the old pool could no longer be reached from here.
    if (m_attached)
        Detach();
    SetTargetPool(inputs.pool);
    m_cameraSet = inputs.cameraSet;
    colourInput = inputs.colour;
    m_environment = inputs.environment;
    targetNames[kNormal] = inputs.normal;
    targetNames[kLinearDepth] = inputs.linearDepth;
    targetNames[kHizDepth] = inputs.hizLinearDepth;
    targetNames[kOutput] = inputs.output;
    m_attached = true;
    // Must come last: the sizes are read from the linear depth's target, which needs both the pool
    // and the name set above.
    AttachTargets();
}

void fRenderScreenSpaceReflectionNode::Detach()
{
    // Makes a second call harmless, which the destructor and a repeated Attach rely on.
    if (!m_attached)
        return;
    DetachTargets();
    m_attached = false;
}

void fRenderScreenSpaceReflectionNode::Resize()
{
    // A detached node has neither target names nor sizes to work with; the next Attach computes
    // the sizes afresh.
    if (m_attached)
        ResizeTargets();
}

uint32_t fRenderScreenSpaceReflectionNode::MipCount(uint32_t w, uint32_t h)
{
    // The shorter side is halved until it reaches 1, counting the steps. 1920 x 1080 takes 10
    // steps, and 11 mips are cut to 5; 8 x 3 takes one step and gives 2. A zero side counts as 1
    // and gives 1 mip.
    uint32_t v = std::max(std::min(w, h), 1u), l = 0;
    while (v > 1)
        v >>= 1, ++l;
    return std::min(l + 1, 5u);
}

// Takes the view's size from the linear depth target and derives the mipped colour's from it.
// Without that target the view size is 0 x 0, which DeclareOwnTargets treats as nothing to
// declare.
void fRenderScreenSpaceReflectionNode::ComputeSizes()
{
    m_width = m_height = 0;
    const SymbolHandle& depth = targetNames[kLinearDepth];
    if (targetPool && !depth.IsNull() && targetPool->HasTarget(depth))
    {
        const fRenderTargetHandle& h = targetPool->GetHandle(depth);
        m_width = h.desc.width, m_height = h.desc.height;
    }
    width = m_width, height = m_height;
    m_mips = MipCount(m_width, m_height);
    // Both sides are rounded up to a multiple of 2^mips, so every reduction halves them exactly.
    // With 5 mips the step is 32: 1920 stays, 1080 becomes 34 x 32 = 1088, and the last mip is 120
    // x 68.
    const uint32_t s = 1u << m_mips;
    m_mippedWidth = std::max(1u, (m_width + s - 1) / s) * s;
    m_mippedHeight = std::max(1u, (m_height + s - 1) / s) * s;
}

void fRenderScreenSpaceReflectionNode::DeclareOwnTargets()
{
    // With no pool or no view size nothing is declared, and Execute's test of every target name
    // then keeps the passes from running.
    if (!targetPool || m_width == 0 || m_height == 0)
        return;
    targetNames[kMippedColour] = targetPool->DeclareTarget("ScreenSpaceReflection_ViewColour_Mipped", m_mippedWidth, m_mippedHeight,
                                                           kReflectionMippedFormat, kReflectionTargetFlags, m_mips, 0, 1);
    // The half size rounds down but stays at least 1. ResizeTargets, MakeGeneralConstants and the
    // march's dispatch repeat this rule, and all of them must change together.
    targetNames[kMarch] = targetPool->DeclareTarget("ScreenSpaceReflection", std::max(m_width >> 1, 1u), std::max(m_height >> 1, 1u),
                                                    kReflectionMarchFormat, kReflectionTargetFlags, 1, 0, 1);
    // Relaxed stores are enough for figures that are only shown: no other data depends on them,
    // though a reader may catch a new width with an old height.
    shownSize[0].store(m_width >> 1, std::memory_order_relaxed), shownSize[1].store(m_height >> 1, std::memory_order_relaxed);
}

void fRenderScreenSpaceReflectionNode::RemoveOwnTargets()
{
    shownSize[0].store(0, std::memory_order_relaxed), shownSize[1].store(0, std::memory_order_relaxed);
    // Only the two targets this node declared are removed; the other four names belong to the
    // view. The name is cleared even if the pool no longer has the target, so a stale handle is
    // not used later.
    for (uint32_t i : {uint32_t(kMippedColour), uint32_t(kMarch)})
    {
        if (targetPool && !targetNames[i].IsNull() && targetPool->HasTarget(targetNames[i]))
            targetPool->RemoveTarget(targetNames[i]);
        targetNames[i] = SymbolHandle();
    }
}

void fRenderScreenSpaceReflectionNode::AttachTargets()
{
    ComputeSizes();
    DeclareOwnTargets();
}

void fRenderScreenSpaceReflectionNode::DetachTargets()
{
    // Runs before the names are cleared, though it touches only the own ones. The colour input and
    // the environment are borrowed, so their pointers are dropped without a release.
    RemoveOwnTargets();
    colourInput = nullptr;
    m_environment = nullptr;
    for (uint32_t i : {uint32_t(kNormal), uint32_t(kLinearDepth), uint32_t(kHizDepth), uint32_t(kOutput)})
        targetNames[i] = SymbolHandle();
    m_width = m_height = 0;
}

void fRenderScreenSpaceReflectionNode::ResizeTargets()
{
    // The size comes from the linear depth target, so the view must have resized that target
    // before this call; otherwise the old size is applied again.
    ComputeSizes();
    if (!targetPool)
        return;
    // The mipped colour keeps its declared mip count (the march reads only its first).
    targetPool->ResizeTarget(targetNames[kMippedColour], m_mippedWidth, m_mippedHeight, 0);
    targetPool->ResizeTarget(targetNames[kMarch], std::max(m_width >> 1, 1u), std::max(m_height >> 1, 1u), 0);
    shownSize[0].store(m_width >> 1, std::memory_order_relaxed), shownSize[1].store(m_height >> 1, std::memory_order_relaxed);
}

void fRenderScreenSpaceReflectionNode::Prepare(fRenderContext*)
{
    // Finish unlocks under the same test, so the two stay paired as long as the march target is
    // neither declared nor removed between them.
    if (targetPool && !targetNames[kMarch].IsNull() && targetPool->HasTarget(targetNames[kMarch]))
        targetPool->LockTarget(targetNames[kMarch]);
}

void fRenderScreenSpaceReflectionNode::Finish(fRenderContext*)
{
    if (targetPool && !targetNames[kMarch].IsNull() && targetPool->HasTarget(targetNames[kMarch]))
        targetPool->UnlockTarget(targetNames[kMarch]);
}

ScreenSpaceReflectionGeneral fRenderScreenSpaceReflectionNode::MakeGeneralConstants(const frCamera& camera) const
{
    ScreenSpaceReflectionGeneral g = {};
    // The floor of 1 keeps the reciprocals below finite while the node has no view size.
    const double w = std::max(m_width, 1u), h = std::max(m_height, 1u);
    const double sw = std::max(m_width >> 1, 1u), sh = std::max(m_height >> 1, 1u);
    g.viewSize[0] = float(w), g.viewSize[1] = float(h);
    g.viewSizeRcp[0] = float(1.0 / w), g.viewSizeRcp[1] = float(1.0 / h);
    g.ssrSize[0] = float(sw), g.ssrSize[1] = float(sh);
    g.ssrSizeRcp[0] = float(1.0 / sw), g.ssrSizeRcp[1] = float(1.0 / sh);
    // The matrices are read from a local copy, so the caller's camera is left alone.
    frCamera copy;
    copy.Assign(camera);
    const double n = copy.ZNear, f = copy.ZFar;
    // With d as depth, x d + y equals 1/n at d = 1 and 1/f at d = 0. For n = 0.1 and f = 1000 the
    // four values are 9.999, 0.001, 0.1 and about 0.0010001.
    g.zinfo[0] = float(1.0 / n - 1.0 / f), g.zinfo[1] = float(1.0 / f), g.zinfo[2] = float(n), g.zinfo[3] = float(1.0 / (f - n));
    const ReflectionMatrix view = ReflectionFrom(*copy.GetViewMatrix());
    const ReflectionMatrix projection = ReflectionFrom(*copy.GetProjectionMatrix());
    ReflectionStore(view, g.view);
    // The rotation's inverse is its transpose; no translation.
    ReflectionMatrix toLighting = {};
    // Copying the translation would shift directions, so only the 3 x 3 part is taken. The
    // transpose is the inverse only while the view matrix has no scale or shear.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            toLighting.m[i][j] = view.m[j][i];
    toLighting.m[3][3] = 1.0;
    ReflectionStore(toLighting, g.viewToLighting);
    // The projection is the left factor, so it applies first and the clip-to-pixel step second.
    ReflectionStore(ReflectionMultiply(projection, ReflectionClipTo(w, h)), g.viewToTexture);
    // Inverting the whole product undoes both steps at once. The result is homogeneous, so a view
    // position needs the divide by w.
    ReflectionStore(ReflectionInverse(ReflectionMultiply(projection, ReflectionClipTo(1.0, 1.0))), g.screenUVToView);
    return g;
}

ScreenSpaceReflectionMarch fRenderScreenSpaceReflectionNode::MakeMarchConstants() const
{
    ScreenSpaceReflectionMarch c = {};
    c.maxDistance = FloatAt(kMaxDistance);
    // The march's length is also capped by the view's shorter side: a setting of 32 stays 32 at
    // 1920 x 1080 but becomes 16 in a 16 x 16 view. The cap is at least 1.
    c.maxPixels = std::min(UIntAt(kMaxPixels), std::min(std::max(m_width, 1u), std::max(m_height, 1u)));
    uint32_t dw = m_width, dh = m_height;
    if (targetPool && !targetNames[kLinearDepth].IsNull() && targetPool->HasTarget(targetNames[kLinearDepth]))
    {
        // The reciprocal is that of the depth target as the pool has it now; the node's own size
        // serves only when there is no such target.
        const fRenderTargetHandle& handle = targetPool->GetHandle(targetNames[kLinearDepth]);
        dw = handle.desc.width, dh = handle.desc.height;
    }
    c.depthTextureSizeRcp[0] = 1.0f / float(std::max(dw, 1u)), c.depthTextureSizeRcp[1] = 1.0f / float(std::max(dh, 1u));
    c.zthickness = FloatAt(kZThickness);
    c.stride = FloatAt(kStride);
    // The floor bounds the reciprocal at 10000 and rules out a divide by zero; a cutoff of 0.01
    // gives 100.
    c.strideZCutoffRcp = 1.0f / std::max(FloatAt(kStrideZCutoff), 0.0001f);
    c.screenFade = FloatAt(kScreenFade);
    // Keeps the start inside the chain: a setting of 4 stays 4 with 5 mips and becomes 1 with 2.
    // The test for 0 mips stops the unsigned subtraction from wrapping.
    c.startMip = std::min(UIntAt(kStartMip), m_mips > 0 ? m_mips - 1 : 0u);
    c.maxMips = m_mips;
    c.jitterScale = FloatAt(kJitterScale);
    return c;
}

void fRenderScreenSpaceReflectionNode::Execute(fRenderContext* context)
{
    if (!m_attached || !targetPool || !m_cameraSet)
        return;
    // One absent target skips the whole frame, before any clear or dispatch, and framesRun does
    // not count it.
    for (uint32_t i = 0; i < kTargetCount; ++i)
        if (targetNames[i].IsNull() || !targetPool->HasTarget(targetNames[i]))
            return;
    RunPasses(context, m_cameraSet->cameras[0]);
}

// The order is fixed by what each pass reads: the march samples the mipped colour, and the resolve
// reads the march. Both share the general constants, so these are written before either.
void fRenderScreenSpaceReflectionNode::RunPasses(fRenderContext* context, const frCamera& camera)
{
    MakeDeviceObjects();
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    // Taking the views realises the pooled textures, which the pool makes on first use.
    f3dUnorderedAccessView* marchUav = TargetUav(targetNames[kMarch], 0);
    f3dUnorderedAccessView* outputUav = TargetUav(targetNames[kOutput], 0);
    for (uint32_t i : {uint32_t(kMarch), uint32_t(kOutput)})
    {
        // Called for its effect alone: the texture must exist before GetTexture is asked for it on
        // the next line.
        TargetView(targetNames[i], 0);
        f3dTexture* t = targetPool->GetHandle(targetNames[i]).GetTexture();
        if (t && t->Resource() && t->Resource()->Platform() && state->Platform())
            state->Platform()->ClearRenderTarget(t->Resource()->Platform(), i == kMarch ? kReflectionMarchClear : kReflectionOutputClear);
    }

    m_camera.Assign(camera);
    const ScreenSpaceReflectionGeneral general = MakeGeneralConstants(m_camera);
    const ScreenSpaceReflectionMarch march = MakeMarchConstants();
    WriteConstants(m_general, &general, sizeof general);
    WriteConstants(m_constants, &march, sizeof march);

    // The mipped colour: a filtered copy of the view colour into mip 0, then each mip the 2 x 2
    // average of the one above, two mips a pass. An input without exactly one texture copies from
    // no source.
    fRenderUtilities* utilities = pipeline ? pipeline->Utilities() : nullptr;
    f3dTexture* mipped = targetPool->GetHandle(targetNames[kMippedColour]).GetTexture();
    TargetView(targetNames[kMippedColour], 0);
    // Fetched again because TargetView may only now have made the texture, and the pointer read
    // before it could be null on a first frame.
    mipped = targetPool->GetHandle(targetNames[kMippedColour]).GetTexture();
    f3dView* colour = colourInput && colourInput->Texture() ? colourInput->GetRenderTargetView(0) : nullptr;
    // The copy covers the padded size, 1088 rows for a 1080-row view, so the reductions read no
    // texel that was left unwritten.
    if (utilities && utilities->GetCombineSet())
        utilities->DispatchComputeWithShader(utilities->GetCombineSet(), state,
                                             utilities->GetCombineSet()->shaders[kReflectionFilteredCopySlot], colour, nullptr,
                                             TargetUav(targetNames[kMippedColour], 0), m_mippedWidth, m_mippedHeight);
    // A resize can change m_mips while the texture keeps its declared count, so the smaller of the
    // two bounds the loop.
    const uint32_t mips = mipped ? std::min<uint32_t>(m_mips, mipped->MipCount()) : 0;
    if (utilities && utilities->GetDownsampleSet())
        for (uint32_t mip = 1; mip < mips; mip += 2)
        {
            f3dUnorderedAccessView* second = mip + 1 < mips ? TargetUav(targetNames[kMippedColour], mip + 1) : nullptr;
            utilities->DispatchCompute(utilities->GetDownsampleSet(), state, TargetView(targetNames[kMippedColour], mip - 1),
                                       TargetUav(targetNames[kMippedColour], mip), second, nullptr, nullptr, 0.0f, 0.0f,
                                       0.0f, 1, 0);
            // The next pass reads a mip this one wrote, and Direct3D does not allow a subresource
            // to be bound for reading and for unordered access at once.
            state->shaderResources.Set(0, nullptr);
            for (uint32_t u = 0; u < 2; ++u)
                state->unorderedAccess.Set(u, nullptr);
        }

    f3dView* depth = TargetView(targetNames[kLinearDepth], 0);
    f3dView* normal = TargetView(targetNames[kNormal], 0);
    f3dSamplerState* clamp = PostLinearClamp(pipeline);
    const fRenderGlobalState* global = pipeline ? pipeline->GlobalState() : nullptr;
    fRenderTexture* noise = global ? global->ByteNoise() : nullptr;
    f3dTexture* hiz = targetPool->GetHandle(targetNames[kHizDepth]).GetTexture();
    // As with the mipped colour, this makes the texture before the pointer is read again; the
    // one-mip view it returns is not wanted.
    TargetView(targetNames[kHizDepth], 0);
    hiz = targetPool->GetHandle(targetNames[kHizDepth]).GetTexture();

    SetComputeShader(state, m_march);
    state->constantBuffers.Set(0, PostBufferOf(m_general));
    state->constantBuffers.Set(1, PostBufferOf(m_constants));
    state->shaderResources.Set(0, ReflectionSrv(mipped));
    state->SetShaderResource(1, depth);
    // Every mip of the pyramid: the traversal reads the coarser ones.
    state->shaderResources.Set(2, ReflectionSrv(hiz));
    state->SetShaderResource(3, normal);
    state->shaderResources.Set(4, ReflectionSrv(noise ? noise->Texture() : nullptr));
    state->samplers.Set(0, PostSamplerOf(clamp));
    state->samplers.Set(1, PostSamplerOf(clamp));
    state->samplers.Set(2, PostSamplerOf(m_linearWrap));
    state->unorderedAccess.Set(0, marchUav ? marchUav->Platform() : nullptr);
    state->Flush();
    // Groups cover 4 x 4 texels of the half-size target: a 1920 x 1080 view marches 960 x 540 in
    // 240 x 135 groups.
    state->Dispatch(Groups(std::max(m_width >> 1, 1u), 4), Groups(std::max(m_height >> 1, 1u), 4), 1);
    for (uint32_t i = 0; i < 5; ++i)
        state->shaderResources.Set(i, nullptr);
    // The march target must leave its unordered slot before the resolve binds it as a shader
    // resource. Constant slot 0 stays bound, because the resolve reads the same general constants.
    state->unorderedAccess.Set(0, nullptr);
    state->constantBuffers.Set(1, nullptr);

    const fRenderTexture* environment = m_environment ? m_environment->texture : nullptr;
    // The black cube stands in when there is no binder, no texture in it, or no device texture
    // behind that.
    f3dTexture* cube = environment && environment->Texture() ? environment->Texture() : m_environmentFallback;
    SetComputeShader(state, m_resolve);
    state->SetShaderResource(0, depth);
    state->SetShaderResource(1, normal);
    state->SetShaderResource(2, TargetView(targetNames[kMarch], 0));
    state->shaderResources.Set(3, ReflectionSrv(cube));
    // Sampler 0 keeps the clamp set for the march; slot 2 changes from the wrapping sampler to the
    // trilinear one.
    state->samplers.Set(1, PostSamplerOf(clamp));
    state->samplers.Set(2, PostSamplerOf(m_trilinearClamp));
    state->unorderedAccess.Set(0, outputUav ? outputUav->Platform() : nullptr);
    state->Flush();
    state->Dispatch(Groups(m_width, 4), Groups(m_height, 4), 1);
    for (uint32_t i = 0; i < 4; ++i)
        state->shaderResources.Set(i, nullptr);
    // Clears the remaining slots the two passes used, so the output and the samplers do not stay
    // bound for later work.
    for (uint32_t i = 0; i < 3; ++i)
        state->samplers.Set(i, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->constantBuffers.Set(0, nullptr);
    state->Flush();
    EndCompute(state);
    framesRun.fetch_add(1, std::memory_order_relaxed);
}
