// Tree render states: material constants, the set-up order and the release.
#include "render/trees/graphics/CTreeRenderStateRI.h"

#include "render/trees/kit/KitRenderData.h"

#include <cstring>
#include <string>

namespace
{
// B(w): the selectors with branch wind; F(w): those with frond ripple.
bool TreeWindB(int32_t w) { return w == 2 || w == 3 || w == 5 || w == 6 || w == 7 || w == 8 || w == 9; }
// Each selector here is also in B, so frond ripple implies branch wind; selectors 1 and 4 are in
// neither set.
bool TreeWindF(int32_t w) { return w == 3 || w == 6 || w == 8 || w == 9; }
float TreeFlag(bool b) { return b ? 1.0f : 0.0f; }
} // namespace

// Starts from a zeroed block, so a float with no assignment below, such as the fourth of each
// colour, stays 0. It touches no device object and can run before the shaders or the state block
// exist.
void CTreeRenderStateRI::MaterialConstants(const TreeKit::RenderStateRecord& r, const TreePassSettings& s,
                                           const TreeKit::WindShaderValues* wind, float scale, float out[86])
{
    std::memset(out, 0, 86 * sizeof(float));
    // Offsets are in bytes and divided by four to index the floats: 0x14C is float 83, so floats
    // 84 and 85 stay zero.
    auto at = [&](uint32_t offset) -> float& { return out[offset / 4]; };
    at(0x00) = r.ambientContrast;
    at(0x04) = r.alphaTestScalar;
    at(0x08) = 1.0f - r.alphaScalar;
    at(0x0C) = r.shininess;
    at(0x10) = r.transmissionShadow;
    at(0x14) = s.alphaToCoverage ? r.alphaCutoff : r.alphaCutoff * scale;
    for (int i = 0; i < 3; ++i)
    {
        at(0x20 + 4 * i) = r.diffuse[i];
        at(0x30 + 4 * i) = r.specular[i] * r.specularScale;
        at(0x40 + 4 * i) = r.ambient[i];
        // Remaps transmission so that one third becomes 0: an input of 0 gives -1 and an input of
        // 1 gives 2.
        at(0x50 + 4 * i) = (r.transmission[i] - 1.0f / 3.0f) * 3.0f;
    }
    const int32_t m = r.lightingMode;
    at(0x60) = TreeFlag(m == 0 || m == 2);
    at(0x64) = TreeFlag(m == 1 || m == 2);
    at(0x68) = TreeFlag(m == 2);
    at(0x6C) = float(r.twoSidedLighting);
    at(0x70) = float(r.lightingFlags);
    at(0x74) = float(r.detailLayer);
    // Tests for a file name, not a loaded texture, so the flag stays up when the detail layer
    // falls back.
    at(0x78) = TreeFlag(r.detailLayer != 0 && r.textures[2] && r.textures[2][0]);
    at(0x7C) = float(r.branchSeams);
    at(0x80) = float(r.ambientOcclusion);
    at(0x84) = float(r.fogMode);
    at(0x88) = TreeFlag(r.lodMethod == 1);
    at(0x8C) = TreeFlag(r.fadeToBillboard != 0);
    at(0x90) = float(r.vertexColour);
    at(0x94) = float(r.faceCulling);
    at(0x98) = float(r.hueVariation);
    at(0x9C) = float(r.shadowSmoothing);
    at(0xA0) = TreeFlag(r.grass != 0);
    at(0xA4) = TreeFlag(r.normalMapped != 0);
    // Without wind values everything from 0xB0 on stays zero, even the flag at 0x144 for selector
    // 0.
    if (!wind)
        return;
    const int32_t w = r.windSelector;
    const bool b = TreeWindB(w), f = TreeWindF(w);
    // Options 0 and 1 need a nonzero selector, 2 to 13 need branch wind and 14 to 27 need frond
    // ripple.
    at(0xB0) = TreeFlag(wind->options[0] && w != 0);
    at(0xB4) = TreeFlag(wind->options[1] && w != 0);
    for (int i = 0; i < 12; ++i)
        at(0xB8 + 4 * i) = TreeFlag(wind->options[2 + i] && b);
    for (int i = 0; i < 14; ++i)
        at(0xE8 + 4 * i) = TreeFlag(wind->options[14 + i] && f);
    at(0x120) = TreeFlag(w != 0);
    at(0x124) = TreeFlag(b);
    at(0x128) = TreeFlag(f);
    for (int i = 0; i < 6; ++i)
        at(0x12C + 4 * i) = TreeFlag(w == 4 + i);
    at(0x144) = TreeFlag(w == 0);
    at(0x148) = TreeFlag(w == 6 || w == 8 || w == 9);
    at(0x14C) = TreeFlag(b);
}

int64_t CTreeRenderStateRI::SortKey(const char* vertexName, const char* pixelName, int32_t faceCulling)
{
    const std::string text = std::string("v") + (vertexName ? vertexName : "") + "p" + (pixelName ? pixelName : "") +
                             std::to_string(faceCulling);
    uint64_t h = 0;
    // The signed cast gives bytes above 127 the same hash whether plain char is signed or not; the
    // sum wraps modulo 2^64.
    for (char c : text)
        h = h * 65599u + uint64_t(int64_t(static_cast<signed char>(c)));
    return int64_t(h);
}

// The record must be set first: the textures, constants, state block and sort key are built from
// it.
bool CTreeRenderStateRI::InitGfx(const TreePassSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                                 uint32_t anisotropy, const char* vertexName, const char* pixelName,
                                 const TreeKit::WindShaderValues* wind, float scale)
{
    initialised = true;
    bool ok = LoadRenderStateTextures(*this, searchPaths, pathCount, anisotropy);
    float constants[86];
    MaterialConstants(record, settings, wind, scale, constants);
    materialConstants.Init(kMaterialBytes, kMaterialRegister);
    materialConstants.Write(0, constants, kMaterialBytes);
    ok = materialConstants.Update() && ok;
    ok = InitStateBlock(stateBlock, settings, record) && ok;
    ok = LoadShaderPair(*this, searchPaths, pathCount, vertexName, pixelName) && ok;
    ok = CTreeTextureRI::InitFallbackTextures() && ok;
    // InitFallbackTextures counts its use even when it fails, so the use is noted whatever ok
    // says.
    fallbackUse = true;
    sortKey = SortKey(vertexName, pixelName, record.faceCulling);
    return ok;
}

void CTreeRenderStateRI::ReleaseDeviceObjects()
{
    technique.ReleaseDeviceObjects();
    ReleaseStateBlock(stateBlock);
    for (CTreeTextureRI& t : textures)
        t.ReleaseDeviceObjects();
    // The flag gives back one use at most, so a second release cannot take a use that another
    // state holds.
    if (fallbackUse)
        CTreeTextureRI::ReleaseFallbackUse();
    fallbackUse = false;
    materialConstants.Release();
    initialised = false;
}
