// A view's sky image: the packed atmospherics effect's background technique draws the view's
// screen directions, integrated through the world's atmosphere, into a square image of the side
// the cloud settings give (the view's width over the divisor when it follows the view), softened
// at cloud quality 1 and below; the view's sky composite draws it. A view that watches its
// material list's "c_envmapDiffuseTexture" goes quiet while that entry holds a texture (the
// composite then draws the cube), and once the entry is missing its sky counts the environment
// missing for good. Render thread only; the side and frame counts are read between frames.
#pragma once

#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/views/system/PostProcessChain.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <memory>

class fRenderAtmosphericsNode;
class fShaderParameterBinder;

class fRenderAtmosphericsEnvironmentNode final : public fRenderBuiltInNode, public AtmosphericsEnvironmentControl
{
public:
    enum Target : uint32_t
    {
        kSky,         // the background technique's image
        kSkyBlurred,  // its softened copy, at cloud quality 1 and below
        kTargetCount,
    };

    explicit fRenderAtmosphericsEnvironmentNode(fRenderPipeline* pipeline, const PostSkyOptions& options = {});
    ~fRenderAtmosphericsEnvironmentNode() override;

    void SetView(uint32_t width, uint32_t height, fRenderTargetPool* pool, const frCamera* camera, fRenderNode* atmospherics,
                 const fArray<fShaderParameterBinder*>* materials) override;
    void ReleaseTargets() override;

    // The watch of the material list: quiet while its environment entry holds a texture.
    void OnBeginRender() override;
    // The side again for the current settings: the images are made again when it changed.
    void PrepareResources() override;
    void Prepare(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;
    // Draws the sky image and softens it.
    void Execute(fRenderContext* context) override;

    // The image the composite draws this frame (the softened one when the frame softened it);
    // null while the node is quiet or has drawn nothing yet.
    f3dTexture* AtmosphericTexture() const;
    bool Active() const { return m_active; }
    uint32_t SkySide() const { return m_side; }
    // Whether the image is softened (cloud quality at most 1).
    bool Blurred() const;
    bool EnvironmentMissing() const { return m_environmentMissing; }
    fRenderAtmosphericsNode* Root() const { return m_root; }
    const frCamera* Camera() const { return m_camera; }
    const PostSkyOptions& Options() const { return m_options; }
    const SymbolHandle& TargetName(Target t) const { return targetNames[t]; }
    // The side the settings give for the view's width.
    uint32_t ComputeSide() const;

    // Written by the render work, read between frames.
    std::atomic<uint32_t> side{0};
    std::atomic<uint64_t> framesDrawn{0};
    // Of those, the frames that kept the image of an earlier one (nothing it reads changed).
    std::atomic<uint64_t> framesKept{0};

private:
    void DeclareTargets();
    void RemoveTargets();
    // The material list's environment entry holds a texture (the last binder of that name is the
    // one materials see).
    bool EnvironmentPresent() const;
    // The background pass over the world's effect, made at the first frame; false without it.
    bool MakePass();

    PostSkyOptions m_options;
    const frCamera* m_camera = nullptr;
    fRenderAtmosphericsNode* m_root = nullptr;
    const fArray<fShaderParameterBinder*>* m_materials = nullptr;
    uint32_t m_side = 0;
    bool m_active = true;
    // The targets hold the images of the last Execute that reached its end (not removed since).
    bool m_imagesValid = false;
    bool m_environmentMissing = false;
    bool m_drawn = false;      // the last frame drew the image
    bool m_processed = false;  // ... and softened it
    fRenderAtmosphericsSources m_sources;
    std::unique_ptr<fRenderAtmosphericsEffectNode> m_background;
    bool m_passTried = false;
};
