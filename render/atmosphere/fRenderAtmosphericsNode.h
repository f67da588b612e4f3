// A world's atmospherics root node: the 53 "Atmospherics." parameters, the cloud quality the
// view settings give it, and the world's lights as the atmosphere reads them (the first two
// directional lights of the lighting's query: sun and moon), the sky's shaders and the clouds'
// noise volume. The views' sky composites read it; it draws nothing itself.
#pragma once

#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/core/scene/fRenderNode.h"
#include "render/views/system/SceneLightInterfaces.h"

#include <cstdint>
#include <memory>
#include <mutex>

class GpuShader;
class f3dDevice;
class f3dTexture;
class f3dView;
class f3dxEffect;
class f3dxEffectPool;

class fRenderAtmosphericsLutNode;

// The directional lights of a world's light query as the atmosphere's light list.
class SceneAtmosphericsLights final : public fRenderAtmosphericsLightList
{
public:
    void SetQuery(const SceneLightQuery* query) { m_query = query; }
    uint32_t GetLightCount() const override;
    const fRenderAtmosphericsLight* GetLight(uint32_t i) const override;

private:
    class Light final : public fRenderAtmosphericsLight
    {
    public:
        void GetDirection(float out[4]) const override;
        // The light's own colour: the lighting keeps no horizon tint.
        void GetColour(float horizonFactor, float out[4]) const override;
        const fRenderDirectionalLight* light = nullptr;
    };
    const SceneLightQuery* m_query = nullptr;
    mutable Light m_lights[2];
};

class fRenderAtmosphericsNode final : public fRenderNode,
                                      public SceneLightQueryUser,
                                      public SceneParameterUser,
                                      public SceneViewGlobals
{
public:
    // Makes the transmittance table, its only child.
    explicit fRenderAtmosphericsNode(uint32_t cloudQuality);
    ~fRenderAtmosphericsNode() override;

    void SetLightQuery(const SceneLightQuery* query) override { m_lights.SetQuery(query); }
    // The "Atmospherics." values a scene's parameter table sets; names the node lacks are skipped.
    void ApplyParameters(const fRenderParameterGroup& group) override { m_parameters.ApplyParameters(group); }

    fRenderAtmosphericsParameters& Parameters() { return m_parameters; }
    const fRenderAtmosphericsParameters& Parameters() const { return m_parameters; }
    const fRenderAtmosphericsLightList* Lights() const { return &m_lights; }
    // The world's transmittance table, a layer per light, which every view reads.
    fRenderAtmosphericsLutNode* Table() const { return m_table.get(); }
    // One light's layer of the table (no reference for the caller); null before the table exists.
    f3dView* TableLayer(uint32_t layer) const;
    // The table's "gRTLutTexture" and "gRTLutData".
    uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) override;
    // 0: clouds off; scales the sky image's side.
    uint32_t CloudQuality() const { return m_cloudQuality; }
    // The sky's compute shaders, made on the first view's device and shared by every view of the
    // world (capture views come and go; each new shader is compiled again by the driver). Null
    // without compute support or a compiled shader; a failed creation is in the device's errors.
    GpuShader* Shader(f3dDevice* device, AtmosphericsShader shader);

    // The packed effects "atmospherics" and "compositeAtmospherics", loaded through the first pool
    // that asks and shared by every view's passes, each of which writes every constant before it
    // draws. Null without a pool or a packed effect.
    f3dxEffect* Effect(f3dxEffectPool* pool, AtmosphericsEffect effect = AtmosphericsEffect::kAtmospherics);

    // The clouds' worley noise volume (32 x 32 x 32 half-float pairs), built on the first request
    // and kept for the world; null without a device or when the device refuses it.
    f3dTexture* NoiseVolume(f3dDevice* device);

    // A 1 x 1 texture of zeros (2D RGBA bytes, or a 1 x 1 x 1 volume of two half floats) for an
    // effect's texture that has no source: the effects draw only with every texture bound. Made on
    // the first request; null without a device or when the device refuses it.
    f3dTexture* Blank(f3dDevice* device, bool volume);

private:
    fRenderAtmosphericsParameters m_parameters;
    SceneAtmosphericsLights m_lights;
    uint32_t m_cloudQuality;
    std::unique_ptr<fRenderAtmosphericsLutNode> m_table;
    std::mutex m_shaderLock;
    f3dDevice* m_shaderDevice = nullptr;
    bool m_shadersMade = false;
    GpuShader* m_shaders[uint32_t(AtmosphericsShader::kCount)] = {};
    f3dxEffectPool* m_effectPool = nullptr;
    f3dxEffect* m_effects[2] = {};
    std::mutex m_volumeLock;
    f3dDevice* m_volumeDevice = nullptr;
    f3dTexture* m_volume = nullptr;
    f3dDevice* m_blankDevice = nullptr;
    f3dTexture* m_blanks[2] = {};
};
