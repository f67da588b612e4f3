// The pass object: construction from the built-in effect and compute shaders, the full-screen
// and rectangle passes, the downsample, blur and combine dispatches and the depth resolves.
#include "render/core/utilities/fRenderUtilities.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "render/core/utilities/fRenderCameraView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Built into the program by kestro_builtin_effects.
extern const unsigned char kfRenderUtilitiesEffectImage[];
extern const size_t kfRenderUtilitiesEffectImageSize;
// One entry per compute shader, with its byte count at the same index in the next table.
// CreateComputeShader accepts null or empty entries and indices past the count, and makes no
// shader for them.
extern const unsigned char* const kfRenderUtilitiesCompute[];
extern const size_t kfRenderUtilitiesComputeSizes[];
extern const size_t kfRenderUtilitiesComputeCount;

namespace
{
constexpr uint32_t kUtilitiesFormatFloat3 = 6;
constexpr uint32_t kUtilitiesFormatFloat2 = 11;
constexpr uint32_t kUtilitiesFormatFloat1 = 16;
// Draw is given a primitive count, not a vertex count: a strip of 1 uses three vertices and a
// strip of 2 uses four.
constexpr uint32_t kPrimitiveTriangleStrip = 5;
// Compute table order: downsample, blur, combine, depth resolve.
constexpr uint32_t kComputeDownsampleBase = 0, kComputeBlurBase = 16, kComputeCombineBase = 32,
                   kComputeDepthBase = 38, kComputeSlotCount = 56;

// Indexed by the Parameter enum, so the names must stay in the enum's order. A swapped pair would
// send values to the wrong shader parameter.
const char* const kUtilitiesParameterNames[fRenderUtilities::kParameterCount] = {
    "c_clearColour", "c_srcTexture", "c_srcTexture3D", "c_srcSampler", "c_dotR", "c_dotG", "c_dotB", "c_dotA",
    "c_srcTexture2", "c_diffScale", "c_dotVolumeZ", "c_rgbm", "c_screenSizes", "c_srcMipLevel", "c_srcBlendTexture"};

// The compute shader of table slot i: none without compute support or code; a failed creation is
// recorded and leaves whatever the platform returned.
GpuShader* CreateComputeShader(f3dDevice* device, uint32_t index)
{
    if (!device || device->Caps().computeLevel == 0 || index >= kfRenderUtilitiesComputeCount ||
        !kfRenderUtilitiesCompute[index] || kfRenderUtilitiesComputeSizes[index] == 0)
        return nullptr;
    GpuShader* shader = nullptr;
    const GpuResult r = device->PlatformDevice()->CreateComputeShader(kfRenderUtilitiesCompute[index],
                                                                      kfRenderUtilitiesComputeSizes[index], &shader);
    f3dDevice::CheckResult(r, device->PlatformDevice());
    return shader;
}

// Each shader set that calls this keeps the returned reference and gives it back in the
// destructor.
f3dSamplerState* LinearClampSampler(f3dDevice* device)
{
    f3dSamplerDesc desc = kf3dDefaultSamplerDesc;
    desc.filter = 6;
    desc.addressU = desc.addressV = desc.addressW = 2;
    return device->GetSamplerState(desc);
}

f3dBuffer* DynamicConstantBuffer(f3dDevice* device, uint16_t bytes)
{
    // Made CPU-writable because WriteConstants rewrites the contents before each dispatch that
    // uses them.
    return device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, bytes, nullptr);
}

