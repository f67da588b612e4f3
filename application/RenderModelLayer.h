// The model layer's place in the render system: the model stream-data types and the shared atlas
// model renderer, made at the render system's start and gone before its scene renderer. Until
// the views exist the renderer reads an empty view-class table, so it draws for no view.
#pragma once

#include "render/views/system/RenderSystem.h"

#include <cstdint>
#include <memory>

class frModelRenderSetup;
class frSpeedTreeRenderer;
class SceneGraphTreeFactory;
class f3dDevice;

class RenderModelLayer final : public RenderSystemModelHooks
{
public:
    explicit RenderModelLayer(f3dDevice* device);
    ~RenderModelLayer() override;
    RenderModelLayer(const RenderModelLayer&) = delete;
    RenderModelLayer& operator=(const RenderModelLayer&) = delete;

    void RegisterModelTypes(RenderSystem& system) override;
    void CreateRenderers(RenderSystem& system, fRenderPipeline& pipeline) override;
    void DestroyRenderers(RenderSystem& system) override;
    frAtlasModelRenderer* AtlasRenderer() const override;
    frParticleRenderer* ParticleRenderer() const override;

    // True while the atlas renderer holds a slot in the scene renderer's table.
    bool HasAtlasRenderer() const { return m_atlasReady; }
    // The tree renderer, in the scene renderer's table from CreateRenderers to DestroyRenderers.
    frSpeedTreeRenderer* TreeRenderer() const { return m_trees.get(); }

private:
    // The tree render manager's forest factory when it is the scene graph's, else null.
    static SceneGraphTreeFactory* SceneGraphFactory();

    f3dDevice* m_device;
    std::unique_ptr<frModelRenderSetup> m_setup;
    std::unique_ptr<frSpeedTreeRenderer> m_trees;
    // Two header words, then the 512 view masks of the visibility classes.
    uint32_t m_viewClasses[2 + 512] = {};
    bool m_atlasReady = false;
};
