// The model layer's part of render start-up: the model resource types on the device, the atlas
// model renderer in the scene renderer's renderer table with its parameters on the global effect,
// and the animation runtime's two stream-data types, which stand as 16-byte zero elements until
// the animation runtime registers its own. The render system calls the three steps in order and
// destroys the renderers before the scene renderer goes.
#pragma once

#include "render/models/frAtlasModelRenderer.h"

#include <cstdint>
#include <memory>

class frParticleRenderer;

class ExtrusionAtlasDraws;
class frAtlasMainPassMaterial;
class f3dDevice;
class f3dxEffect;
struct f3dxEffectParam;
class fRenderPipeline;

// The renderer's parameters as the global effect holds them, written for the calling thread's
// slot.
class frAtlasGlobalEffectParameters final : public frAtlasEffectParameters
{
public:
    explicit frAtlasGlobalEffectParameters(f3dxEffect* effect) : m_effect(effect) {}
    uint32_t Find(const char* name) override;
    void SetBuffer(uint32_t parameter, f3dBuffer* buffer) override;
    void SetInt(uint32_t parameter, int32_t value) override;
    void SetFloat3(uint32_t parameter, const float* xyz) override;
    void SetMatrix(uint32_t parameter, const float* values) override;

private:
    f3dxEffectParam* At(uint32_t parameter) const
    {
        return parameter && parameter <= m_found.size() ? m_found[parameter - 1] : nullptr;
    }
    f3dxEffect* m_effect;
    std::vector<f3dxEffectParam*> m_found;
};

class frModelRenderSetup
{
public:
    static constexpr uint32_t kAnimationPlaceholderBytes = 16;

    frModelRenderSetup();
    ~frModelRenderSetup();
    frModelRenderSetup(const frModelRenderSetup&) = delete;
    frModelRenderSetup& operator=(const frModelRenderSetup&) = delete;

    void RegisterModelTypes(f3dDevice* device);
    // viewMaskTable: the 512 view masks of the visibility classes. False when the renderer has
    // no renderer index (the table was full): it then draws nothing.
    bool CreateRenderers(fRenderPipeline& pipeline, const uint32_t* viewMaskTable);
    void DestroyRenderers();

    frAtlasModelRenderer* AtlasRenderer() const { return m_atlas.get(); }
    frParticleRenderer* ParticleRenderer() const { return m_particles.get(); }
    // The extrusion stream-data type on the atlas renderer and the sink of the extrusion draws.
    ExtrusionAtlasDraws* ExtrusionDraws() const { return m_extrusion.get(); }
    frAtlasEffectParameters* Parameters() const { return m_parameters.get(); }
    // The global effect file's extrusion program in the pipeline's main passes.
    frAtlasMainPassMaterial* ExtrusionMaterial() const { return m_extrusionMaterial.get(); }
    frAtlasStreamType* AnimationType(uint32_t i) const { return i < 2 ? m_animation[i] : nullptr; }

private:
    std::unique_ptr<frAtlasGlobalEffectParameters> m_parameters;
    std::unique_ptr<frAtlasModelRenderer> m_atlas;
    std::unique_ptr<frParticleRenderer> m_particles;
    std::unique_ptr<ExtrusionAtlasDraws> m_extrusion;
    std::unique_ptr<frAtlasMainPassMaterial> m_extrusionMaterial;
    frAtlasStreamType* m_animation[2] = {};
};