template <typename T>
void ReleaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Copying by memcpy lets a float or an integer be placed in a plain byte block without alignment
// or aliasing trouble.
void PutFloat(uint8_t* at, float v) { std::memcpy(at, &v, 4); }
void PutInt(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

// Writes `bytes` into the buffer with one lock; a failed lock skips the write.
void WriteConstants(f3dBuffer* buffer, const uint8_t* bytes, uint32_t n)
{
    if (!buffer)
        return;
    if (void* at = buffer->Lock(1))
    {
        std::memcpy(at, bytes, n);
        buffer->Unlock();
    }
}

// These three turn an absent object into a null binding, so an optional output or a buffer that
// was not created clears its slot and is not dereferenced.
GpuUnorderedAccessView* UavOf(f3dUnorderedAccessView* uav) { return uav ? uav->Platform() : nullptr; }
GpuBuffer* BufferOf(f3dBuffer* buffer) { return buffer && buffer->Resource() ? buffer->Resource()->buffer : nullptr; }
GpuSamplerState* SamplerOf(f3dSamplerState* s) { return s ? s->Platform() : nullptr; }

// Rounds up: 1921 over 2 is 961. Zero stays zero, which is why the callers clamp the result to at
// least 1. b must not be zero.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
} // namespace

// Without a device nothing is built. Otherwise all four shader sets exist, though single shaders
// in them may be null. The device and the pool are borrowed: the destructor releases neither.
fRenderUtilities::fRenderUtilities(f3dDevice* device, f3dxEffectPool* effectPool) : m_device(device), m_pool(effectPool)
{
    if (!m_device)
        return;
    // Three position floats and two texture coordinates, the order of the five-float vertex rows
    // in DrawFullScreen and DrawRect.
    const f3dVertexElementDesc elements[2] = {{kUtilitiesFormatFloat3, "POSITION", 0},
                                              {kUtilitiesFormatFloat2, "TEXCOORD", 0}};
    m_layout = m_device->GetInputLayout(elements, 2, 1);

    if (m_pool && kfRenderUtilitiesEffectImageSize != 0)
    {
        fMemoryStream stream(kfRenderUtilitiesEffectImage, kfRenderUtilitiesEffectImageSize);
        fArray<f3dxEffect*> effects;
        m_pool->Load(stream, effects, false);
        // Only the first effect of the image is kept. The references to the others are given back
        // here, and the destructor releases the kept one.
        for (uint64_t i = 1; i < effects.Count(); ++i)
            effects[i]->Release();
        m_effect = effects.Count() ? effects[0] : nullptr;
    }
    for (uint32_t i = 0; m_effect && i < kParameterCount; ++i)
        m_parameters[i] = m_effect->FindParameter(kUtilitiesParameterNames[i], false);

    m_downsample = new fDownsampleShaderSet;
    m_downsample->device = m_device;
    m_downsample->linearClampSampler = LinearClampSampler(m_device);
    m_downsample->constantBuffer = DynamicConstantBuffer(m_device, 32);
    // A shader's place in the set is its table index less the set's base, so the slot formulas in
    // the dispatch methods depend on the table's order. Blur slot 12, for example, is table entry
    // 28.
    for (uint32_t i = 0; i < fDownsampleShaderSet::kSlots; ++i)
        m_downsample->shaders[i] = CreateComputeShader(m_device, kComputeDownsampleBase + i);

    m_blur = new fBlurShaderSet;
    m_blur->device = m_device;
    m_blur->linearClampSampler = LinearClampSampler(m_device);
    for (uint32_t i = 0; i < fBlurShaderSet::kSlots; ++i)
        m_blur->shaders[i] = CreateComputeShader(m_device, kComputeBlurBase + i);
    m_blur->constantBuffer = DynamicConstantBuffer(m_device, 36);
    // Binomial weights: 1 + 4 + 6 + 4 + 1 = 16, and the nine-tap row adds up to 256. Each kernel
    // therefore sums to 1 and keeps the overall brightness.
    const float five[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
    const float nine[9] = {1 / 256.0f, 8 / 256.0f, 28 / 256.0f, 56 / 256.0f, 70 / 256.0f,
                           56 / 256.0f, 28 / 256.0f, 8 / 256.0f, 1 / 256.0f};
    // The weights never change, so they are immutable typed buffers, which the blur shaders read
    // through a resource view and not as constants.
    m_blur->weights5 = m_device->CreateBuffer(kUtilitiesFormatFloat1, 5, kf3dBuffer_Immutable, 4, five);
    m_blur->weights9 = m_device->CreateBuffer(kUtilitiesFormatFloat1, 9, kf3dBuffer_Immutable, 4, nine);

    m_combine = new fCombineShaderSet;
    m_combine->device = m_device;
    m_combine->linearClampSampler = LinearClampSampler(m_device);
    for (uint32_t i = 0; i < fCombineShaderSet::kSlots; ++i)
        m_combine->shaders[i] = CreateComputeShader(m_device, kComputeCombineBase + i);

    m_depthResolve = new fDepthResolveShaderSet;
    m_depthResolve->device = m_device;
    m_depthResolve->immediate = m_device->ComputeContext();
    // The set holds its own reference to the immediate context, which the destructor releases.
    if (m_depthResolve->immediate)
        m_depthResolve->immediate->AddRef();
    for (uint32_t i = 0; i < fDepthResolveShaderSet::kModes; ++i)
        m_depthResolve->resolve[i] = CreateComputeShader(m_device, kComputeDepthBase + i);
    // The Hi-Z variants follow the plain resolves in the table, in the same mode order, so one
    // mode number selects from either array.
    for (uint32_t i = 0; i < fDepthResolveShaderSet::kModes; ++i)
        m_depthResolve->resolveHiZ[i] = CreateComputeShader(m_device, kComputeDepthBase + fDepthResolveShaderSet::kModes + i);
    m_depthResolve->constantBuffer = DynamicConstantBuffer(m_device, 16);
}

fRenderUtilities::~fRenderUtilities()
{
    // The sets are tested because construction without a device leaves them out. Each set's
    // objects are released before the set is deleted, since its pointers are the only way to reach
    // them.
    if (m_depthResolve)
    {
        for (GpuShader*& s : m_depthResolve->resolve)
            GpuSafeRelease(s);
        for (GpuShader*& s : m_depthResolve->resolveHiZ)
            GpuSafeRelease(s);
        ReleaseObject(m_depthResolve->constantBuffer);
        ReleaseObject(m_depthResolve->immediate);
        delete m_depthResolve;
    }
    if (m_downsample)
    {
        for (GpuShader*& s : m_downsample->shaders)
            GpuSafeRelease(s);
        ReleaseObject(m_downsample->constantBuffer);
        ReleaseObject(m_downsample->linearClampSampler);
        delete m_downsample;
    }
    if (m_blur)
    {
        for (GpuShader*& s : m_blur->shaders)
            GpuSafeRelease(s);
        ReleaseObject(m_blur->constantBuffer);
        ReleaseObject(m_blur->weights5);
        ReleaseObject(m_blur->weights9);
        ReleaseObject(m_blur->linearClampSampler);
        delete m_blur;
    }
    if (m_combine)
    {
        for (GpuShader*& s : m_combine->shaders)
            GpuSafeRelease(s);
        ReleaseObject(m_combine->linearClampSampler);
        delete m_combine;
    }
    ReleaseObject(m_layout);
    ReleaseObject(m_effect);
    // The two triangles are made on first use by DrawFullScreen, so either may still be null here.
    ReleaseObject(m_fullScreen);
    ReleaseObject(m_fullScreenFar);
}

// Counts the shaders that really exist, so a result below the table's count shows that some had no
// code, no compute support or failed to be created.
uint32_t fRenderUtilities::CountComputeShaders() const
{
    uint32_t n = 0;
    auto count = [&n](GpuShader* const* shaders, uint32_t slots) {
        for (uint32_t i = 0; i < slots; ++i)
            n += shaders[i] ? 1 : 0;
    };
    if (m_downsample)
        count(m_downsample->shaders, fDownsampleShaderSet::kSlots);
    if (m_blur)
        count(m_blur->shaders, fBlurShaderSet::kSlots);
    if (m_combine)
        count(m_combine->shaders, fCombineShaderSet::kSlots);
    if (m_depthResolve)
    {
        count(m_depthResolve->resolve, fDepthResolveShaderSet::kModes);
        count(m_depthResolve->resolveHiZ, fDepthResolveShaderSet::kModes);
    }
    return n;
}

// ---- Full-screen and rectangle passes -------------------------------------------------------

void fRenderUtilities::DrawFullScreen(bool farPlane)
{
    f3dContext* context = f3dContext::GetCurrent();
    if (!context || !m_device)
        return;
    // A reference to the member, so the buffer created below is cached for later calls. Each depth
    // has its own triangle because the depth is stored in the vertices.
    f3dBuffer*& triangle = farPlane ? m_fullScreenFar : m_fullScreen;
    if (!triangle)
    {
        // Edges through the clip square's corners: covers [-1, 1]^2 with u = (x + 1) / 2, v = (1 - y) / 2.
        const float z = farPlane ? 1.0f : 0.5f;
        // The edge from (0, 3) to (2, -1) passes through (1, 1), and its mirror image through (-1,
        // 1), so the square is just covered. At the top vertex u = 0.5 and v = (1 - 3) / 2 = -1. A
        // single triangle has no inner diagonal.
        const float vertices[3][5] = {{0.0f, 3.0f, z, 0.5f, -1.0f}, {2.0f, -1.0f, z, 1.5f, 1.0f}, {-2.0f, -1.0f, z, -0.5f, 1.0f}};
        triangle = m_device->CreateBuffer(0, 3, kf3dBuffer_Vertex | kf3dBuffer_Immutable, kVertexBytes, vertices);
        // The member stays null after a failed creation, so the next call tries again.
        if (!triangle)
            return;
    }
    // Only geometry is bound here. The caller must have applied a technique and set its target and
    // viewport first.
    context->SetVertexBuffer(0, triangle, 0, m_layout);
    context->Draw(kPrimitiveTriangleStrip, 1);
    context->SetVertexBuffer(0, nullptr, 0, nullptr);
}

void fRenderUtilities::DrawRect(const fRenderVec4& p0, const fRenderVec4& p1, const fRenderVec4& t0,
                                const fRenderVec4& t1)
{
    f3dContext* context = f3dContext::GetCurrent();
    if (!context || !m_layout)
        return;
    // The four vertices live in the context's transient memory, which must be filled and closed
    // before the draw.
    auto* out = static_cast<float*>(context->AllocateTransientVertices(m_layout, 4));
    if (!out)
        return;
    // The texture v axis runs opposite to the clip y axis.
    const float vertices[4][5] = {{p0.x, p0.y, 0.5f, t0.x, t1.y},
                                  {p0.x, p1.y, 0.5f, t0.x, t0.y},
                                  {p1.x, p0.y, 0.5f, t1.x, t1.y},
                                  {p1.x, p1.y, 0.5f, t1.x, t0.y}};
    // Strip order is left column, then right column, so the two triangles share the middle edge.
    // With p0 = (-1, -1), t0 = (0, 0) and t1 = (1, 1), the lower left corner gets v = 1 and the
    // upper left v = 0.
    std::memcpy(out, vertices, sizeof vertices);
    context->EndTransientVertices();
    context->Draw(kPrimitiveTriangleStrip, 2);
}

// ---- Compute dispatches ---------------------------------------------------------------------

fRenderDispatchSize fRenderUtilities::DispatchCompute(fDownsampleShaderSet* set, f3dComputeState* state, f3dView* input,
                                       f3dUnorderedAccessView* out0, f3dUnorderedAccessView* out1,
                                       f3dUnorderedAccessView* out2, f3dUnorderedAccessView* out3, float low,
                                       float high, float extra, uint32_t colour, uint32_t ramp)
{
    // The input is needed for its size as well as its texels. An empty result tells the caller
    // that nothing was dispatched.
    if (!set || !state || !input)
        return {};
    state->constantBuffers.Set(0, BufferOf(set->constantBuffer));
    state->SetShaderResource(0, input);
    state->unorderedAccess.Set(0, UavOf(out0));
    uint32_t outputs = 1;
    f3dUnorderedAccessView* extras[3] = {out1, out2, out3};
    // Only the number of outputs selects the shader and the scale, so extra outputs must be given
    // in order, without a gap.
    for (uint32_t i = 0; i < 3; ++i)
        if (extras[i])
        {
            state->unorderedAccess.Set(1 + i, UavOf(extras[i]));
            ++outputs;
        }
    // Eight shaders per colour value, four per ramp value, then one per output count: colour 1,
    // ramp 0 and three outputs give 8 + 0 + 2 = 10. The modulo keeps the index inside the array.
    const uint32_t slot = (8 * colour + 4 * ramp + (outputs - 1)) % fDownsampleShaderSet::kSlots;
    if (state->Platform())
        state->Platform()->CSSetShader(set->shaders[slot]);
    state->samplers.Set(0, SamplerOf(set->linearClampSampler));

    const uint32_t w = input->Width(), h = input->Height();
    // One output halves the input and each further one halves it again. A 1920 x 1080 input with
    // two outputs gives s = 4, a target of 480 x 270 and 60 x 34 groups of 8 x 8.
    const uint32_t s = 1u << outputs;
    const uint32_t targetW = std::max(1u, CeilDiv(w, s)), targetH = std::max(1u, CeilDiv(h, s));
    uint8_t bytes[32];
    PutFloat(bytes + 0, 1.0f / float(targetW));
    PutFloat(bytes + 4, 1.0f / float(targetH));
    PutFloat(bytes + 8, 1.0f / float(w));
    PutFloat(bytes + 12, 1.0f / float(h));
    PutFloat(bytes + 16, low);
    // Stores the reciprocal of the range: low 1 and high 3 give 0.5. The two must differ, or the
    // value is not finite.
    PutFloat(bytes + 20, 1.0f / (high - low));
    PutFloat(bytes + 24, high);
    PutFloat(bytes + 28, extra);
    WriteConstants(set->constantBuffer, bytes, sizeof bytes);

    state->Flush();
    const fRenderDispatchSize groups = {std::max(1u, CeilDiv(targetW, 8)), std::max(1u, CeilDiv(targetH, 8)), 1};
    state->Dispatch(groups.x, groups.y, groups.z);
    // The input and all four output slots are cleared, so that a later pass can bind these
    // resources the other way round: a resource cannot be read while it is still bound for
    // writing.
    state->shaderResources.Set(0, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        state->unorderedAccess.Set(i, nullptr);
    return groups;
}

f3dBuffer* fRenderUtilities::WriteBlurConstants(fBlurShaderSet* set, float weight, uint32_t a, uint32_t b, uint32_t c,
                                                uint32_t d)
{
    if (!set)
        return nullptr;
    // From 2^23 upwards a float has no fraction, so such values are returned as they are, as are
    // infinity and NaN.
    auto ceiling = [](float v) { return std::fabs(v) < 8388608.0f ? std::ceil(v) : v; };
    // Whole source texels per target texel, rounded up: 1920 over 480 gives 4, and 1921 over 960
    // gives 3. The target size is a x b and the source size c x d.
    const float rx = ceiling(float(c) / float(a)), ry = ceiling(float(d) / float(b));
    uint8_t bytes[36];
    PutFloat(bytes + 0, 1.0f / float(a));
    PutFloat(bytes + 4, 1.0f / float(b));
    // The last valid texel index, so a width of 480 stores 479.
    PutInt(bytes + 8, int32_t(a) - 1);
    PutInt(bytes + 12, int32_t(b) - 1);
    PutFloat(bytes + 16, 1.0f / float(c));
    PutFloat(bytes + 20, 1.0f / float(d));
    // A target size of zero makes the ratio infinite or NaN. Converting that to an integer is
    // undefined, so zero is stored instead.
    PutInt(bytes + 24, std::isfinite(rx) ? int32_t(rx) : 0);
    PutInt(bytes + 28, std::isfinite(ry) ? int32_t(ry) : 0);
    // The ninth four-byte field, which fills the 36 bytes the constructor gave this buffer. A new
    // field needs both sizes raised.
    PutFloat(bytes + 32, weight);
    WriteConstants(set->constantBuffer, bytes, sizeof bytes);
    return set->constantBuffer;
}

fRenderDispatchSize fRenderUtilities::DispatchComputeScaled(fBlurShaderSet* set, f3dComputeState* state, f3dView* source0,
                                             f3dView* source1, f3dUnorderedAccessView* target, uint32_t a, uint32_t b,
                                             uint32_t c, uint32_t d, float weight, uint32_t kernel, uint32_t mode)
{
    // Kernel 0: five taps, 4 x 4 groups; kernel 1: nine taps, 8 x 8 groups (callers pass no other).
    if (!set || !state || kernel > 1)
        return {};
    f3dBuffer* constants = WriteBlurConstants(set, weight, a, b, c, d);
    // Weights, group size and shader slot all follow from the kernel and must change together: the
    // group size here has to equal the one the shader was built with.
    f3dBuffer* weights = kernel == 0 ? set->weights5 : set->weights9;
    const uint32_t group = kernel == 0 ? 4 : 8;
    state->constantBuffers.Set(0, BufferOf(constants));
    // The four-channel group of the kernel: 1 (4 x 4) or 3 (8 x 8).
    const uint32_t slot = (kernel == 0 ? 4 : 12) + (mode & 3);
    // Mode picks one of four shaders in the kernel's group, and its higher bits are ignored:
    // kernel 1 with mode 2 gives slot 14.
    if (state->Platform())
        state->Platform()->CSSetShader(set->shaders[slot]);
    // Input slot 0 holds the weights, so the two sources sit in slots 1 and 2.
    state->shaderResources.Set(0, weights && weights->Resource() ? weights->Resource()->view : nullptr);
    state->SetShaderResource(1, source0);
    state->SetShaderResource(2, source1);
    state->samplers.Set(0, SamplerOf(set->linearClampSampler));
    state->unorderedAccess.Set(0, UavOf(target));
    state->Flush();
    // Group counts come from the target size. A width of 480 takes 120 groups with the five-tap
    // kernel and 60 with the nine-tap one.
    const fRenderDispatchSize groups = {std::max(1u, CeilDiv(a, group)), std::max(1u, CeilDiv(b, group)), 1};
    state->Dispatch(groups.x, groups.y, groups.z);
    // The target is unbound so that the next pass can read what was just written.
    state->unorderedAccess.Set(0, nullptr);
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    return groups;
}

fRenderDispatchSize fRenderUtilities::DispatchComputeWithShader(fCombineShaderSet* set, f3dComputeState* state, GpuShader* shader,
                                                 f3dView* input0, f3dView* input1, f3dUnorderedAccessView* target,
                                                 uint32_t w, uint32_t h)
{
    if (!set || !state)
        return {};
    // The caller picks the shader, normally from the set's own array; the set itself supplies only
    // the sampler here.
    if (state->Platform())
        state->Platform()->CSSetShader(shader);
    state->samplers.Set(0, SamplerOf(set->linearClampSampler));
    state->unorderedAccess.Set(0, UavOf(target));
    state->SetShaderResource(0, input0);
    state->SetShaderResource(1, input1);
    // Clears whatever an earlier pass left in these inputs, so that this shader sees only its own
    // two.
    for (uint32_t i = 2; i < 5; ++i)
        state->shaderResources.Set(i, nullptr);
    state->Flush();
    // Rounds up to whole 8 x 8 groups: a width of 1920 takes 240 and 1921 takes 241.
    const fRenderDispatchSize groups = {std::max(1u, (w + 7) / 8), std::max(1u, (h + 7) / 8), 1};
    state->Dispatch(groups.x, groups.y, groups.z);
    for (uint32_t i = 0; i < 5; ++i)
        state->shaderResources.Set(i, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    return groups;
}

namespace
{
// A compute state of its own over the calling thread's context (a deferred recording without one).
f3dComputeState* OwnComputeState(f3dDevice* device)
{
    return device->CreateComputeState(f3dContext::GetCurrent());
}

void FinishOwnComputeState(fDepthResolveShaderSet* set, f3dComputeState* state)
{
    // Recording has to end before the command list is fetched. A state with a list is replayed on
    // the immediate context; one without a list has nothing to replay. The release ends the
    // caller's use of the state.
    state->End();
    if (state->HasCommandList() && state->CommandList() && set->immediate)
        set->immediate->Platform()->ExecuteCommandList(state->CommandList());
    state->Release();
}

// The result indexes the resolve arrays, so it is limited to 8: a sample code of 16 uses entry 8.
uint32_t MultisampleMode(f3dView* source) { return std::min<uint32_t>(source->SampleCode(), 8); }
} // namespace

// Uses a compute state of its own, so the caller passes none and its state object is not touched.
// The source's sample code selects the shader.
fRenderDispatchSize fRenderUtilities::ResolveDepth(fDepthResolveShaderSet* set, f3dView* source, f3dUnorderedAccessView* output)
{
    if (!set || !source || !m_device)
        return {};
    f3dComputeState* state = OwnComputeState(m_device);
    if (!state)
        return {};
    const uint32_t mode = MultisampleMode(source);
    state->SetShaderResource(0, source);
    state->unorderedAccess.Set(0, UavOf(output));
    if (state->Platform())
        state->Platform()->CSSetShader(set->resolve[mode]);
    state->Flush();
    // One 16 x 16 group per block of the full-size source, rounded up: 1920 x 1080 gives 120 x 68.
    const fRenderDispatchSize groups = {std::max(1u, (uint32_t(source->Width()) + 15) >> 4),
                                        std::max(1u, (uint32_t(source->Height()) + 15) >> 4), 1};
    state->Dispatch(groups.x, groups.y, groups.z);
    FinishOwnComputeState(set, state);
    return groups;
}

fRenderDispatchSize fRenderUtilities::ResolveDepthAndHiZ(fDepthResolveShaderSet* set, f3dView* source, f3dUnorderedAccessView* nativeOut,
                                          f3dUnorderedAccessView* linearOut, f3dUnorderedAccessView* hiZOut,
                                          const fRenderCameraView& camera)
{
    if (!set || !source || !m_device)
        return {};
    const float nearDistance = camera.GetNearDistance(), farDistance = camera.GetFarDistance();
    const uint32_t w = source->Width(), h = source->Height();
    uint8_t bytes[16];
    // With near 0.5 and far 100 the two terms are 1.99 and 0.01, and their sum is 1 / near. A
    // depth value can thus be turned into a reciprocal distance by one multiply and one add.
    // Neither distance may be zero.
    PutFloat(bytes + 0, 1.0f / nearDistance - 1.0f / farDistance);
    PutFloat(bytes + 4, 1.0f / farDistance);
    PutInt(bytes + 8, int32_t(w));
    PutInt(bytes + 12, int32_t(h));
    // The constants must be in the buffer before the dispatch that reads them.
    WriteConstants(set->constantBuffer, bytes, sizeof bytes);

    f3dComputeState* state = OwnComputeState(m_device);
    if (!state)
        return {};
    const uint32_t mode = MultisampleMode(source);
    if (state->Platform())
        state->Platform()->CSSetShader(set->resolveHiZ[mode]);
    state->constantBuffers.Set(0, BufferOf(set->constantBuffer));
    state->SetShaderResource(0, source);
    // The three outputs keep fixed slots. A null one leaves its slot empty and does not move the
    // others.
    state->unorderedAccess.Set(0, UavOf(nativeOut));
    state->unorderedAccess.Set(1, UavOf(linearOut));
    state->unorderedAccess.Set(2, UavOf(hiZOut));
    state->Flush();
    // Groups are counted over half the source size, so each spans 32 x 32 source texels: 1920 x
    // 1080 gives 60 x 34. A one-texel side halves to zero, which the clamp raises to one group.
    const fRenderDispatchSize groups = {std::max(1u, ((w >> 1) + 15) >> 4), std::max(1u, ((h >> 1) + 15) >> 4), 1};
    state->Dispatch(groups.x, groups.y, groups.z);
    state->shaderResources.Set(0, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->unorderedAccess.Set(1, nullptr);
    // The state is released in here and must not be used afterwards.
    FinishOwnComputeState(set, state);
    return groups;
}
