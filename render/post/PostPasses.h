// The passes the post-processing effects share: the ramped downsample, the 9-tap blur (alone or
// adding a second source), the pipeline's two-input addition, and the samplers and binding
// conversions they bind with. Each pass binds, dispatches and unbinds on the caller's state.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <cstdint>

class f3dBuffer;
class f3dComputeState;
class f3dDevice;
class f3dSamplerState;
class f3dUnorderedAccessView;
class f3dView;
class fRenderPipeline;

GpuBuffer* PostBufferOf(f3dBuffer* buffer);
GpuShaderResourceView* PostBufferView(f3dBuffer* buffer);
GpuSamplerState* PostSamplerOf(f3dSamplerState* sampler);
// The pipeline's shared linear clamp sampler (null without the pass object).
f3dSamplerState* PostLinearClamp(fRenderPipeline* pipeline);
// A linear wrapping sampler of the device's cache, one reference for the caller.
f3dSamplerState* PostCreateLinearWrap(f3dDevice* device);

// Writes the first level (and with `out1` the next) of the ramp; `lastW` x `lastH` is the size of
// the last level written, which the dispatch covers in 8 x 8 groups.
void PostRampDownsample(f3dComputeState* state, f3dBuffer* constants, GpuShader* shader, f3dSamplerState* sampler,
                        f3dView* source, f3dUnorderedAccessView* out0, f3dUnorderedAccessView* out1, uint32_t lastW,
                        uint32_t lastH, float threshold, float clamp, float scale);
// The blur of `source` into `target` (both w x h), plus `second` when `shader` is the adding one.
void PostBlur(f3dComputeState* state, GpuShader* shader, f3dSamplerState* sampler, f3dView* source, f3dView* second,
              f3dUnorderedAccessView* target, uint32_t w, uint32_t h);
// target = input0 + input1, both sampled bilinearly at the pixel centre, over w x h.
void PostAdd(fRenderPipeline* pipeline, f3dComputeState* state, f3dView* input0, f3dView* input1,
             f3dUnorderedAccessView* target, uint32_t w, uint32_t h);
