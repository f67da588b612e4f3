/*
 * Loads the global effect file, caches the parameters of its GlobalInclude effect and writes
 * camera, view and object values into them. fRenderGlobalState runs the start-up in a fixed order:
 * fill the effect table, take GlobalInclude from it, build the constants on that effect, then
 * create the small shared textures and samplers. fRenderDrawConstants writes through the cached
 * parameter pointers: SetView stores the camera and sends the per-view values, and ApplyTransform
 * later combines an object's matrix with that stored camera, so SetView has to come first.
 * Matrices act on row vectors, and names ending in T hold the transposed form. A missing effect or
 * parameter skips the write instead of failing.
 */
#include "render/core/scene/fRenderConstants.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/device/f3dxSamplerPair.h"

#include <cmath>
#include <cstring>

KESTRO_LOG_CHANNEL_EXTERN(g_logKestro3d);

namespace
{
constexpr uint8_t kGlobalTextureFormat = 74;  // B8G8R8A8un_In32

// Texels must hold width * height * 4 bytes with no row padding, because the pitches are derived
// from the size: 32 x 32 gives 128 bytes a row and 4096 in all, 1 x 1 gives 4 and 4. The caller
// owns the result, which is null without a device.
f3dTexture* MakeFilledTexture2D(f3dDevice* device, uint16_t width, uint16_t height, const void* texels)
{
    if (!device)
        return nullptr;
    f3dTextureInitData init{texels, uint32_t(width) * 4u, uint32_t(width) * height * 4u};
    return device->CreateTexture2D(kGlobalTextureFormat, width, height, 1, 0, 0, 1, &init);
}
}  // namespace

f3dTexture* MakeClearAirVolume(f3dDevice* device)
{
    f3dTexture* volume = device ? device->CreateTexture3D(35, 1, 1, 1, 1, 0) : nullptr;  // R8G8B8A8un
    f3dSurface* s = volume ? volume->GetSurface(0) : nullptr;
    if (!s)
    {
        if (volume)
            volume->Release();
        return nullptr;
    }
    const f3dLockedRect r = s->Lock();
    if (r.data)
    {
        // The bytes follow the format's R, G, B, A order; 255 in an unsigned normalised channel
        // reads as 1.0, so only alpha is full.
        const uint8_t clear[4] = {0, 0, 0, 255};
        std::memcpy(r.data, clear, sizeof clear);
        s->Unlock();
    }
    s->Release();
    return volume;
}

// Gives back what each entry owns: one symbol reference, and an effect reference only where Load
// took one. Effects added by AddEntry belong to their caller and are left alone.
fRenderEffectTable::~fRenderEffectTable()
{
    SymbolTable* symbols = SymbolTable::Global();
    for (auto& [symbol, entry] : m_map)
    {
        // The map key is const and Release takes a pointer to the handle, so a copy is passed.
        uint16_t h = symbol;
        if (symbols && h)
            symbols->Release(&h);
        if (entry.held && entry.effect)
            entry.effect->Release();
    }
}

// The creator holds the first count, so a table nobody else has referenced dies here on the
// creator's own call. The pointer must not be used after the call that reaches 0.
void fRenderEffectTable::Release()
{
    if (--m_refs == 0)
        delete this;
}

fStringA fRenderEffectTable::BaseName(const char* path)
{
    if (!path)
        return fStringA();
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    // The search starts after the last separator, so a dot in a folder name is not taken for the
    // extension: "fx.old/Sky.v2.fx" gives "Sky.v2", and "fx.old/Sky" stays "Sky". A name that
    // starts with its only dot comes out empty, and Load skips it.
    const char* dot = std::strrchr(start, '.');
    const uint64_t n = dot ? uint64_t(dot - start) : std::strlen(start);
    return fStringA::FromChars(start, n);
}

// A symbol already in the table keeps its first entry, so this cannot replace an effect that Load
// found. The symbol is referenced here because the destructor releases one per entry, while held
// stays false to keep the effect's count untouched.
void fRenderEffectTable::AddEntry(uint16_t symbol, f3dxEffect* effect)
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols || !symbol || m_map.count(symbol))
        return;
    symbols->AddRef(symbol);
    m_map.emplace(symbol, Entry{effect, false});
}

