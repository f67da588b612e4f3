// The model layer's render start-up steps.
#include "render/models/frModelRenderSetup.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dxEffect.h"
#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/frAtlasMainPassMaterial.h"
#include "render/models/frModelResources.h"
#include "render/particles/renderer/frParticleRenderer.h"

namespace
{
// Builds the model layer's renderers around one atlas renderer and gives that renderer a way to
// write the global effect's parameters. CreateRenderers makes each object after the ones it refers
// to, and DestroyRenderers drops them in reverse, because the later ones were given raw pointers
// or references to the earlier ones. Parameters travel as handles: Find turns a name into one, the
// Set methods turn it back, and a handle that leads to no parameter makes the write do nothing.
const frAtlasStreamTypeDesc kModelSetupAnimationTypes[2] = {
    {"gfrAnimationBoneStreamData", "gfrAnimationBoneStreamDataEnable", nullptr, frModelRenderSetup::kAnimationPlaceholderBytes, 0,
     nullptr},
    {"gfrAnimationPoseStreamData", "gfrAnimationPoseStreamDataEnable", nullptr, frModelRenderSetup::kAnimationPlaceholderBytes, 0,
     nullptr},
};
// The extrusion program's digit of the atlas draw key.
constexpr uint32_t kExtrusionProgram = 2;
// Painted metal and kerb stone, for pieces whose materials carry no texture.
constexpr uint32_t kExtrusionDefaultColour = 0xFF99999E;
} // namespace

uint32_t frAtlasGlobalEffectParameters::Find(const char* name)
{
    // Without an effect or a name the result is 0, which At maps to null, so binders need no test
    // of their own.
    f3dxEffectParam* p = m_effect && name ? m_effect->FindParameter(name, true) : nullptr;
    if (!p)
        return 0;
    // A parameter found before keeps its handle: binders look their names up every frame.
    for (size_t i = 0; i < m_found.size(); ++i)
        if (m_found[i] == p)
            return uint32_t(i + 1);
    // A handle is the position plus one, so entries may be appended but not removed or reordered:
    // the second parameter found gets 2, and At(2) reads m_found[1].
    m_found.push_back(p);
    return uint32_t(m_found.size());
}

void frAtlasGlobalEffectParameters::SetBuffer(uint32_t parameter, f3dBuffer* buffer)
{
    if (f3dxEffectParam* p = At(parameter))
    {
        // The effect takes an array of objects, so the one buffer goes in as an array of length
        // one. A null buffer is still passed on, as a null entry.
        void* object = buffer;
        m_effect->SetResources(p, &object, 1);
    }
}

void frAtlasGlobalEffectParameters::SetInt(uint32_t parameter, int32_t value)
{
    if (f3dxEffectParam* p = At(parameter))
        m_effect->SetRawValue(p, &value);
}

void frAtlasGlobalEffectParameters::SetFloat3(uint32_t parameter, const float* xyz)
{
    if (f3dxEffectParam* p = At(parameter))
        m_effect->SetRawValue(p, xyz);
}

void frAtlasGlobalEffectParameters::SetMatrix(uint32_t parameter, const float* values)
{
    if (f3dxEffectParam* p = At(parameter))
        m_effect->SetMatrix(p, values);
}

frModelRenderSetup::frModelRenderSetup() = default;

frModelRenderSetup::~frModelRenderSetup() { DestroyRenderers(); }

void frModelRenderSetup::RegisterModelTypes(f3dDevice* device) { RegisterModelResourceTypes(device); }

bool frModelRenderSetup::CreateRenderers(fRenderPipeline& pipeline, const uint32_t* viewMaskTable)
{
    // A repeated call starts over, so pointers taken from the accessors before it no longer hold.
    DestroyRenderers();
    // A pipeline without global state gives a null effect; the renderers are still built and their
    // parameter writes are dropped.
    f3dxEffect* global = pipeline.GlobalState() ? pipeline.GlobalState()->GlobalEffect() : nullptr;
    m_parameters = std::make_unique<frAtlasGlobalEffectParameters>(global);
    m_atlas = std::make_unique<frAtlasModelRenderer>(&pipeline, m_parameters.get(), viewMaskTable);
    for (uint32_t i = 0; i < 2; ++i)
        m_animation[i] = m_atlas->RegisterStreamDataType(kModelSetupAnimationTypes[i]);
    m_extrusion = std::make_unique<ExtrusionAtlasDraws>(*m_atlas);
    m_extrusionMaterial = std::make_unique<frAtlasMainPassMaterial>(&pipeline, "Extrusion", kExtrusionProgram, kExtrusionDefaultColour);
    // After the atlas renderer, whose model particles it hands on.
    m_particles = std::make_unique<frParticleRenderer>(&pipeline, pipeline.Settings().device);
    return m_atlas->Slot() >= 0;
}

void frModelRenderSetup::DestroyRenderers()
{
    // The atlas renderer goes after its users and before the parameters, which it holds by raw
    // pointer. The animation types came from the atlas renderer, so their pointers are cleared
    // with it.
    m_particles.reset();
    m_extrusionMaterial.reset();
    m_extrusion.reset();
    m_atlas.reset();
    m_parameters.reset();
    m_animation[0] = m_animation[1] = nullptr;
}
