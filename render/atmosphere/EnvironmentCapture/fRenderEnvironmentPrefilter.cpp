// The environment BRDF table's compute pass and the capture cube pool.
#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <algorithm>
#include <cstring>

namespace
{
// The compute pass writes the table and materials read it, so the texture needs both uses.
constexpr uint16_t kBrdfFlags = kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
}  // namespace

// Nothing here reports failure: what cannot be created stays null, and the methods test for it
// before they use it. Without a device every resource stays null.
fRenderEnvironmentPrefilter::fRenderEnvironmentPrefilter(f3dDevice* device) : m_device(device)
{
    if (!device)
        return;
    m_brdfTexture.Create(device, kBrdfFormat, kBrdfWidth, kBrdfHeight, kBrdfFlags, 1);
    if (m_brdfTexture.Texture())
        m_brdfUav = f3dTexture::CreateUnorderedAccessView(device, m_brdfTexture.Texture(), 0, kBrdfFormat);
    // The last two values equal the group counts that ComputeBrdfTable's dispatch works out, (128
    // + 15) / 16 = 8 and (32 + 15) / 16 = 2. They are literals and do not follow a change of the
    // table's size.
    const uint32_t constants[4] = {kBrdfWidth, kBrdfHeight, 8, 2};
    m_brdfConstants = device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 16, nullptr);
    if (void* at = m_brdfConstants ? m_brdfConstants->Lock(1) : nullptr)
    {
        std::copy(constants, constants + 4, static_cast<uint32_t*>(at));
        m_brdfConstants->Unlock();
    }
    // Shaders whose creation fails stay null; the device records the error.
    auto shader = [device](AtmosphericsShader which, GpuShader** out) {
        // Creation is not tried without code or on a device whose compute level is 0, so the
        // pointer keeps its null.
        const AtmosphericsShaderCode code = GetAtmosphericsShaderCode(which);
        if (code.code && device->Caps().computeLevel != 0 &&
            !f3dDevice::CheckResult(device->PlatformDevice()->CreateComputeShader(code.code, code.size, out), device->PlatformDevice()))
            GpuSafeRelease(*out);
    };
    shader(AtmosphericsShader::kEnvironmentBrdf, &m_brdfShader);
    shader(AtmosphericsShader::kEnvironmentPrefilter, &m_prefilterShader);
    shader(AtmosphericsShader::kEnvironmentPrefilterCopy, &m_prefilterCopyShader);
    shader(AtmosphericsShader::kEnvironmentFaceCopy, &m_copyShader);
    // Trilinear, clamped on all three axes.
    GpuSamplerDesc sampler = {};
    sampler.filter = kGpuFilter_MIN_MAG_MIP_LINEAR;
    sampler.addressU = sampler.addressV = sampler.addressW = kGpuAddress_CLAMP;
    sampler.maxAnisotropy = 1;
    // The descriptor starts zeroed, and a maximum LOD of 0 would hold sampling to mip 0; the large
    // value leaves the whole chain reachable.
    sampler.maxLOD = 1000.0f;
    if (!f3dDevice::CheckResult(device->PlatformDevice()->CreateSamplerState(&sampler, &m_sampler), device->PlatformDevice()))
        GpuSafeRelease(m_sampler);
    // Holds the 16 words that DispatchMip uploads before each dispatch; CopyFace and Prefilter
    // share it with different layouts.
    m_faceConstants = device->CreateBuffer(0, 16, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
}

// The scale makes the corner directions unit length: right + up + forward has length sqrt(3)
// before it and 1 after. The face index wraps, so 7 gives the rows of face 1.
void fRenderEnvironmentPrefilter::FaceRows(uint32_t face, float rows[3][3])
{
    static const float kRows[6][3][3] = {
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r][c] = kRows[face % 6][r][c] * 0.57735026f;
}

// The table's wrapper is a member and is destroyed after this body, so its view is released before
// it. The device is a plain pointer and no reference to it is dropped here.
fRenderEnvironmentPrefilter::~fRenderEnvironmentPrefilter()
{
    GpuSafeRelease(m_brdfShader);
    GpuSafeRelease(m_prefilterShader);
    GpuSafeRelease(m_prefilterCopyShader);
    GpuSafeRelease(m_copyShader);
    GpuSafeRelease(m_sampler);
    if (m_faceConstants)
        m_faceConstants->Release();
    if (m_brdfUav)
        m_brdfUav->Release();
    if (m_brdfConstants)
        m_brdfConstants->Release();
}

// The caller must already have bound the shader and its input; this binds only the constants and
// the target, both in slot 0. A false return means that nothing was dispatched for the mip.
bool fRenderEnvironmentPrefilter::DispatchMip(f3dTexture* cube, uint32_t mip, uint32_t size, const uint32_t words[16])
{
    f3dUnorderedAccessView* target = f3dTexture::CreateUnorderedAccessView(m_device, cube, uint8_t(mip), cube->Format());
    if (!target)
        return false;
    GpuContext* c = m_device->PlatformContext();
    m_faceConstants->Update(words, 16, 4);
    GpuBuffer* cb = m_faceConstants->Resource()->buffer;
    GpuUnorderedAccessView* uav = target->Platform();
    c->CSSetConstantBuffers(0, 1, &cb);
    c->CSSetUnorderedAccessViews(0, 1, &uav);
    // The division rounds up so that small or uneven mips are still covered: size 1 takes 1 group
    // per axis, 12 takes 2 and 64 takes 8.
    c->Dispatch((size + 7) / 8, (size + 7) / 8, 1);
    GpuUnorderedAccessView* none = nullptr;
    // The target is unbound before its view is released, so the cube is not left bound for writing
    // when a later pass reads it.
    c->CSSetUnorderedAccessViews(0, 1, &none);
    target->Release();
    return true;
}