// Each effect in the list arrives with a reference that is dropped at the end of its loop pass. An
// entry therefore takes its own first, and an effect with no usable name, or with a name already
// present, is simply let go.
bool fRenderEffectTable::Load(const char* path)
{
    fArray<f3dxEffect*> loaded;
    if (!m_pool || !m_pool->LoadFile(path ? path : "", loaded))
        return false;
    SymbolTable* symbols = SymbolTable::Global();
    for (f3dxEffect* e : loaded)
    {
        const char* source = e->Definition() ? e->Definition()->SourcePath() : nullptr;
        fStringA base = BaseName(source);
        if (symbols && !base.IsEmpty())
        {
            // The reference that comes with the interned symbol moves into the map when the name
            // is new. For a duplicate it has to be released, or the symbol would leak one count
            // per repeated name.
            uint16_t h = symbols->Intern(base.CStr(), symbols->Hash(base.CStr()), false);
            if (h && !m_map.count(h))
            {
                e->AddRef();
                m_map.emplace(h, Entry{e, true});
            }
            else if (h)
            {
                symbols->Release(&h);
            }
        }
        e->Release();
    }
    // Replaces each held effect with the one the pool hands back for it. The held flag stays set,
    // so the destructor later releases the returned pointer. Entries without a reference are
    // skipped, since the table has none to exchange.
    for (auto& entry : m_map)
        if (entry.second.held && entry.second.effect)
            entry.second.effect = m_pool->InternEffect(entry.second.effect);
    return true;
}

// No reference is added for the caller, and *effect is left as it was when the symbol is absent.
// True with a null effect is a valid answer, so callers have to test both.
bool fRenderEffectTable::Lookup(uint16_t symbol, f3dxEffect** effect) const
{
    auto it = m_map.find(symbol);
    if (it == m_map.end())
        return false;
    *effect = it->second.effect;
    return true;
}

// An entry without an effect gives null just as a missing name does. The result is borrowed from
// the table; fRenderGlobalState adds its own reference to keep it.
f3dxEffect* fRenderEffectTable::FindGlobalInclude() const
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols)
        return nullptr;
    uint16_t h = symbols->Find("GlobalInclude", symbols->Hash("GlobalInclude"));
    f3dxEffect* e = nullptr;
    return h && Lookup(h, &e) ? e : nullptr;
}

// The order must match the Index enum entry for entry, since params[i] is looked up from
// kNames[i]. Inserting a name in one list only would shift the later ones and send values to the
// wrong shader parameters.
const char* const fRenderGlobalConstants::kNames[kCount] = {
    "gEffectQualityLevel", "gCameraPos", "gCameraDistance", "gCameraRight", "gCameraUp", "gCameraForward",
    "gCameraFov", "gCameraClipData", "gCameraUnpackZData", "gLightingToClipMatrixT", "gInvLightingToClipMatrixT",
    "gViewMotionCorrectionLS", "gScreenSize", "gNoiseSize", "gNoiseTexture", "gDeferredShadowAndSSAOTexture",
    "gDeferredShadowTextureInv", "gGeometryShadowNormal", "gShadowBiasParams", "gShadowTintMul", "gShadowTintAdd",
    "gLODLevel", "gLODFadeEnabled", "gLODFade", "gPixelScale", "gFurShellData", "gPosNormalScale",
    "gPosNormalOffset", "gUV0ScaleOffset", "gUV1ScaleOffset", "gObjectToClipMatrix", "gObjectToLightingMatrix",
};

void fRenderGlobalConstants::FillNoise(uint8_t texels[32 * 32 * 4])
{
    // The render thread fills it while other threads start up: a generator of its own leaves the
    // engine's sequence, which the simulation draws from, to them.
    fRandomState random;
    // 1024 texels run through 0 to 255 four times in each channel. The swaps below only move bytes
    // within a channel, so each value still occurs exactly four times per channel afterwards and
    // the noise stays evenly distributed.
    for (uint32_t t = 0; t < 1024; ++t)
        for (uint32_t c = 0; c < 4; ++c)
            texels[t * 4 + c] = uint8_t(t & 255);
    for (uint32_t t = 0; t < 1024; ++t)
        for (uint32_t c = 0; c < 4; ++c)
        {
            // Each channel draws its own partner texel, which keeps the four channels from moving
            // together. The two draws are separate statements because their order decides the
            // pattern. Column 31 and row 31 give 31 * 32 + 31 = 1023, the last texel.
            const uint32_t column = fRandomRange(random, 0, 31);
            const uint32_t row = fRandomRange(random, 0, 31);
            const uint32_t other = row * 32 + column;
            const uint8_t b = texels[t * 4 + c];
            texels[t * 4 + c] = texels[other * 4 + c];
            texels[other * 4 + c] = b;
        }
}

