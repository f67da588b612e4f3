// Hands the model instance manager's batches to the atlas model renderer, one submission per
// batch: the batch's material set becomes the atlas materials (the programs each pass draws)
// that the frame's draw lists read, so those lists live until the frame's lists are reset.
// Render thread only.
#pragma once

#include "render/views/models/ModelInstanceManager.h"

#include <cstdint>
#include <deque>
#include <vector>

struct frAtlasMaterial;

// The atlas material of a material set's entry (the entry may be null: a name that did not
// resolve), showing the texture in place of the material's own when one is given; null draws
// nothing of the meshes that use it.
class ModelAtlasMaterials
{
public:
    virtual const frAtlasMaterial* AtlasMaterial(const fMaterial* material, uint32_t index, f3dTexture* texture) = 0;

protected:
    ~ModelAtlasMaterials() = default;
};

class ModelAtlasDraws final : public ModelDrawSink
{
public:
    ModelAtlasDraws(frAtlasModelRenderer& atlas, ModelAtlasMaterials& materials) : m_atlas(atlas), m_materials(materials) {}

    void AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                      const frAtlasPassState* const* lightBindings, const void* const* streams, uint32_t count,
                      const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags,
                      f3dTexture* texture) override;
    // After the atlas renderer's lists are reset: the material lists are reused.
    void ResetFrame();

    uint64_t Submissions() const { return m_submissions; }
    uint64_t Instances() const { return m_instances; }

private:
    frAtlasModelRenderer& m_atlas;
    ModelAtlasMaterials& m_materials;
    // One list per submission of the frame; a deque keeps the lists where they are as it grows.
    std::deque<std::vector<const frAtlasMaterial*>> m_lists;
    size_t m_used = 0;
    uint64_t m_submissions = 0;
    uint64_t m_instances = 0;
};
