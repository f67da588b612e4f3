// The shared post-processing passes.
#include "render/post/PostPasses.h"

#include "render/core/scene/fRenderPipeline.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"

#include <cstring>

namespace
{
// The combine set's slot of the two-input sum.
constexpr uint32_t kPostAddSlot = 2;

// Rounds up to whole groups of 8, so a partly covered group at the edge still runs: 8 gives 1, 9
// gives 2, 540 gives 68. A size of zero gives one group rather than none.
uint32_t PostGroups(uint32_t size) { return size ? (size + 7) >> 3 : 1; }
}  // namespace

// Null at either level comes back as null, which lets the passes bind an absent buffer as an empty
// slot.
GpuBuffer* PostBufferOf(f3dBuffer* buffer) { return buffer && buffer->Resource() ? buffer->Resource()->buffer : nullptr; }

GpuShaderResourceView* PostBufferView(f3dBuffer* buffer)
{
    return buffer && buffer->Resource() ? buffer->Resource()->view : nullptr;
}

GpuSamplerState* PostSamplerOf(f3dSamplerState* sampler) { return sampler ? sampler->Platform() : nullptr; }

f3dSamplerState* PostLinearClamp(fRenderPipeline* pipeline)
{
    fRenderUtilities* u = pipeline ? pipeline->Utilities() : nullptr;
    return u && u->GetCombineSet() ? u->GetCombineSet()->linearClampSampler : nullptr;
}

f3dSamplerState* PostCreateLinearWrap(f3dDevice* device)
{
    if (!device)
        return nullptr;
    // Starts from the default description, so every field not set below keeps its default value.
    f3dSamplerDesc desc = kf3dDefaultSamplerDesc;
    desc.filter = 6;
    desc.addressU = desc.addressV = desc.addressW = 0;
    return device->GetSamplerState(desc);
}

void PostRampDownsample(f3dComputeState* state, f3dBuffer* constants, GpuShader* shader, f3dSamplerState* sampler,
                        f3dView* source, f3dUnorderedAccessView* out0, f3dUnorderedAccessView* out1, uint32_t lastW,
                        uint32_t lastH, float threshold, float clamp, float scale)
{
    if (!state || !source)
        return;
    // The order is the layout the shader reads, so both change together. The sizes become texel
    // steps, and the sixth value is the reciprocal of the ramp's width: threshold 1 and clamp 5
    // give 0.25. The last size must be nonzero and clamp must differ from threshold, as both are
    // divided by.
    const float values[8] = {1.0f / float(lastW), 1.0f / float(lastH), 1.0f / float(source->Width()),
                             1.0f / float(source->Height()), threshold, 1.0f / (clamp - threshold), clamp, scale};
    if (void* at = constants ? constants->Lock(1) : nullptr)
    {
        std::memcpy(at, values, sizeof values);
        constants->Unlock();
    }
    if (state->Platform())
        state->Platform()->CSSetShader(shader);
    state->constantBuffers.Set(0, PostBufferOf(constants));
    state->SetShaderResource(0, source);
    state->samplers.Set(0, PostSamplerOf(sampler));
    state->unorderedAccess.Set(0, out0 ? out0->Platform() : nullptr);
    // Set even when there is no second level, so that an output left in this slot by earlier work
    // is not written.
    state->unorderedAccess.Set(1, out1 ? out1->Platform() : nullptr);
    state->Flush();
    // Groups are counted from the last level's size, not the source's: a last level of 960 x 540
    // takes 120 x 68 groups.
    state->Dispatch(PostGroups(lastW), PostGroups(lastH), 1);
    // Clears the views so that a later pass can read these outputs, since a resource cannot be
    // bound for reading and writing at once. The constant buffer and sampler stay set.
    state->shaderResources.Set(0, nullptr);
    state->unorderedAccess.Set(0, nullptr);
    state->unorderedAccess.Set(1, nullptr);
}

void PostBlur(f3dComputeState* state, GpuShader* shader, f3dSamplerState* sampler, f3dView* source, f3dView* second,
              f3dUnorderedAccessView* target, uint32_t w, uint32_t h)
{
    if (!state || !source)
        return;
    if (state->Platform())
        state->Platform()->CSSetShader(shader);
    state->SetShaderResource(0, source);
    // Slot 1 is filled whichever blur runs; a caller using the plain one has no second source to
    // give.
    state->SetShaderResource(1, second);
    state->samplers.Set(0, PostSamplerOf(sampler));
    state->unorderedAccess.Set(0, target ? target->Platform() : nullptr);
    state->Flush();
    state->Dispatch(PostGroups(w), PostGroups(h), 1);
    state->shaderResources.Set(0, nullptr);
    state->shaderResources.Set(1, nullptr);
    state->unorderedAccess.Set(0, nullptr);
}

void PostAdd(fRenderPipeline* pipeline, f3dComputeState* state, f3dView* input0, f3dView* input1,
             f3dUnorderedAccessView* target, uint32_t w, uint32_t h)
{
    fRenderUtilities* u = pipeline ? pipeline->Utilities() : nullptr;
    fCombineShaderSet* set = u ? u->GetCombineSet() : nullptr;
    // Without the pipeline's combine set nothing is dispatched, and the target keeps its former
    // contents.
    if (!set)
        return;
    u->DispatchComputeWithShader(set, state, set->shaders[kPostAddSlot], input0, input1, target, w, h);
}
