// The global shader constants every scene effect includes: the global effect file's effect
// table, the "GlobalInclude" effect's constant table and the shared small resources
// (fRenderGlobalState), the per-view and per-draw writers (fRenderDrawConstants) and the render
// context that every render node is handed (fRenderContext).
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <map>

class f3dContext;
class f3dDevice;
class f3dSamplerState;
class f3dTexture;
class f3dxEffect;
class f3dxEffectPool;
struct f3dxEffectParam;
struct f3dxSamplerPair;
class fRenderPipeline;
class fRenderTexture;
class fRenderView;

// Effects of one effect file by base name (folder and extension dropped; the first listed wins).
class fRenderEffectTable
{
public:
    explicit fRenderEffectTable(f3dxEffectPool* pool) : m_pool(pool) {}
    ~fRenderEffectTable();
    fRenderEffectTable(const fRenderEffectTable&) = delete;
    fRenderEffectTable& operator=(const fRenderEffectTable&) = delete;

    void AddRef() { ++m_refs; }
    void Release();

    // False when the file did not open.
    bool Load(const char* path);
    // The symbol's entry: absent (false), or present with an effect or with none.
    bool Lookup(uint16_t symbol, f3dxEffect** effect) const;
    f3dxEffect* FindGlobalInclude() const;
    // Entries with no effect mark a name that must not be drawn with. The caller keeps the
    // effect alive while the table holds it.
    void AddEntry(uint16_t symbol, f3dxEffect* effect);
    uint64_t Count() const { return m_map.size(); }
    // The base name of a source path: after the last separator, before the last dot after it.
    static fStringA BaseName(const char* path);

private:
    uint32_t m_refs = 1;
    struct Entry
    {
        f3dxEffect* effect;
        bool held;  // the table holds a reference
    };
    std::map<uint16_t, Entry> m_map;  // one symbol reference each
    f3dxEffectPool* m_pool;
};

// A 1 x 1 x 1 volume of clear air (no scattered light, transmittance 1), the froxel volume a lit
// material samples where no view has filled one; one reference to the caller, null on failure.
f3dTexture* MakeClearAirVolume(f3dDevice* device);

// The GlobalInclude constants, looked up once with the pool's parameters included.
struct fRenderGlobalConstants
{
    enum Index : uint32_t
    {
        kEffectQualityLevel, kCameraPos, kCameraDistance, kCameraRight, kCameraUp, kCameraForward, kCameraFov,
        kCameraClipData, kCameraUnpackZData, kLightingToClipMatrixT, kInvLightingToClipMatrixT,
        kViewMotionCorrectionLS, kScreenSize, kNoiseSize, kNoiseTexture, kDeferredShadowAndSSAOTexture,
        kDeferredShadowTextureInv, kGeometryShadowNormal, kShadowBiasParams, kShadowTintMul, kShadowTintAdd,
        kLODLevel, kLODFadeEnabled, kLODFade, kPixelScale, kFurShellData, kPosNormalScale, kPosNormalOffset,
        kUV0ScaleOffset, kUV1ScaleOffset, kObjectToClipMatrix, kObjectToLightingMatrix, kCount
    };
    static const char* const kNames[kCount];

    fRenderGlobalConstants(f3dxEffect* effect, f3dDevice* device);
    ~fRenderGlobalConstants();
    fRenderGlobalConstants(const fRenderGlobalConstants&) = delete;
    fRenderGlobalConstants& operator=(const fRenderGlobalConstants&) = delete;

    const f3dxEffectParam* params[kCount] = {};
    f3dTexture* noiseTexture = nullptr;  // one reference
    // What lit materials sample as "gVolumeAtmosphericsTexture" until a view's froxel volume is
    // bound (MakeClearAirVolume); one reference.
    f3dTexture* clearAirVolume = nullptr;
    // The 32 x 32 texels of the noise texture: every byte t mod 256, then each byte swapped with
    // the same channel of a random texel (column drawn first, then row).
    static void FillNoise(uint8_t texels[32 * 32 * 4]);
};

class fRenderGlobalState
{
public:
    fRenderGlobalState(fRenderPipeline* pipeline, f3dDevice* device, f3dxEffectPool* pool, const fStringA& path);
    virtual ~fRenderGlobalState();
    fRenderGlobalState(const fRenderGlobalState&) = delete;
    fRenderGlobalState& operator=(const fRenderGlobalState&) = delete;

    fRenderPipeline* Pipeline() const { return m_pipeline; }
    // The global effect file must hold an effect named "GlobalInclude": without it the program's
    // content is incomplete. False, with one line naming the file logged, when it does not.
    bool HasGlobalInclude() const;
    fRenderGlobalConstants* Constants() const { return m_constants; }
    f3dxEffect* GlobalEffect() const { return m_globalEffect; }
    fRenderEffectTable* EffectTable() const { return m_effectTable; }
    bool UseHardwareGammaWrites() const { return m_useHardwareGammaWrites; }
    f3dTexture* BlackTexture() const { return m_black; }
    f3dTexture* WhiteTexture() const { return m_white; }
    f3dSamplerState* Sampler(uint32_t i) const { return m_samplers[i]; }
    f3dxSamplerPair* BlackPair() const { return m_blackPair; }
    f3dxSamplerPair* WhitePair() const { return m_whitePair; }
    f3dTexture* BlackVolumeTexture() const { return m_blackVolume; }
    fRenderTexture* SymmetricTable() const { return m_symmetricWrap; }
    fRenderTexture* ByteNoise() const { return m_byteNoiseWrap; }
    f3dxEffectPool* EffectPool() const { return m_pool; }

private:
    fRenderPipeline* m_pipeline;
    fRenderGlobalConstants* m_constants = nullptr;
    bool m_useHardwareGammaWrites = false;
    f3dSamplerState* m_samplers[4] = {};
    f3dTexture* m_black = nullptr;
    f3dTexture* m_white = nullptr;
    f3dxSamplerPair* m_blackPair = nullptr;
    f3dxSamplerPair* m_whitePair = nullptr;
    f3dTexture* m_blackVolume = nullptr;
    f3dTexture* m_symmetricTable = nullptr;
    f3dTexture* m_byteNoise = nullptr;
    fRenderTexture* m_symmetricWrap = nullptr;
    fRenderTexture* m_byteNoiseWrap = nullptr;
    f3dxEffectPool* m_pool;
    fStringA m_path;
    f3dxEffect* m_globalEffect = nullptr;
    fRenderEffectTable* m_effectTable = nullptr;
};

