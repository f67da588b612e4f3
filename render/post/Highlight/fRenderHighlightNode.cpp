// The highlight's parameters, dispatch region and pass: the image copied whole into the pair's
// other target, then the region shaded over it.
#include "render/post/Highlight/fRenderHighlightNode.h"

#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dTexture.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstring>

// The twelve parameter slots are four channels times a behaviour, an edge colour and a fill
// colour. A null shader is tolerated here, because Execute then leaves the image alone.
fRenderHighlightNode::fRenderHighlightNode(fRenderPipeline* pipeline, fRenderTargetPool* pool)
    : PostEffectNode(pipeline, pool, 12, 1, 1)
{
    // FLT_MAX lets the first merged rectangle replace the minimum whatever its values.
    for (float& v : m_min)
        v = FLT_MAX;
    fRenderHighlightNode::RegisterParameters();
    const PostShaderCode code = GetPostShaderCode(PostShader::kHighlight);
    m_shader = CreateComputeShader(code.code, code.size);
    m_constants = CreateConstantBuffer(kConstantBytes);
}

fRenderHighlightNode::~fRenderHighlightNode()
{
    GpuSafeRelease(m_shader);
    if (m_constants)
        m_constants->Release();
}

// Slots 0 to 3 hold the behaviours, 4 to 7 the edge colours and 8 to 11 the fills. BuildConstants
// reads them back by the same numbers, so both must change together.
void fRenderHighlightNode::RegisterParameters()
{
    static const fRenderParameterVec4 kEdges[kChannels] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};
    char name[64];
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        // Behaviours keep their value when parameter groups blend.
        std::snprintf(name, sizeof name, "View.Highlight.Behaviour.Channel%u", c);
        RegisterParameter(c, new fRenderParameterUInt(name, 0, 0, 1, false));
    }
    const fRenderParameterVec4 lo = {0, 0, 0, 0}, hi = {10, 10, 10, 10};
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        std::snprintf(name, sizeof name, "View.Highlight.Colours.Edge.Channel%u", c);
        RegisterParameter(4 + c, new fRenderParameterVector4(name, kEdges[c], lo, hi, true));
    }
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        std::snprintf(name, sizeof name, "View.Highlight.Colours.Fill.Channel%u", c);
        // A fill defaults to its channel's edge colour with a zero fourth component: channel 0 has
        // edge (1, 0, 0, 1) and fill (1, 0, 0, 0).
        const fRenderParameterVec4 fill = {kEdges[c].x, kEdges[c].y, kEdges[c].z, 0.0f};
        RegisterParameter(8 + c, new fRenderParameterVector4(name, fill, lo, hi, true));
    }
}

// Grows the rectangle to the union of what was merged since Finish last reset it. The visible flag
// is separate, so a merge alone does not make Execute draw.
void fRenderHighlightNode::MergeBounds(float minX, float minY, float maxX, float maxY)
{
    m_min[0] = std::min(m_min[0], minX);
    m_min[1] = std::min(m_min[1], minY);
    m_max[0] = std::max(m_max[0], maxX);
    m_max[1] = std::max(m_max[1], maxY);
}

// Maps the bounds from -1..1 to pixels, flipping y because rows run downwards. Bounds of -0.5 to
// 0.5 on 1920 x 1080 give the corner (480, 270) and a span of 960 x 540, which is 60 x 34 groups.
fRenderHighlightNode::Region fRenderHighlightNode::DispatchRegion(const float minimum[2], const float maximum[2], uint32_t w,
                                                                  uint32_t h)
{
    const float umin[2] = {minimum[0] * 0.5f + 0.5f, minimum[1] * 0.5f + 0.5f};
    const float umax[2] = {maximum[0] * 0.5f + 0.5f, maximum[1] * 0.5f + 0.5f};
    float x0 = std::floor(umin[0] * float(w)), y0 = std::floor((1.0f - umax[1]) * float(h));
    float x1 = std::ceil(umax[0] * float(w)), y1 = std::ceil((1.0f - umin[1]) * float(h));
    // The corner is kept from 2 to size - 3, which leaves two pixels on either side of it, as many
    // as the border size Execute sets.
    const float hiX = float(w) - 3.0f, hiY = float(h) - 3.0f;
    // The upper limit wins when the two cross, as on an image under 5 pixels wide. That limit can
    // be negative, so the results are raised to 0 before the conversion to unsigned, which is
    // undefined for negative floats.
    auto clampTo = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
    x0 = clampTo(x0, 2.0f, hiX), x1 = clampTo(x1, 2.0f, hiX);
    y0 = clampTo(y0, 2.0f, hiY), y1 = clampTo(y1, 2.0f, hiY);
    Region r;
    r.x0 = uint32_t(std::max(x0, 0.0f));
    r.y0 = uint32_t(std::max(y0, 0.0f));
    const float spanX = clampTo(x1 - x0, 2.0f, hiX), spanY = clampTo(y1 - y0, 2.0f, hiY);
    // One group stands for 16 x 16 pixels, rounded up, so the shader's group size has to agree.
    // Bounds wholly off one side collapse to the minimum span of 2 and still give one group.
    r.groupsX = std::max((uint32_t(std::max(spanX, 0.0f)) + 15) / 16, 1u);
    r.groupsY = std::max((uint32_t(std::max(spanY, 0.0f)) + 15) / 16, 1u);
    return r;
}

