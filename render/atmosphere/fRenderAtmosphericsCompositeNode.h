// A view's sky, the post-processing chain's first node: each frame it reads the world's
// transmittance table (which the view's clouds, froxels and sun flare read too), draws the sky image with the packed effect's background
// technique (the view's screen directions integrated through the atmosphere, at the sky side of
// the world's cloud quality), softens it when the quality is at most 1, and draws the packed
// composite into the view's image wherever the scene left the main view's cleared colour (opaque
// black): the open sky. Render thread only.
#pragma once

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"
#include "render/views/system/PostProcessChain.h"

#include <atomic>
#include <memory>

class fRenderAtmosphericsNode;

class fRenderAtmosphericsCompositeNode final : public PostEffectNode
{
public:
    enum Target : uint32_t
    {
        kSky,
        kSkyBlurred,
        kTargetCount,
    };

    // atmospherics: the world's root node (null: the node draws nothing); camera: the view's;
    // environment: the world's diffuse environment map the view may watch (null: none).
    fRenderAtmosphericsCompositeNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                                     fRenderAtmosphericsNode* atmospherics, const PostSkyOptions& options = {},
                                     const fRenderTexture* environment = nullptr);
    ~fRenderAtmosphericsCompositeNode() override;

    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void Prepare(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;

    // The frame's camera and sizes as the passes see them.
    AtmosphericsFrame Frame() const;
    uint32_t SkySide() const { return m_side; }
    // Whether the sky image is softened before the composite (cloud quality at most 1).
    bool Blurred() const;
    // How often the world's table built each layer (0 without the world's node).
    uint64_t LayersBuilt(uint32_t layer) const;
    // Once a watching view's environment map held no texture, the sky counts as missing one.
    bool EnvironmentMissing() const { return m_environmentMissing; }
    const SymbolHandle& TargetName(Target t) const { return targetNames[t]; }

    // Written by the render work, read between frames.
    std::atomic<uint32_t> side{0};

private:
    void DeclareTargets();
    // The sky image's side for the current view size and settings.
    uint32_t ComputeSide() const;
    // The background pass and the composite's constants over the world's two effects, made at
    // the first frame; false without the effects.
    bool MakePasses();

    const frCamera* m_camera;
    fRenderAtmosphericsNode* m_root;
    PostSkyOptions m_options;
    const fRenderTexture* m_environment;
    bool m_environmentMissing = false;
    uint32_t m_side = 0;
    fRenderAtmosphericsSources m_sources;
    std::unique_ptr<fRenderAtmosphericsEffectNode> m_background;
    std::unique_ptr<fRenderAtmosphericsCompositeConstants> m_composite;
    bool m_passesTried = false;
};
