// The constants of the effect "compositeAtmospherics" for one view's frame: the camera's screen
// terms, grain, the sky image or (when the view's environment node offers none) the cube texture,
// the discs of the first two lights coloured through the transmittance table, sharpening at cloud
// quality 1 and the brightness terms. Every constant goes through a handle found by name; a name
// the effect lacks is skipped. Render thread only; constants go to the calling thread's slot.
#pragma once

#include <cstdint>

class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class fRenderAtmosphericsLightList;
class fRenderAtmosphericsParameters;
class frCamera;

class fRenderAtmosphericsCompositeConstants
{
public:
    enum Constant : uint32_t
    {
        kScreenToLighting, kDepthVector, kGrainTexture, kGrainData, kRenderIBL, kIBLTexture,
        kNumLights, kHasLights, kLightDir0, kLightDir1, kLightColour0, kLightColour1, kLightRadius0, kLightRadius1,
        kUseSharpen, kSharpenData, kLutTexture, kLutTexCoord0, kLutTexCoord1, kAtmosphericTexture,
        kTextureSize, kInvTextureSize, kAtmosphereData, kSunBrightness, kMoonBrightness,
        kConstantCount
    };
    static const char* const kConstantNames[kConstantCount];

    // What a frame's composite reads besides the parameters and the lights.
    struct Frame
    {
        frCamera* camera = nullptr;
        f3dTexture* grain = nullptr;        // null: no grain texture, its amount 0
        f3dTexture* blank = nullptr;        // bound where the grain texture is absent
        f3dTexture* atmospheric = nullptr;  // the environment node's result; null: the cube texture
        f3dTexture* cube = nullptr;         // the view's image-based-lighting cube
        f3dTexture* table = nullptr;        // the transmittance table
        float tableData[2] = {0.0f, 0.0f};  // "gRTLutData": altitude offset + 0.5, 1 / (R_a - R_p)
        uint32_t width = 1, height = 1;     // the view's size
        uint32_t cloudQuality = 0;
        bool discs = true;                  // whether the view shows the sun and moon discs
    };

    // effect: the loaded "compositeAtmospherics" (one reference taken; null writes nothing).
    explicit fRenderAtmosphericsCompositeConstants(f3dxEffect* effect);
    ~fRenderAtmosphericsCompositeConstants();
    fRenderAtmosphericsCompositeConstants(const fRenderAtmosphericsCompositeConstants&) = delete;
    fRenderAtmosphericsCompositeConstants& operator=(const fRenderAtmosphericsCompositeConstants&) = delete;

    void Write(const fRenderAtmosphericsParameters& parameters, const fRenderAtmosphericsLightList* lights, const Frame& frame);

    const f3dxEffectParam* Handle(Constant c) const { return m_handles[c]; }
    f3dxEffect* Effect() const { return m_effect; }

private:
    void Set(Constant c, const void* value, uint32_t bytes);

    f3dxEffect* m_effect;
    const f3dxEffectParam* m_handles[kConstantCount] = {};
};