// Without an effect all pointers stay null, which the writers and the destructor accept. Each
// texture is created only if the effect has a parameter to receive it.
fRenderGlobalConstants::fRenderGlobalConstants(f3dxEffect* effect, f3dDevice* device)
{
    if (!effect)
        return;
    for (uint32_t i = 0; i < kCount; ++i)
        params[i] = effect->FindParameter(kNames[i], true);
    // This parameter is not in kNames, so it has no slot in params and is looked up on its own.
    if (const f3dxEffectParam* air = effect->FindParameter("gVolumeAtmosphericsTexture", true))
        if ((clearAirVolume = MakeClearAirVolume(device)))
        {
            void* const objects[1] = {clearAirVolume};
            effect->SetResources(air, objects, 1);
        }
    if (!params[kNoiseTexture])
        return;
    uint8_t texels[32 * 32 * 4];
    FillNoise(texels);
    noiseTexture = MakeFilledTexture2D(device, 32, 32, texels);
    if (!noiseTexture)
        return;
    void* const objects[1] = {noiseTexture};
    effect->SetResources(params[kNoiseTexture], objects, 1);
    if (params[kNoiseSize])
    {
        // The size is read back from the texture, so it follows the texture if its dimensions
        // change: 32 x 32 gives 32, 32, 0.03125, 0.03125.
        const float w = noiseTexture->Width(), h = noiseTexture->Height();
        const float size[4] = {w, h, 1.0f / w, 1.0f / h};
        effect->SetRawValue(params[kNoiseSize], size);
    }
}

fRenderGlobalConstants::~fRenderGlobalConstants()
{
    if (noiseTexture)
        noiseTexture->Release();
    if (clearAirVolume)
        clearAirVolume->Release();
}

// A file that fails to load does not stop construction: the global effect stays null, the
// remaining objects are still made, and HasGlobalInclude reports the problem when asked.
fRenderGlobalState::fRenderGlobalState(fRenderPipeline* pipeline, f3dDevice* device, f3dxEffectPool* pool,
                                       const fStringA& path)
    : m_pipeline(pipeline), m_pool(pool), m_path(path)
{
    m_effectTable = new fRenderEffectTable(pool);
    m_effectTable->Load(path.CStr());
    m_globalEffect = m_effectTable->FindGlobalInclude();
    if (m_globalEffect)
        m_globalEffect->AddRef();
    // Created even when the effect is null, so Constants() gives an object whose parameters are
    // null rather than a null pointer.
    m_constants = new fRenderGlobalConstants(m_globalEffect, device);
    if (device)
    {
        // Each row is a filter followed by the address mode used on all three axes. Sampler(i)
        // returns them in this order, and row 0 also serves the black and white pairs, so
        // reordering the rows changes what users of an index get.
        static const uint32_t kFilters[4][2] = {{0, 2}, {6, 2}, {7, 2}, {6, 0}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            f3dSamplerDesc d = kf3dDefaultSamplerDesc;
            d.filter = kFilters[i][0];
            d.addressU = d.addressV = d.addressW = kFilters[i][1];
            m_samplers[i] = device->GetSamplerState(d);
        }
    }
    if (m_globalEffect)
        if (const f3dxEffectParam* gamma = m_globalEffect->FindParameter("gUseHardwareGammaWrites", true))
            m_useHardwareGammaWrites = fRenderDrawConstants::GetIntParameter(m_globalEffect, gamma) != 0;
    // All four bytes are equal in both values, so the channel order of the texture format does not
    // matter.
    const uint32_t black = 0, white = 0xFFFFFFFFu;
    m_black = MakeFilledTexture2D(device, 1, 1, &black);
    m_white = MakeFilledTexture2D(device, 1, 1, &white);
    if (m_black && m_samplers[0])
        m_blackPair = f3dxSamplerPair::Create(m_black, m_samplers[0]);
    if (m_white && m_samplers[0])
        m_whitePair = f3dxSamplerPair::Create(m_white, m_samplers[0]);
    if (device)
        m_blackVolume = device->CreateTexture3D(kGlobalTextureFormat, 1, 1, 1, 1, 0);
    if (device)
    {
        m_symmetricTable = fRenderUtilities::CreateSymmetricTableTexture(device);
        m_byteNoise = fRenderUtilities::CreateByteNoiseTexture(device);
    }
    // The wrappers are made even when the texture is null, so SymmetricTable() and ByteNoise()
    // return an object either way.
    m_symmetricWrap = new fRenderTexture(m_symmetricTable);
    m_byteNoiseWrap = new fRenderTexture(m_byteNoise);
}

