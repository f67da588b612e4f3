// The atmospherics root node's light list, shaders, effect and noise volume.
#include "render/atmosphere/fRenderAtmosphericsNode.h"

#include "render/atmosphere/AtmosphericsWorley.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"

#include <algorithm>
#include <cstring>

// Holds the resources the atmosphere's passes share and owns the transmittance table as a child
// node. Effects, compute shaders, the noise volume and the blank textures are made on first
// request and tied to the first pool or device that asks; a request with another one gets null.
// Callers receive plain pointers without an added reference, so they must not release them or use
// them after this node is gone. One lock guards effects and shaders, another the volume and
// blanks. The light adapters at the end present the world's directional lights to the passes.
fRenderAtmosphericsNode::fRenderAtmosphericsNode(uint32_t cloudQuality) : m_cloudQuality(cloudQuality)
{
    m_table = std::make_unique<fRenderAtmosphericsLutNode>(this);
    AddChild(m_table.get());
}

fRenderAtmosphericsNode::~fRenderAtmosphericsNode()
{
    // The table releases its targets first; the shaders and the effect it used go after it.
    RemoveChild(m_table.get());
    m_table.reset();
    for (GpuShader*& s : m_shaders)
        GpuSafeRelease(s);
    for (f3dTexture* t : {m_volume, m_blanks[0], m_blanks[1]})
        if (t)
            t->Release();
    for (f3dxEffect* e : m_effects)
        if (e)
            e->Release();
}

// The first non-null pool loads both effects together, whichever one was asked for. If pool A came
// first, a later call with pool B returns null although the effects exist. A load that gave null
// stays null, because the pool is already recorded.
f3dxEffect* fRenderAtmosphericsNode::Effect(f3dxEffectPool* pool, AtmosphericsEffect effect)
{
    std::lock_guard<std::mutex> lock(m_shaderLock);
    if (!m_effectPool && pool)
    {
        m_effectPool = pool;
        for (AtmosphericsEffect e : {AtmosphericsEffect::kAtmospherics, AtmosphericsEffect::kComposite})
            m_effects[uint32_t(e)] = LoadAtmosphericsEffect(pool, e);
    }
    return pool == m_effectPool && uint32_t(effect) < 2 ? m_effects[uint32_t(effect)] : nullptr;
}

// The noise is computed on the CPU inside the lock, so a second caller waits for the finished
// volume instead of building its own. The device is recorded before the work starts, which makes a
// failed build final: later calls return null without repeating the cost.
f3dTexture* fRenderAtmosphericsNode::NoiseVolume(f3dDevice* device)
{
    constexpr uint32_t S = kAtmosphericsWorleySide;
    constexpr uint8_t kVolumeFormat = 43;  // R16G16f_In16
    std::lock_guard<std::mutex> lock(m_volumeLock);
    if (!m_volumeDevice && device)
    {
        m_volumeDevice = device;
        std::vector<float> raw;
        AtmosphericsWorleyRaw(&raw);
        std::vector<uint32_t> texels;
        AtmosphericsWorleyTexels(raw, &texels);
        if ((m_volume = device->CreateTexture3D(kVolumeFormat, S, S, S, 1, kf3dTexture_ShaderResource)))
        {
            // Each texel packs two 16-bit channels into four bytes, hence S * 4 bytes a row and S
            // * S * 4 a slice.
            const f3dTextureInitData init = {texels.data(), S * 4, S * S * 4};
            if (f3dTextureResource* resource = device->CreateD3DTexture(m_volume, &init))
                m_volume->SetResource(resource);
            else
            {
                // A texture object without its resource is dropped, so callers can take non-null
                // to mean a filled volume.
                m_volume->Release();
                m_volume = nullptr;
            }
        }
    }
    return device == m_volumeDevice ? m_volume : nullptr;
}

// Gives a single zero texel, 2D or 3D, to fill a slot that has no real texture. Unlike the noise
// volume, a failed creation leaves the slot null and the next call tries again.
f3dTexture* fRenderAtmosphericsNode::Blank(f3dDevice* device, bool volume)
{
    std::lock_guard<std::mutex> lock(m_volumeLock);
    if (!m_blankDevice && device)
        m_blankDevice = device;
    if (!device || device != m_blankDevice)
        return nullptr;
    // A reference to the slot, so the assignments below store the texture for later calls.
    f3dTexture*& blank = m_blanks[volume ? 1 : 0];
    if (!blank)
    {
        static const uint32_t kZero = 0;
        const f3dTextureInitData init = {&kZero, 4, 4};
        blank = volume ? device->CreateTexture3D(43, 1, 1, 1, 1, kf3dTexture_ShaderResource)  // R16G16f_In16
                       : device->CreateTexture2D(59, 1, 1, 1, kf3dTexture_ShaderResource, 0, 1, &init);  // R8G8B8A8un_In8
        // The 2D blank received its texel at creation; the 3D one still needs its resource made
        // from the same four bytes.
        if (blank && volume)
        {
            if (f3dTextureResource* resource = device->CreateD3DTexture(blank, &init))
                blank->SetResource(resource);
            else
            {
                blank->Release();
                blank = nullptr;
            }
        }
    }
    return blank;
}

// The first device builds the whole set in one go. With compute level 0 the loop makes none, and a
// refused shader is released on its own without stopping the rest, so callers must test the one
// they get.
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

f3dView* fRenderAtmosphericsNode::TableLayer(uint32_t layer) const { return m_table ? m_table->LayerView(layer) : nullptr; }

uint32_t fRenderAtmosphericsNode::ViewBinders(fShaderParameterBinder* out[kViewBinders])
{
    return m_table ? m_table->ViewBinders(out) : 0u;
}

// This is the full count, while GetLight serves only indices 0 and 1: with three directional
// lights it returns 3, and GetLight(2) is null.
uint32_t SceneAtmosphericsLights::GetLightCount() const { return m_query ? m_query->DirectionalLightCount() : 0u; }

// Each index has one adapter that is pointed at the current light on every call. The returned
// address therefore stays the same for an index, which FindLightIndex's comparison relies on, but
// an adapter kept from earlier reports whichever light was fetched last.
const fRenderAtmosphericsLight* SceneAtmosphericsLights::GetLight(uint32_t i) const
{
    const fRenderDirectionalLight* light = m_query && i < 2 ? m_query->DirectionalLight(i) : nullptr;
    if (!light)
        return nullptr;
    m_lights[i].light = light;
    return &m_lights[i];
}

// Copies four floats, so both the source and the caller's array must hold four even though the
// last is unused.
void SceneAtmosphericsLights::Light::GetDirection(float out[4]) const { std::memcpy(out, light->Direction(), 4 * sizeof(float)); }

// The horizon factor is ignored: 0 and 1 give the same colour.
void SceneAtmosphericsLights::Light::GetColour(float, float out[4]) const { std::memcpy(out, light->Colour(), 4 * sizeof(float)); }
