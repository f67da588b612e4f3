// The atmospherics root node's light list.
#include "render/atmosphere/fRenderAtmosphericsNode.h"

#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dDevice.h"

#include <algorithm>
#include <cstring>

fRenderAtmosphericsNode::~fRenderAtmosphericsNode()
{
    for (GpuShader*& s : m_shaders)
        GpuSafeRelease(s);
}

GpuShader* fRenderAtmosphericsNode::Shader(f3dDevice* device, AtmosphericsShader shader)
{
    std::lock_guard<std::mutex> lock(m_shaderLock);
    if (!m_shadersMade && device)
    {
        m_shadersMade = true;
        m_shaderDevice = device;
        for (uint32_t i = 0; i < uint32_t(AtmosphericsShader::kCount) && device->Caps().computeLevel != 0; ++i)
        {
            const AtmosphericsShaderCode code = GetAtmosphericsShaderCode(AtmosphericsShader(i));
            if (!code.code)
                continue;
            const GpuResult r = device->PlatformDevice()->CreateComputeShader(code.code, code.size, &m_shaders[i]);
            if (!f3dDevice::CheckResult(r, device->PlatformDevice()))
                GpuSafeRelease(m_shaders[i]);
        }
    }
    return device == m_shaderDevice ? m_shaders[uint32_t(shader)] : nullptr;
}

uint32_t SceneAtmosphericsLights::GetLightCount() const { return m_query ? m_query->DirectionalLightCount() : 0u; }

const fRenderAtmosphericsLight* SceneAtmosphericsLights::GetLight(uint32_t i) const
{
    const fRenderDirectionalLight* light = m_query && i < 2 ? m_query->DirectionalLight(i) : nullptr;
    if (!light)
        return nullptr;
    m_lights[i].light = light;
    return &m_lights[i];
}

void SceneAtmosphericsLights::Light::GetDirection(float out[4]) const { std::memcpy(out, light->Direction(), 4 * sizeof(float)); }

void SceneAtmosphericsLights::Light::GetColour(float, float out[4]) const { std::memcpy(out, light->Colour(), 4 * sizeof(float)); }
