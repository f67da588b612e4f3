// A view's sky, the main render view's first node: before the scene's passes it draws the view's
// sky image (its environment node's, upsampled, sharpened at cloud quality 1, with the brightness
// curve, the discs of sun and moon coloured through the world's transmittance table and film
// grain) over the view colour wherever the view's depth pre-pass left the far plane, so wherever the
// scene then draws nothing the sky shows: the open sky. The pixels a surface covers are the scene's
// (its passes draw them opaque), so the sky's pixel stage, the dearest full-screen one of a frame
// on a software driver, never runs under the ground. When the environment node offers no image
// (quiet, or nothing drawn) it draws the view's image-based-lighting cube instead. Render thread
// only.
#pragma once

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/device/f3dObject.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <memory>

class f3dDepthStencilState;
class fRenderAtmosphericsEnvironmentNode;
class fRenderAtmosphericsNode;
class fTextureParameterBinder;

class fRenderAtmosphericsCompositeNode final : public fRenderBuiltInNode, public AtmosphericsCompositeControl
{
public:
    // discs: whether the view shows the sun's and moon's discs.
    explicit fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, bool discs = true);
    ~fRenderAtmosphericsCompositeNode() override;

    // atmospherics: the world's root node (null: the node draws nothing); environment: the view's
    // node that draws its sky image (null: the cube); cube: the binder of the world's diffuse
    // environment map, whose current texture is the view's image-based-lighting cube (null:
    // none); colour: the view's colour target (null: the node draws nothing).
    void SetView(uint32_t width, uint32_t height, const frCamera* camera, fRenderNode* atmospherics, fRenderNode* environment,
                 const fTextureParameterBinder* cube, fTargetBinder* colour) override;
    const fRenderAtmosphericsEnvironmentNode* Environment() const { return m_environment; }
    const fTextureParameterBinder* Cube() const { return m_cube; }
    void Execute(fRenderContext* context) override;

    // The frame's camera and sizes as the passes see them.
    AtmosphericsFrame Frame() const;
    // How often the world's table built each layer (0 without the world's node).
    uint64_t LayersBuilt(uint32_t layer) const;
    // The frames that drew the view's cube in place of a sky image.
    std::atomic<uint64_t> cubeFrames{0};

private:
    const frCamera* m_camera = nullptr;
    fRenderAtmosphericsNode* m_root = nullptr;
    bool m_discs;
    const fTextureParameterBinder* m_cube = nullptr;
    fRenderAtmosphericsEnvironmentNode* m_environment = nullptr;
    std::unique_ptr<fRenderAtmosphericsCompositeConstants> m_composite;
    bool m_passTried = false;
    // Tests the view's depth for the far plane and writes none.
    f3dRef<f3dDepthStencilState> m_farOnly;
};