// Layout in bytes: image and mask sizes with their reciprocals at 0, region corner and border at
// 32, behaviours at 48, edges at 64, fills at 128, ending at 192. A size of zero gets a reciprocal
// of zero instead of a division.
void fRenderHighlightNode::BuildConstants(uint8_t bytes[kConstantBytes], const Region& region, uint32_t maskW,
                                          uint32_t maskH) const
{
    std::memset(bytes, 0, kConstantBytes);
    const float sizes[8] = {float(width), float(height), width ? 1.0f / float(width) : 0.0f,
                            height ? 1.0f / float(height) : 0.0f, float(maskW), float(maskH),
                            maskW ? 1.0f / float(maskW) : 0.0f, maskH ? 1.0f / float(maskH) : 0.0f};
    std::memcpy(bytes, sizes, sizeof sizes);
    const uint32_t words[4] = {region.x0, region.y0, 0, m_borderSize};
    std::memcpy(bytes + 32, words, sizeof words);
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        const uint32_t behaviour = UIntAt(c);
        std::memcpy(bytes + 48 + 4 * c, &behaviour, 4);
        const fRenderParameterVec4 edge = VectorAt(4 + c), fill = VectorAt(8 + c);
        const float e[4] = {edge.x, edge.y, edge.z, edge.w}, f[4] = {fill.x, fill.y, fill.z, fill.w};
        std::memcpy(bytes + 64 + 16 * c, e, 16);
        std::memcpy(bytes + 128 + 16 * c, f, 16);
    }
}

void fRenderHighlightNode::Execute(fRenderContext* context)
{
    if (!m_visible || !pair || !targetPool || targetNames[0].IsNull() || !targetPool->HasTarget(targetNames[0]))
    {
        ++framesIdle;
        // Idle frames count here once something has been dispatched. Relaxed order is enough, as
        // no other data depends on the counter.
        if (dispatches.load(std::memory_order_relaxed))
            ++framesIdleSinceShown;
        return;
    }
    // Without the shader the copy alone would run; the image passes unchanged instead.
    if (!m_shader)
        return;
    f3dComputeState* state = BeginCompute(context);
    if (!state)
        return;
    f3dView* input = TargetView(pair->input, 0);
    f3dView* output = TargetView(pair->output, 0);
    // The dispatch writes just the region, so the rest of the output must already hold the image.
    state->CopyView(output, input);
    // Must be set before BuildConstants, which copies it into the block.
    m_borderSize = 2;
    const Region region = DispatchRegion(m_min, m_max, width, height);
    f3dView* mask = TargetView(targetNames[0], 0);
    uint8_t bytes[kConstantBytes];
    BuildConstants(bytes, region, mask ? mask->Width() : 0, mask ? mask->Height() : 0);
    WriteConstants(m_constants, bytes, kConstantBytes);
    SetComputeShader(state, m_shader);
    state->constantBuffers.Set(0, PostBufferOf(m_constants));
    state->SetShaderResource(0, input);
    state->SetShaderResource(1, mask);
    f3dUnorderedAccessView* out = TargetUav(pair->output, 0);
    state->unorderedAccess.Set(0, out ? out->Platform() : nullptr);
    state->Flush();
    state->Dispatch(region.groupsX, region.groupsY, 1);
    ++dispatches;
    // Unbound so that later passes can bind the same images in the opposite role without a
    // read-write conflict.
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    EndEffectPasses(state);
}

// Empties the rectangle for the next frame; without this it could only grow. The limits are
// crossed, minimum above maximum, so that any merge replaces both.
void fRenderHighlightNode::Finish(fRenderContext*)
{
    m_visible = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_min[i] = FLT_MAX;
        m_max[i] = -FLT_MAX;
    }
}
