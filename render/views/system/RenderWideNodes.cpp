// The render-wide nodes' steps.
#include "render/views/system/RenderWideNodes.h"

#include "kestro/src/core/movie/fMovie.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/InterfaceLayer.h"
#include "render/views/system/fRenderWaterNode.h"
#include "render/views/system/fRenderGrid.h"
#include "render/views/system/fRenderImageCaptureNode.h"
#include "render/views/system/fRenderSkinningProcessorNode.h"

#include <new>

// The base's target pointers are aimed at this node's own members, so SetTargets can swap textures
// later without touching them.
OutputTargetNode::OutputTargetNode(f3dDevice* device, fRenderTexture* colour, fRenderTexture* depth)
    : m_device(device), m_colour(colour), m_depth(depth)
{
    colourTarget = &m_colour;
    depthTarget = &m_depth;
}

// Unpacks the 0xAARRGGBB colour into floats in red, green, blue, alpha order: 0x80FF4000 gives
// 1.0, about 0.251, 0.0 and about 0.502. The clear record keeps the packed form.
void OutputTargetNode::SetClear(uint32_t flags, uint32_t argb, float depth)
{
    m_clearFlags = flags;
    m_clearColour = argb;
    m_clearFloats[0] = float((argb >> 16) & 0xFF) / 255.0f;
    m_clearFloats[1] = float((argb >> 8) & 0xFF) / 255.0f;
    m_clearFloats[2] = float(argb & 0xFF) / 255.0f;
    m_clearFloats[3] = float((argb >> 24) & 0xFF) / 255.0f;
    m_clearDepth = depth;
    m_clearStencil = 0;
    m_clearEnabled = flags != 0;
    // Starting from zero makes a repeated call replace the earlier record rather than add a
    // second; with flags of 0 the list stays empty.
    clearCount = 0;
    if (m_clearEnabled)
    {
        fRenderClearRecord record;
        record.flags = flags;
        record.colour = argb;
        record.depth = depth;
        AddClear(record);
    }
}

void OutputTargetNode::SetTargets(fRenderTexture* colour, fRenderTexture* depth)
{
    m_colour.SetTarget(colour);
    m_depth.SetTarget(depth);
}

// Makes the depth texture follow the colour texture's size before the base prepares both. With
// colour at 1280x720 and depth at 1920x1080, depth is made again at 1280x720 in its old format;
// colour is never resized.
void OutputTargetNode::PrepareResources()
{
    fRenderTexture* colour = m_colour.Target();
    fRenderTexture* depth = m_depth.Target();
    f3dTexture* c = colour ? colour->Texture() : nullptr;
    f3dTexture* d = depth ? depth->Texture() : nullptr;
    if (c && d && (c->Width() != d->Width() || c->Height() != d->Height()) && m_device)
    {
        // Read before Release, since d comes from the texture that depth is about to give up.
        const uint8_t format = d->Format();
        depth->Release();
        depth->Create(m_device, format, c->Width(), c->Height(), kf3dTexture_DepthStencil, 1);
        depthRecreated = 1;
    }
    // With either target missing, the base's preparation is skipped altogether.
    if (colour && depth)
        fRenderTargetNode::PrepareResources();
}

namespace
{
// A missing input becomes a null texture, so Composite can be handed null for either one.
f3dTexture* SingleTexture(const fRenderTexture* input) { return input ? input->Texture() : nullptr; }
}  // namespace

void InterfaceCompositeNode::Execute(fRenderContext*)
{
    if (m_layer)
        m_layer->Composite(SingleTexture(inputs.colour), SingleTexture(inputs.depth), 0.0f, 0.0f);
}

void InterfaceAdvanceNode::Execute(fRenderContext*)
{
    if (m_layer)
        m_layer->Advance();
}

void MoviePlaybackNode::Execute(fRenderContext*)
{
    if (!m_movie)
        return;
    // The frame is offered before the step that renders, and steps counts only passes made with a
    // movie present.
    m_movie->OfferFrame();
    m_movie->RenderStep();
    ++steps;
}

IdentityTransformNode::IdentityTransformNode()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_matrix[i][j] = i == j ? 1.0f : 0.0f;
}

// Kinds without a case of their own fall through to a recording node that keeps the kind and
// parameters. Of the dedicated nodes, only the cube-map pass takes the parameters. Allocation is
// non-throwing, so the result can be null.
fRenderNode* RenderEffectNodeFactory::Create(RenderEffectNodeKind kind, const fArray<float>& parameters)
{
    if (kind == RenderEffectNodeKind::kWaterSimulation)
        return new (std::nothrow) fRenderWaterNode();
    if (kind == RenderEffectNodeKind::kCubeMapPass)
        return new (std::nothrow) CubeMapPassNode(parameters);
    // The render system gives it its device and targets.
    if (kind == RenderEffectNodeKind::kGpuSkinning)
        return new (std::nothrow) fRenderSkinningProcessorNode(nullptr, nullptr);
    if (kind == RenderEffectNodeKind::kGrid)
        return new (std::nothrow) fRenderGrid();
    if (kind == RenderEffectNodeKind::kImageCapture)
        return new (std::nothrow) fRenderImageCaptureNode(nullptr);
    return new (std::nothrow) RecordingEffectNode(kind, parameters);
}

// Only the mode is carried over, as the single float parameter. The Create above has no case for
// this kind, so it answers with a recording node.
fRenderNode* RenderEffectNodeFactory::CreateDirectionalShadow(const DirectionalShadowSetup& setup)
{
    fArray<float> parameters;
    parameters.PushBack(float(setup.mode));
    return Create(RenderEffectNodeKind::kDirectionalShadow, parameters);
}