bool fRenderGlobalState::HasGlobalInclude() const
{
    if (m_globalEffect)
        return true;
    fLogError(g_logKestro3d, "Kestro3d", "global effect file %s has no GlobalInclude effect", m_path.IsEmpty() ? "(none)" : m_path.CStr());
    return false;
}

// Objects built from others go first: the sampler pairs before their textures and samplers, the
// wrappers before the textures they wrap. The constants can go after the effect because their
// destructor releases only their own two textures and never touches the effect.
fRenderGlobalState::~fRenderGlobalState()
{
    if (m_blackPair)
        m_blackPair->Release();
    if (m_whitePair)
        m_whitePair->Release();
    for (f3dTexture* t : {m_black, m_white, m_blackVolume})
        if (t)
            t->Release();
    delete m_symmetricWrap;
    delete m_byteNoiseWrap;
    for (f3dTexture* t : {m_symmetricTable, m_byteNoise})
        if (t)
            t->Release();
    for (f3dSamplerState*& s : m_samplers)
        if (s)
            s->Release();
    if (m_globalEffect)
        m_globalEffect->Release();
    // Released rather than deleted, because the table is counted and another holder may still have
    // a reference.
    m_effectTable->Release();
    delete m_constants;
}

fRenderMatrix fRenderMatrix::Identity()
{
    fRenderMatrix r = {};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

// With row vectors, a * b applies a first and then b. The sum goes into a separate result, so a
// product may be assigned back to one of its operands.
fRenderMatrix fRenderMatrix::operator*(const fRenderMatrix& b) const
{
    fRenderMatrix r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

fRenderMatrix fRenderMatrix::Transposed() const
{
    fRenderMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

// Reduces the left half of a 4 x 8 working array to the identity while the right half, which
// starts as the identity, turns into the inverse. Working on a copy is what lets out be the same
// array as in.
bool fRenderInvertMatrix(const double in[4][4], double out[4][4])
{
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            a[i][j] = in[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c)
    {
        // Takes the row with the largest absolute value in this column, from the diagonal down.
        // This avoids dividing by a zero or tiny diagonal when a better row exists: a column of 0,
        // 2, -5, 1 picks the row with -5.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // Even the best candidate is practically zero, so the matrix has no inverse. The limit is
        // absolute, so uniformly tiny matrices are judged by their size as well.
        if (std::fabs(a[pivot][c]) < 1e-30)
        {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    out[i][j] = i == j ? 1.0 : 0.0;
            return false;
        }
        for (int j = 0; j < 8; ++j)
            std::swap(a[c][j], a[pivot][j]);
        // Read before the loop, which overwrites a[c][c] with 1 while scaling the row.
        const double inv = 1.0 / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != c)
            {
                // Kept in a local because the loop sets a[r][c] to 0 at j = c; reading it from the
                // array would leave the later columns, including the inverse half, unreduced.
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = a[i][j + 4];
    return true;
}

// Goes through double arrays so that the elimination loses little precision, and writes out only
// at the end, so out may be this matrix.
bool fRenderMatrix::Inverse(fRenderMatrix* out) const
{
    double a[4][4], r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = m[i][j];
    const bool inverted = fRenderInvertMatrix(a, r);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = float(r[i][j]);
    return inverted;
}

// The near and far distances must be non-zero and different, since the closed forms divide by both
// and by their difference. With n = 1 and f = 101, clipData is 0.01, 1, -0.990, 1 and unpackZ is
// 0.990, 0.0099. Thus clipData[3] + d * clipData[2] runs from 1/n at d = 0 to 1/f at d = 1, while
// unpackZ[0] * d + unpackZ[1] runs the opposite way.
fViewConstantValues fViewConstantValues::Compute(const fViewConstantInputs& in)
{
    fViewConstantValues v;
    const float n = in.nearDistance, f = in.farDistance;
    v.clipData[0] = 1.0f / (f - n);
    v.clipData[1] = n;
    v.clipData[2] = (n - f) / (f * n);
    v.clipData[3] = 1.0f / n;
    v.unpackZ[0] = 1.0f / n - 1.0f / f;
    v.unpackZ[1] = 1.0f / f;
    // Lighting space is world space with the camera at the origin.
    fRenderMatrix back = fRenderMatrix::Identity();
    // The product below is in transposed form, so the translation sits in the last column and the
    // right-hand factor acts first: the camera position is added back to get a world point, which
    // then goes to clip space. The lighting-space origin thus lands where the camera position
    // projects.
    back.m[0][3] = in.position[0];
    back.m[1][3] = in.position[1];
    back.m[2][3] = in.position[2];
    v.lightingToClipT = in.viewProjection.Transposed() * back;
    v.lightingToClipT.Inverse(&v.invLightingToClipT);
    // Only the rotation part of the view is kept. The bottom row, which holds the translation for
    // row vectors, is replaced with 0, 0, 0, 1 because lighting space already has the camera at
    // its origin.
    fRenderMatrix rotation = fRenderMatrix::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            rotation.m[i][j] = in.view.m[i][j];
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    fRenderMatrix r;
    rotation.Inverse(&r);
    const float d[3] = {in.position[0] - in.previousPosition[0], in.position[1] - in.previousPosition[1],
                        in.position[2] - in.previousPosition[2]};
    fRenderMatrix p = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            p.m[i][j] = in.previousView.m[i][j];
    p.m[3][3] = 1.0f;
    // Adds the camera's movement, turned by the previous rotation, as the translation row. A point
    // x relative to the current camera becomes (x + d) in the previous camera's axes, where x + d
    // is its offset from the previous camera position.
    for (int j = 0; j < 4; ++j)
        p.m[3][j] += d[0] * in.previousView.m[0][j] + d[1] * in.previousView.m[1][j] + d[2] * in.previousView.m[2][j];
    // Undoing the current rotation afterwards leaves a point that the current lighting-to-clip
    // matrix sends to its previous clip position, provided the projection is unchanged. A still
    // camera gives the identity. An unrotated camera that moved from x = 4 to x = 5 turns a
    // lighting-space x of 2 into 3.
    v.motionCorrectionT = (p * r).Transposed();
    return v;
}

// A source passes on its camera state, vectors and dirty flag, but not its view pointer, so View()
// stays null on the copy until SetView is called. Effect, constants and device come from the
// arguments even when a source is given.
fRenderDrawConstants::fRenderDrawConstants(fRenderDrawConstants* parent, fRenderGlobalState* globalState,
                                           const fRenderDrawConstants* source, f3dDevice* device, f3dxEffect* effect,
                                           fRenderGlobalConstants* constants, bool immediate, void* extra)
    : m_globalState(globalState), m_parent(parent), m_effect(effect), m_constants(constants), m_device(device),
      m_extra(extra)
{
    if (device)
        m_deviceContext = immediate ? device->ImmediateContext() : device->GetContext(0);
    if (source)
    {
        m_viewProjectionT = source->m_viewProjectionT;
        m_cameraOffset = source->m_cameraOffset;
        std::memcpy(m_cameraPosition, source->m_cameraPosition, sizeof m_cameraPosition);
        std::memcpy(posNormalScale, source->posNormalScale, sizeof posNormalScale);
        std::memcpy(posNormalOffset, source->posNormalOffset, sizeof posNormalOffset);
        std::memcpy(uv0ScaleOffset, source->uv0ScaleOffset, sizeof uv0ScaleOffset);
        std::memcpy(uv1ScaleOffset, source->uv1ScaleOffset, sizeof uv1ScaleOffset);
        std::memcpy(m_extraVector, source->m_extraVector, sizeof m_extraVector);
        m_vectorsDirty = source->m_vectorsDirty;
        m_extraWord = source->m_extraWord;
        m_extraByte = source->m_extraByte;
        m_viewFlag = source->m_viewFlag;
    }
    if (constants)
        SetScaleParameter(constants->params[fRenderGlobalConstants::kPixelScale], 1.0f);
    // Looked up here because it is not among the names that fRenderGlobalConstants caches.
    if (effect)
        m_hdrParams = effect->FindParameter("gHDRParams", true);
}

void fRenderDrawConstants::SetIntParameter(const f3dxEffectParam* p, int32_t v)
{
    if (p && m_effect)
        m_effect->SetRawValue(p, &v);
}

void fRenderDrawConstants::SetFloat3Parameter(const f3dxEffectParam* p, const float* v)
{
    if (p && m_effect)
        m_effect->SetRawValue(p, v);
}

void fRenderDrawConstants::SetFloat4Parameter(const f3dxEffectParam* p, const float* v)
{
    if (p && m_effect)
        m_effect->SetRawValue(p, v);
}

// Sends x with its reciprocal, so 4 is written as 4 and 0.25. x must not be 0.
void fRenderDrawConstants::SetScaleParameter(const f3dxEffectParam* p, float x)
{
    const float v[2] = {x, 1.0f / x};
    if (p && m_effect)
        m_effect->SetRawValue(p, v);
}

// A missing effect, parameter or address reads as 0, which a caller cannot tell from a stored 0.
// The copy avoids assuming that the address is aligned for an int.
int32_t fRenderDrawConstants::GetIntParameter(f3dxEffect* effect, const f3dxEffectParam* p)
{
    if (!effect || !p)
        return 0;
    const void* a = effect->ValueAddress(p->location);
    int32_t v = 0;
    if (a)
        std::memcpy(&v, a, sizeof v);
    return v;
}

// The camera state is stored before the early return, so ViewProjectionT() and CameraPosition()
// are current even when there is no effect to write to.
void fRenderDrawConstants::SetView(fRenderView* view, float width, float height, uint32_t quality,
                                   const fViewConstantInputs& camera)
{
    m_view = view;
    m_viewFlag = view ? uint8_t((view->viewFlags >> 2) & 1) : 0;
    m_viewProjectionT = camera.viewProjection.Transposed();
    m_cameraOffset = {};
    for (int i = 0; i < 3; ++i)
    {
        m_cameraOffset.m[i][3] = -camera.position[i];
        m_cameraPosition[i] = camera.position[i];
    }
    if (!m_constants || !m_effect)
        return;
    const auto* const* p = m_constants->params;
    using C = fRenderGlobalConstants;
    SetIntParameter(p[C::kEffectQualityLevel], int32_t(quality));
    SetFloat3Parameter(p[C::kCameraPos], camera.position);
    // These five are written as a group: if the effect lacks one of them, none is sent. The depth
    // pair and the lighting matrix pair below follow the same rule.
    if (p[C::kCameraDistance] && p[C::kCameraRight] && p[C::kCameraUp] && p[C::kCameraForward] && p[C::kCameraFov])
    {
        SetFloat3Parameter(p[C::kCameraDistance], camera.basis[2]);
        SetFloat3Parameter(p[C::kCameraRight], camera.basis[0]);
        SetFloat3Parameter(p[C::kCameraUp], camera.basis[1]);
        SetFloat3Parameter(p[C::kCameraForward], camera.basis[2]);
        m_effect->SetRawValue(p[C::kCameraFov], &camera.fov);
    }
    const fViewConstantValues v = fViewConstantValues::Compute(camera);
    if (p[C::kCameraClipData] && p[C::kCameraUnpackZData])
    {
        m_effect->SetRawValue(p[C::kCameraClipData], v.clipData);
        m_effect->SetRawValue(p[C::kCameraUnpackZData], v.unpackZ);
    }
    if (p[C::kLightingToClipMatrixT] && p[C::kInvLightingToClipMatrixT])
    {
        m_effect->SetMatrixTransposed(p[C::kLightingToClipMatrixT], &v.lightingToClipT.m[0][0]);
        m_effect->SetMatrixTransposed(p[C::kInvLightingToClipMatrixT], &v.invLightingToClipT.m[0][0]);
    }
    // Copied raw in the layout Compute leaves it in, unlike the two matrices above, which go
    // through SetMatrixTransposed.
    if (p[C::kViewMotionCorrectionLS])
        m_effect->SetRawValue(p[C::kViewMotionCorrectionLS], &v.motionCorrectionT.m[0][0]);
    if (p[C::kScreenSize])
    {
        // Both sizes must be non-zero: 1920 x 1080 is sent as 1920, 1080 and about 0.00052,
        // 0.00093.
        const float size[4] = {width, height, 1.0f / width, 1.0f / height};
        m_effect->SetRawValue(p[C::kScreenSize], size);
    }
    if (m_hdrParams)
    {
        // Held as words and copied raw, so the parameter receives exactly these bits with no
        // conversion between integer and float.
        static const uint32_t kHdrBits[4] = {0x3A20902Eu, 0x3D8F5C29u, 0x3D0F5C29u, 0x3F800000u};
        m_effect->SetRawValue(m_hdrParams, kHdrBits);
    }
}

// Uses the camera of the last SetView. Before any such call, and without a source, the view
// projection is the identity and the camera position is zero, so both results are simply the world
// matrix.
void fRenderDrawConstants::ApplyTransform(const fRenderMatrix& world)
{
    if (!m_constants || !m_effect)
        return;
    using C = fRenderGlobalConstants;
    if (const f3dxEffectParam* p = m_constants->params[C::kObjectToClipMatrix])
    {
        // The stored matrix is transposed back so that the row-vector order holds, world first and
        // then view projection. The product is transposed again for SetMatrix.
        const fRenderMatrix clip = world * m_viewProjectionT.Transposed();
        const fRenderMatrix t = clip.Transposed();
        m_effect->SetMatrix(p, &t.m[0][0]);
    }
    if (const f3dxEffectParam* p = m_constants->params[C::kObjectToLightingMatrix])
    {
        // Moves the translation row into lighting space by subtracting the camera position: an
        // object at x = 10 seen from x = 8 gets 2. This is the same origin that Compute uses for
        // the lighting-to-clip matrix.
        fRenderMatrix l = world;
        for (int j = 0; j < 3; ++j)
            l.m[3][j] -= m_cameraPosition[j];
        const fRenderMatrix t = l.Transposed();
        m_effect->SetMatrix(p, &t.m[0][0]);
    }
}

// The four arrays are public and writing to them does not set the dirty flag, so changed values
// reach the effect only when this is called. The flag is cleared even when there is no effect to
// receive them.
void fRenderDrawConstants::ApplyVectors()
{
    if (m_constants && m_effect)
    {
        using C = fRenderGlobalConstants;
        SetFloat4Parameter(m_constants->params[C::kPosNormalScale], posNormalScale);
        SetFloat4Parameter(m_constants->params[C::kPosNormalOffset], posNormalOffset);
        SetFloat4Parameter(m_constants->params[C::kUV0ScaleOffset], uv0ScaleOffset);
        SetFloat4Parameter(m_constants->params[C::kUV1ScaleOffset], uv1ScaleOffset);
    }
    m_vectorsDirty = false;
}

// Restores the vectors' initial values and sends them with an identity world matrix. The view is
// kept, so object-to-clip becomes the plain view projection and object-to-lighting a shift by
// minus the camera position.
void fRenderDrawConstants::Reset()
{
    static const float kScale[4] = {1, 1, 1, 1}, kOffset[4] = {0, 0, 0, 0}, kUv[4] = {16, 16, 0, 0};
    std::memcpy(posNormalScale, kScale, sizeof kScale);
    std::memcpy(posNormalOffset, kOffset, sizeof kOffset);
    std::memcpy(uv0ScaleOffset, kUv, sizeof kUv);
    std::memcpy(uv1ScaleOffset, kUv, sizeof kUv);
    m_vectorsDirty = true;
    ApplyTransform(fRenderMatrix::Identity());
    if (m_vectorsDirty)
        ApplyVectors();
}

// Passes itself as its own parent. The base is not yet constructed at that point, which works
// because its constructor only stores the pointer. A null global state gives a context without
// effect or constants, whose writers then do nothing.
fRenderContext::fRenderContext(fRenderPipeline* pipeline, fRenderGlobalState* globalState, f3dDevice* device)
    : fRenderDrawConstants(this, globalState, nullptr, device, globalState ? globalState->GlobalEffect() : nullptr,
                           globalState ? globalState->Constants() : nullptr, true, nullptr),
      m_pipeline(pipeline)
{
}
