// The scene renderer's shared pass object: the full-screen triangle and screen rectangles, the
// four compute shader sets with their dispatches, the depth resolves, and the texture operations
// (channel-mix drawing, mip generation, lookup textures, BMP files). Its shaders are built into
// the program: the effect "fRenderUtilities" and 52 compute shaders. Without the effect the
// drawing operations do nothing; an empty compute slot dispatches nothing.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <cstdint>

class f3dBuffer;
class f3dComputeState;
class f3dContextHandle;
class f3dDevice;
class f3dInputLayout;
class f3dSamplerState;
class f3dSurface;
class f3dTexture;
class f3dUnorderedAccessView;
class f3dView;
class f3dxEffect;
class f3dxEffectPool;
struct f3dxEffectParam;
class fRenderCameraView;

struct fRenderVec4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// The thread groups a dispatch ran (all 0 when it ran none).
struct fRenderDispatchSize
{
    uint32_t x = 0, y = 0, z = 0;
};

// Slot = 8 x colour + 4 x ramp + (outputs - 1); slots 10, 11, 14 and 15 stay empty.
struct fDownsampleShaderSet
{
    static constexpr uint32_t kSlots = 16;
    f3dDevice* device = nullptr;
    f3dSamplerState* linearClampSampler = nullptr;
    f3dBuffer* constantBuffer = nullptr;  // 32 bytes
    GpuShader* shaders[kSlots] = {};
};

// Four groups of four: one channel 4 x 4, four channels 4 x 4, one channel 8 x 8, four channels 8 x 8.
struct fBlurShaderSet
{
    static constexpr uint32_t kSlots = 16;
    f3dDevice* device = nullptr;
    f3dSamplerState* linearClampSampler = nullptr;
    GpuShader* shaders[kSlots] = {};
    f3dBuffer* constantBuffer = nullptr;  // 36 bytes
    f3dBuffer* weights5 = nullptr;        // 1 4 6 4 1 / 16
    f3dBuffer* weights9 = nullptr;        // 1 8 28 56 70 56 28 8 1 / 256
};

// Two one-input shaders (copy, filtered), then the sums of two to five inputs.
struct fCombineShaderSet
{
    static constexpr uint32_t kSlots = 6;
    f3dDevice* device = nullptr;
    f3dSamplerState* linearClampSampler = nullptr;
    GpuShader* shaders[kSlots] = {};
};

// Resolve shaders by multisample mode 0-8, then the same with linear depth and hi-Z.
struct fDepthResolveShaderSet
{
    static constexpr uint32_t kModes = 9;
    f3dDevice* device = nullptr;
    f3dContextHandle* immediate = nullptr;  // one reference, null without compute support
    f3dBuffer* constantBuffer = nullptr;    // 16 bytes
    GpuShader* resolve[kModes] = {};
    GpuShader* resolveHiZ[kModes] = {};
};

class fRenderUtilities
{
public:
    static constexpr uint32_t kParameterCount = 15;
    enum Parameter : uint32_t
    {
        kClearColour, kSrcTexture, kSrcTexture3D, kSrcSampler, kDotR, kDotG, kDotB, kDotA, kSrcTexture2,
        kDiffScale, kDotVolumeZ, kRgbm, kScreenSizes, kSrcMipLevel, kSrcBlendTexture,
    };
    enum Technique : int32_t
    {
        kTechClear, kTechTexture, kTechHDRCharacteristicCurve, kTechTextureAlphaBlend, kTechTexture4Point,
        kTechDifferPoint, kTechSampler, kTechSamplerAlphaBlend, kTechTextureAdditive, kTechGenerateMipLevel,
        kTechVolume,
    };
    // The pass vertex: position x, y, z and texture u, v.
    static constexpr uint32_t kVertexBytes = 20;

    fRenderUtilities(f3dDevice* device, f3dxEffectPool* effectPool);
    ~fRenderUtilities();
    fRenderUtilities(const fRenderUtilities&) = delete;
    fRenderUtilities& operator=(const fRenderUtilities&) = delete;

    f3dxEffect* GetEffect() const { return m_effect; }
    // The pool the pass object's effect came from, which the renderer's other built-in effects share.
    f3dxEffectPool* GetEffectPool() const { return m_pool; }
    const f3dxEffectParam* GetParameter(Parameter p) const { return m_parameters[p]; }
    f3dInputLayout* GetVertexLayout() const { return m_layout; }
    fDownsampleShaderSet* GetDownsampleSet() const { return m_downsample; }
    fBlurShaderSet* GetBlurSet() const { return m_blur; }
    fCombineShaderSet* GetCombineSet() const { return m_combine; }
    fDepthResolveShaderSet* GetDepthResolveSet() const { return m_depthResolve; }
    // Filled compute slots over all four sets (52 with compute support, else 0).
    uint32_t CountComputeShaders() const;

