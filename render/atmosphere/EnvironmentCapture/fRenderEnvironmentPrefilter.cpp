// The environment BRDF table's compute pass and the capture cube pool.
#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <algorithm>

namespace
{
constexpr uint16_t kBrdfFlags = kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
}  // namespace

fRenderEnvironmentPrefilter::fRenderEnvironmentPrefilter(f3dDevice* device) : m_device(device)
{
    if (!device)
        return;
    m_brdfTexture.Create(device, kBrdfFormat, kBrdfWidth, kBrdfHeight, kBrdfFlags, 1);
    if (m_brdfTexture.Texture())
        m_brdfUav = f3dTexture::CreateUnorderedAccessView(device, m_brdfTexture.Texture(), 0, kBrdfFormat);
    const uint32_t constants[4] = {kBrdfWidth, kBrdfHeight, 8, 2};
    m_brdfConstants = device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 16, nullptr);
    if (void* at = m_brdfConstants ? m_brdfConstants->Lock(1) : nullptr)
    {
        std::copy(constants, constants + 4, static_cast<uint32_t*>(at));
        m_brdfConstants->Unlock();
    }
    const AtmosphericsShaderCode code = GetAtmosphericsShaderCode(AtmosphericsShader::kEnvironmentBrdf);
    // Shaders whose creation fails stay null; the device records the error.
    if (code.code && device->Caps().computeLevel != 0 &&
        !f3dDevice::CheckResult(device->PlatformDevice()->CreateComputeShader(code.code, code.size, &m_brdfShader),
                                device->PlatformDevice()))
        GpuSafeRelease(m_brdfShader);
}

fRenderEnvironmentPrefilter::~fRenderEnvironmentPrefilter()
{
    GpuSafeRelease(m_brdfShader);
    if (m_brdfUav)
        m_brdfUav->Release();
    if (m_brdfConstants)
        m_brdfConstants->Release();
}

void fRenderEnvironmentPrefilter::Prefilter(f3dTexture* source, f3dTexture* destination, uint32_t, f3dContext* context)
{
    // The first run with both cubes present computes the table.
    if (source && destination)
        ComputeBrdfTable(context);
}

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
    state->unorderedAccess.Set(0, nullptr);
    state->Flush();
    state->End();
    if (state->HasCommandList())
        state->Execute();
    state->Release();
    m_brdfComputed = ran;
    m_brdfDispatches += ran ? 1 : 0;
    return ran;
}