// The context argument is unused; the work goes to the device's own platform context. A missing
// cube, input view, shader or constant buffer makes the call do nothing, and the dispatch count
// then stays as it was.
void fRenderEnvironmentPrefilter::CopyFace(f3dTexture* face, f3dTexture* cube, uint32_t faceIndex, f3dContext*)
{
    f3dTextureResource* input = face ? face->Resource() : nullptr;
    if (!cube || !input || !input->view || !m_copyShader || !m_faceConstants)
        return;
    GpuContext* c = m_device->PlatformContext();
    GpuShaderResourceView* view = input->view;
    c->CSSetShaderResources(0, 1, &view);
    c->CSSetShader(m_copyShader);
    for (uint32_t mip = 0; mip < cube->MipCount(); ++mip)
    {
        // Each mip halves the width and stops at 1: a cube 256 wide has size 32 at mip 3.
        const uint32_t size = std::max(1u, uint32_t(cube->Width()) >> mip);
        const uint32_t words[16] = {faceIndex % 6, mip, size};
        m_copyDispatches += DispatchMip(cube, mip, size, words) ? 1 : 0;
    }
    // The face is unbound so that it can be rendered to again without still being bound as an
    // input.
    GpuShaderResourceView* noView = nullptr;
    c->CSSetShaderResources(0, 1, &noView);
    c->CSSetShader(nullptr);
}

void fRenderEnvironmentPrefilter::Prefilter(f3dTexture* source, f3dTexture* destination, uint32_t face, f3dContext* context)
{
    // The first run with both cubes present computes the table; a cube without its device
    // texture gives nothing to filter.
    if (!source || !destination)
        return;
    // The result is ignored on purpose of order only: filtering does not depend on the table, and
    // a failed table is tried again on the next call.
    ComputeBrdfTable(context);
    f3dTextureResource* input = source->Resource();
    // A source that has no device texture yet gets one here, and the resource is then read again
    // for the guard below.
    if (!input)
        input = (source->SetResource(m_device->CreateD3DTexture(source, nullptr)), source->Resource());
    if (!m_prefilterShader || !m_prefilterCopyShader || !m_sampler || !m_faceConstants || !input || !input->view)
        return;
    float rows[3][3];
    FaceRows(face, rows);
    GpuContext* c = m_device->PlatformContext();
    GpuShaderResourceView* view = input->view;
    GpuSamplerState* sampler = m_sampler;
    c->CSSetShaderResources(0, 1, &view);
    c->CSSetSamplers(0, 1, &sampler);
    // The shader changes only at mips 0 and 1. From mip 2 on the filter shader is still bound,
    // which holds because DispatchMip leaves the shader alone.
    for (uint32_t mip = 0; mip < destination->MipCount(); ++mip)
    {
        // Mip 0 is the source face as it is, the others the GGX filter (shaders without a branch
        // on the mip: see the shader).
        if (mip <= 1)
            c->CSSetShader(mip == 0 ? m_prefilterCopyShader : m_prefilterShader);
        // Each row of three floats starts on a four-word boundary, at words 0, 4 and 8, with the
        // fourth word left 0. Face, mip and size follow from word 12.
        uint32_t words[16] = {};
        for (int r = 0; r < 3; ++r)
            std::memcpy(&words[4 * r], rows[r], 12);
        const uint32_t size = std::max(1u, uint32_t(destination->Width()) >> mip);
        words[12] = face, words[13] = mip, words[14] = size;
        m_prefilterDispatches += DispatchMip(destination, mip, size, words) ? 1 : 0;
    }
    GpuShaderResourceView* noView = nullptr;
    c->CSSetShaderResources(0, 1, &noView);
    c->CSSetShader(nullptr);
}

// Returns at once after the first success. Any failure leaves the flag false, so a later call
// starts over.
bool fRenderEnvironmentPrefilter::ComputeBrdfTable(f3dContext* context)
{
    if (m_brdfComputed)
        return true;
    if (!m_device || !m_brdfShader || !m_brdfUav || !m_brdfConstants || !m_brdfConstants->Resource())
        return false;
    f3dComputeState* state = m_device->CreateComputeState(context ? context : m_device->ImmediateContext());
    if (!state)
        return false;
    state->constantBuffers.Set(0, m_brdfConstants->Resource()->buffer);
    state->unorderedAccess.Set(0, m_brdfUav->Platform());
    if (state->Platform())
        state->Platform()->CSSetShader(m_brdfShader);
    state->Flush();
    // 8 x 2 groups of 32 x 32 threads; those outside the table do nothing.
    const bool ran = state->Dispatch((kBrdfWidth + 15) / 16, (kBrdfHeight + 15) / 16, 1);
    // The table's write binding is cleared and flushed before the state ends, so that materials
    // can read the texture afterwards.
    state->unorderedAccess.Set(0, nullptr);
    state->Flush();
    state->End();
    // Only a state that recorded a command list has something to execute, and it has to be ended
    // first.
    if (state->HasCommandList())
        state->Execute();
    state->Release();
    // The flag follows the dispatch's own result, so a dispatch that did not run is not taken for
    // a finished table.
    m_brdfComputed = ran;
    m_brdfDispatches += ran ? 1 : 0;
    return ran;
}