    // One triangle covering the current viewport with the applied shaders; stream 0 unbound after.
    // At depth 0.5, or on the far plane (depth 1, the views' cleared depth) for a pass that tests
    // against a depth pre-pass and shades only what no surface covers.
    void DrawFullScreen(bool farPlane = false);
    // A clip-space rectangle p0-p1 with texture coordinates t0-t1 (x and y of each used).
    void DrawRect(const fRenderVec4& p0, const fRenderVec4& p1, const fRenderVec4& t0, const fRenderVec4& t1);

    fRenderDispatchSize DispatchCompute(fDownsampleShaderSet* set, f3dComputeState* state, f3dView* input, f3dUnorderedAccessView* out0,
                         f3dUnorderedAccessView* out1, f3dUnorderedAccessView* out2, f3dUnorderedAccessView* out3,
                         float low, float high, float extra, uint32_t colour, uint32_t ramp);
    fRenderDispatchSize DispatchComputeScaled(fBlurShaderSet* set, f3dComputeState* state, f3dView* source0, f3dView* source1,
                               f3dUnorderedAccessView* target, uint32_t srcW, uint32_t srcH, uint32_t dstW,
                               uint32_t dstH, float weight, uint32_t kernel, uint32_t mode);
    f3dBuffer* WriteBlurConstants(fBlurShaderSet* set, float weight, uint32_t srcW, uint32_t srcH, uint32_t dstW,
                                  uint32_t dstH);
    fRenderDispatchSize DispatchComputeWithShader(fCombineShaderSet* set, f3dComputeState* state, GpuShader* shader, f3dView* input0,
                                   f3dView* input1, f3dUnorderedAccessView* target, uint32_t width, uint32_t height);
    fRenderDispatchSize ResolveDepth(fDepthResolveShaderSet* set, f3dView* source, f3dUnorderedAccessView* output);
    fRenderDispatchSize ResolveDepthAndHiZ(fDepthResolveShaderSet* set, f3dView* source, f3dUnorderedAccessView* nativeOut,
                            f3dUnorderedAccessView* linearOut, f3dUnorderedAccessView* hiZOut,
                            const fRenderCameraView& camera);

    // Texture operations.
    void DrawTextureRect(const fRenderVec4& p0, const fRenderVec4& p1, const fRenderVec4& t0, const fRenderVec4& t1,
                         f3dTexture* texture, const fRenderVec4& dotR, const fRenderVec4& dotG, const fRenderVec4& dotB,
                         const fRenderVec4& dotA);
    void GenerateMips(f3dTexture* texture);
    // Each returns the texture with one reference for the caller; null when it cannot be made.
    static f3dTexture* CreateRotationNoiseTexture(f3dDevice* device);
    static f3dTexture* CreateByteNoiseTexture(f3dDevice* device);
    static f3dTexture* CreateSymmetricTableTexture(f3dDevice* device);
    // Writes a lockable 32-bit-per-pixel surface (a target view) to path + ".bmp".
    // True when the whole file was written (its callers may ignore a failure).
    static bool SaveSurfaceBMP(f3dView* surface, const char* path);
    // The BMP image of W x H texels of 4 bytes at the given row pitch (null: zero pixels);
    // red-first byte order when `swapRedBlue` (format R8G8B8A8un_In8).
    static uint64_t BuildBMP(uint8_t* image, uint64_t imageBytes, uint32_t width, uint32_t height, const uint8_t* texels,
                             uint32_t rowPitch, bool swapRedBlue);
    static uint32_t BMPRowBytes(uint32_t width) { return 3 * width + (width % 4); }

private:
    void SetVector(Parameter p, const fRenderVec4& v);
    void SetInt(Parameter p, int32_t v);
    void SetTexture(Parameter p, f3dTexture* texture);
    bool ApplyTechnique(Technique t);

    f3dDevice* m_device;
    f3dxEffectPool* m_pool;
    f3dInputLayout* m_layout = nullptr;
    fDownsampleShaderSet* m_downsample = nullptr;
    fBlurShaderSet* m_blur = nullptr;
    fCombineShaderSet* m_combine = nullptr;
    f3dxEffect* m_effect = nullptr;
    const f3dxEffectParam* m_parameters[kParameterCount] = {};
    f3dBuffer* m_fullScreen = nullptr;
    f3dBuffer* m_fullScreenFar = nullptr;
    fDepthResolveShaderSet* m_depthResolve = nullptr;
};
