// A view's sky, the post-processing chain's first node: it draws the view's sky image (its
// environment node's, upsampled, sharpened at cloud quality 1, with the brightness curve, the
// discs of sun and moon coloured through the world's transmittance table and film grain) into the
// view's image wherever the scene left the main view's cleared colour (opaque black): the open
// sky. When the environment node offers no image (quiet, or nothing drawn) it draws the view's
// image-based-lighting cube there instead. Render thread only.
#pragma once

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
#include "render/views/system/PostProcessChain.h"

#include <atomic>
#include <memory>

class fRenderAtmosphericsEnvironmentNode;
class fRenderAtmosphericsNode;
class fTextureParameterBinder;

class fRenderAtmosphericsCompositeNode final : public PostEffectNode
{
public:
    // atmospherics: the world's root node (null: the node draws nothing); camera: the view's;
    // cube: the binder of the world's diffuse environment map, whose current texture is the
    // view's image-based-lighting cube (null: none).
    fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                                     fRenderAtmosphericsNode* atmospherics, const PostSkyOptions& options = {},
                                     const fTextureParameterBinder* cube = nullptr);
    ~fRenderAtmosphericsCompositeNode() override;

    // The view's environment node, whose image the composite draws (null: the cube).
    void SetSkyEnvironment(fRenderNode* environment) override;
    const fRenderAtmosphericsEnvironmentNode* Environment() const { return m_environment; }
    void Execute(fRenderContext* context) override;

    // The frame's camera and sizes as the passes see them.
    AtmosphericsFrame Frame() const;
    // How often the world's table built each layer (0 without the world's node).
    uint64_t LayersBuilt(uint32_t layer) const;
    // The frames that drew the view's cube in place of a sky image.
    std::atomic<uint64_t> cubeFrames{0};

private:
    const frCamera* m_camera;
    fRenderAtmosphericsNode* m_root;
    PostSkyOptions m_options;
    const fTextureParameterBinder* m_cube;
    fRenderAtmosphericsEnvironmentNode* m_environment = nullptr;
    std::unique_ptr<fRenderAtmosphericsCompositeConstants> m_composite;
    bool m_passTried = false;
};