// Row-major 4 x 4 matrices; a row vector times a matrix.
struct fRenderMatrix
{
    float m[4][4];
    static fRenderMatrix Identity();
    fRenderMatrix operator*(const fRenderMatrix& b) const;
    fRenderMatrix Transposed() const;
    // False (and the identity) for a singular matrix.
    bool Inverse(fRenderMatrix* out) const;
};

// Inverts a 4 x 4 matrix in double precision (Gauss-Jordan with partial pivoting); false, with the
// identity in out, for a singular matrix. out may be in.
bool fRenderInvertMatrix(const double in[4][4], double out[4][4]);

// The camera values a view's constants are made from, taken from the view's camera.
struct fViewConstantInputs
{
    fRenderMatrix viewProjection;  // world to clip, depth near 0 and far 1 as the device context takes it
    fRenderMatrix view;            // world to camera; rows 0-2 the rotation part
    float position[3];
    float basis[3][3];             // right, up, forward
    float fov, nearDistance, farDistance;
    fRenderMatrix previousView;    // the view's previous view matrix
    float previousPosition[3];
};

// The closed forms of the per-view constants.
struct fViewConstantValues
{
    float clipData[4];
    float unpackZ[2];
    fRenderMatrix lightingToClipT;
    fRenderMatrix invLightingToClipT;
    fRenderMatrix motionCorrectionT;
    static fViewConstantValues Compute(const fViewConstantInputs& in);
};

class fRenderDrawConstants
{
public:
    fRenderDrawConstants(fRenderDrawConstants* parent, fRenderGlobalState* globalState, const fRenderDrawConstants* source,
                         f3dDevice* device, f3dxEffect* effect, fRenderGlobalConstants* constants, bool immediate,
                         void* extra);
    virtual ~fRenderDrawConstants() = default;
    fRenderDrawConstants(const fRenderDrawConstants&) = delete;
    fRenderDrawConstants& operator=(const fRenderDrawConstants&) = delete;

    // The view's constants for the calling thread's slot.
    void SetView(fRenderView* view, float width, float height, uint32_t quality, const fViewConstantInputs& camera);
    // Bit 2 of the flag word of the view last set (0 without a view).
    uint8_t ViewFlag() const { return m_viewFlag; }
    void ApplyTransform(const fRenderMatrix& world);
    void ApplyVectors();
    void Reset();

    fRenderView* View() const { return m_view; }
    f3dContext* DeviceContext() const { return m_deviceContext; }
    f3dxEffect* Effect() const { return m_effect; }
    f3dDevice* Device() const { return m_device; }
    fRenderGlobalConstants* Constants() const { return m_constants; }
    bool VectorsDirty() const { return m_vectorsDirty; }
    const fRenderMatrix& ViewProjectionT() const { return m_viewProjectionT; }
    // The camera position of the view last set: what camera-relative constants are measured from.
    const float* CameraPosition() const { return m_cameraPosition; }

    float posNormalScale[4] = {1, 1, 1, 1};
    float posNormalOffset[4] = {0, 0, 0, 0};
    float uv0ScaleOffset[4] = {16, 16, 0, 0};
    float uv1ScaleOffset[4] = {16, 16, 0, 0};

    // Slot writers; each does nothing for a missing parameter or effect.
    void SetIntParameter(const f3dxEffectParam* p, int32_t v);
    void SetFloat3Parameter(const f3dxEffectParam* p, const float* v);
    void SetFloat4Parameter(const f3dxEffectParam* p, const float* v);
    void SetScaleParameter(const f3dxEffectParam* p, float x);
    static int32_t GetIntParameter(f3dxEffect* effect, const f3dxEffectParam* p);

protected:
    fRenderView* m_view = nullptr;
    fRenderGlobalState* m_globalState;
    f3dContext* m_deviceContext = nullptr;
    fRenderDrawConstants* m_parent;
    f3dxEffect* m_effect;
    fRenderGlobalConstants* m_constants;
    fRenderMatrix m_viewProjectionT = fRenderMatrix::Identity();
    fRenderMatrix m_cameraOffset = {};
    float m_cameraPosition[3] = {};
    float m_extraVector[4] = {};
    bool m_vectorsDirty = true;
    uint32_t m_extraWord = 0;
    uint8_t m_extraByte = 0;
    uint8_t m_viewFlag = 0;
    f3dDevice* m_device;
    void* m_extra;
    const f3dxEffectParam* m_hdrParams = nullptr;
};

class fRenderContext final : public fRenderDrawConstants
{
public:
    fRenderContext(fRenderPipeline* pipeline, fRenderGlobalState* globalState, f3dDevice* device);
    fRenderPipeline* Pipeline() const { return m_pipeline; }

private:
    fRenderPipeline* m_pipeline;
};
