// The model batches' submissions to the atlas model renderer.
#include "render/views/models/ModelAtlasDraws.h"

#include "render/core/material/fMaterial.h"
#include "render/models/frAtlasModelRenderer.h"

void ModelAtlasDraws::AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                                   const frAtlasPassState* const* lightBindings, const void* const* streams,
                                   uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                                   uint32_t flags, f3dTexture* texture)
{
    if (m_used == m_lists.size())
        m_lists.emplace_back();
    std::vector<const frAtlasMaterial*>& list = m_lists[m_used++];
    const uint32_t n = materials ? materials->Count() : 0;
    list.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        list[i] = m_materials.AtlasMaterial(materials->Entries()[i], i, texture);
    // The level of each instance is in its flags word; the submission's own bucket is 0.
    // The atlas may be shared with other submitters: the models' draws are counted apart.
    m_atlas.SetSubmitTally(frAtlasModelRenderer::kTallyModels);
    m_atlas.AddInstances(layout, model, 0, list.data(), lightBindings, streams, count, bindings, masks, flags);
    m_atlas.SetSubmitTally(frAtlasModelRenderer::kTallyDefault);
    ++m_submissions;
    m_instances += count;
}

void ModelAtlasDraws::ResetFrame()
{
    m_used = 0;
    m_submissions = 0;
    m_instances = 0;
}
