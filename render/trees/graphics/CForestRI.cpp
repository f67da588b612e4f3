// The forest render interface: shared blocks and textures, the frame constants, the sorted 3D
// draws of a pass and the billboard draws.
#include "render/trees/graphics/CForestRI.h"

#include "render/device/f3dContext.h"
#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/CTreeRenderStateRI.h"
#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/graphics/KitVisibleInstances.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kForestFadeColour = 0xFFFF33FFu;

void ForestIdentity(float m[4][4])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
}

// The product is built in a local and copied at the end, so `out` may be `a` or `b`. With row
// vectors the transform in `a` is applied first.
void ForestMultiply(const float a[4][4], const float b[4][4], float out[4][4])
{
    float r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(out, r, sizeof r);
}

// The inverse by cofactors; the identity for a singular matrix.
void ForestInverse(const float m[4][4], float out[4][4])
{
    // Flat row-major view of the matrix: a[5] is m[1][1] and a[12] is m[3][0].
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row, reusing the cofactors already computed. For twice the identity
    // inv[0] is 8, the determinant 2 * 8 = 16, and the first element of the result 8 / 16 = 0.5.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f)
    {
        ForestIdentity(out);
        return;
    }
    for (int i = 0; i < 16; ++i)
        (&out[0][0])[i] = inv[i] / det;
}

// `m` and `out` must be different arrays. In place, writing out[0][1] would destroy the value that
// out[1][0] still has to read.
void ForestTranspose(const float m[4][4], float out[4][4])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = m[j][i];
}
} // namespace

// Sets the texture on both stages at the same slot. Without a device context or with an invalid
// texture nothing is bound and the result is false, which StartRender counts as a failure.
bool BindTreeTexture(const CTreeTextureRI& texture, uint32_t slot)
{
    f3dContext* context = TreeGraphicsDevice::Context();
    if (!context || !texture.IsValid())
        return false;
    for (uint32_t stage = 0; stage < 2; ++stage)
        context->SetTexture(stage, slot, texture.device.BoundTexture());
    return true;
}

CForestRI::CForestRI()
{
    m_frame.Init(kFrameBytes, kFrameRegister);
    m_fog.Init(kFogBytes, kFogRegister);
    const float one = 1.0f;
    m_frame.Write(12, &one, 4);
    // Offset 444 is the last of the four shadow ratios that start at 432. UpdateFrameConstants
    // writes only as many ratios as there are shadow maps, so with fewer than four this one
    // remains 1.
    m_frame.Write(444, &one, 4);
    float identity[4][4];
    ForestIdentity(identity);
    // Gives the matrices a usable value before the first frame; UpdateFrameConstants rewrites the
    // first four. Each takes 64 bytes, so 16 is followed by 80, and the last one ends at 752,
    // where the shadow tail starts.
    for (uint32_t offset : {16u, 80u, 144u, 208u, 496u, 560u, 624u, 688u})
        m_frame.Write(offset, identity, sizeof identity);
}

CForestRI::~CForestRI()
{
    // Draw records point at names that are keys of m_stats, so the records go first.
    m_draws.clear();
    m_stats.clear();
}

bool CForestRI::InitGfx()
{
    // Each creation call stands to the left of `&& ok`, so it runs even after an earlier failure.
    // The result is true only when all of them succeeded.
    bool ok = CTexturef3d::CreateSamplers(m_info.anisotropy);
    // The fade texture is a single colour with alpha to coverage and noise without it, so that
    // setting has to be in m_info before this call.
    ok = (m_info.pass.alphaToCoverage ? m_fade.CreateColorTexture(kForestFadeColour)
                                      : m_fade.CreateNoiseTexture(32, 32, 0.0f, 1.0f)) &&
         ok;
    ok = m_noiseKernel.CreatePerlinNoiseKernel() && ok;
    // An empty name means no ambient texture and is no failure; a named texture that does not load
    // is.
    if (!m_info.ambientLightingTexture.empty() && !m_ambientLighting.Load(m_info.ambientLightingTexture.c_str(), 0))
    {
        TreeKit::Messages::Global().Report("Failed to load image based ambient lighting texture [%s]",
                                           m_info.ambientLightingTexture.c_str());
        ok = false;
    }
    m_draws.reserve(300);
    return ok;
}

void CForestRI::ReleaseGfx()
{
    m_fade.ReleaseDeviceObjects();
    m_noiseKernel.ReleaseDeviceObjects();
    m_ambientLighting.ReleaseDeviceObjects();
    m_frame.Release();
    m_fog.Release();
}

bool CForestRI::UpdateForestInfoConstants()
{
    const TreeForestRenderInfo& i = m_info;
    // The second value is the length of the fog range, not its start: fog from 100 to 500 is
    // stored as 500 and 400.
    const float head[4] = {i.fogEnd, i.fogEnd - i.fogStart, i.sunValue1, i.sunValue2};
    m_fog.Write(0, head, sizeof head);
    // The colours are three floats each but start 16 bytes apart, so the fourth float of each row
    // is not written here.
    m_fog.Write(16, i.fogColour, 12);
    m_fog.Write(32, i.skyColour, 12);
    m_fog.Write(48, i.sunColour, 12);
    return m_fog.Update();
}

void CForestRI::SunHeightColours(float up, TreeForestRenderInfo& info)
{
    // A light pointing level or upwards gives 0. The blend then rises four times as fast as the
    // height and is full from 0.25 on: up = -0.125 gives c = 0.5, and up = -0.25 or lower gives c
    // = 1.
    const float e = std::fmin(1.0f, std::fmax(0.0f, -up));
    const float c = std::fmin(4.0f * e, 1.0f);
    // Each channel runs linearly from its first constant at c = 0 to the sum of both at c = 1. At
    // c = 0.5 the fog is (0.76, 0.57, 0.4425).
    const float fog[3] = {0.98f - 0.44f * c, 0.51f + 0.12f * c, 0.12f + 0.645f * c};
    const float sky[3] = {0.1f + 0.5f * c, 0.05f + 0.65f * c, 0.3f + 0.55f * c};
    const float diffuse[3] = {0.9f + 0.8f * c, 0.48f + 1.22f * c, 1.7f * c};
    const float specular[3] = {0.45f + 1.35f * c, 0.35f + 1.45f * c, 0.35f + 1.45f * c};
    for (int a = 0; a < 3; ++a)
    {
        info.fogColour[a] = fog[a];
        info.skyColour[a] = sky[a];
        info.ambient[a] = 0.1f + 0.26f * c;
        info.diffuse[a] = diffuse[a];
        info.specular[a] = specular[a];
        info.transmission[a] = 0.4f + 0.6f * c;
    }
}

void CForestRI::UpdateSunHeightLighting(const float light[3])
{
    // The colours are stored in m_info because two blocks need them: the four lighting colours go
    // to the frame block here, the fog and sky colours to the fog block through
    // UpdateForestInfoConstants.
    SunHeightColours(light[1], m_info);
    m_frame.Write(352, m_info.ambient, 12);
    m_frame.Write(368, m_info.diffuse, 12);
    m_frame.Write(384, m_info.specular, 12);
    m_frame.Write(400, m_info.transmission, 12);
    // The frame block holds the direction towards the light, the opposite of the vector passed in.
    const float negated[3] = {-light[0], -light[1], -light[2]};
    m_frame.Write(416, negated, 12);
    m_frame.Update();
    UpdateForestInfoConstants();
}

bool CForestRI::UpdateFrameConstants(const TreeKit::View& view, float w, float h, float windTime)
{
    m_frame.Write(16, view.compositeNoTranslation, 64);
    float inverse[4][4], transposed[4][4];
    // Stores the inverse transpose of the matrix above. A singular matrix ends up as the identity,
    // since ForestInverse falls back to it.
    ForestInverse(view.compositeNoTranslation, inverse);
    ForestTranspose(inverse, transposed);
    m_frame.Write(80, transposed, 64);
    // Translation (0, 0, -1), then the left-handed off-centre orthographic projection of the
    // viewport (left 0, right w, bottom 0, top h, near 0.1, far 2).
    float translate[4][4], ortho[4][4] = {}, screen[4][4];
    ForestIdentity(translate);
    translate[3][2] = -1.0f;
    const float zn = 0.1f, zf = 2.0f;
    ortho[0][0] = 2.0f / w;
    ortho[1][1] = 2.0f / h;
    ortho[2][2] = 1.0f / (zf - zn);
    ortho[3][0] = -1.0f;
    ortho[3][1] = -1.0f;
    ortho[3][2] = zn / (zn - zf);
    ortho[3][3] = 1.0f;
    // The translation has to be the left factor to act first. At a width of 1920, x = 960 maps to
    // 960 * 2 / 1920 - 1 = 0; z = 1.1 maps to depth 0 and z = 3 to depth 1.
    ForestMultiply(translate, ortho, screen);
    m_frame.Write(144, screen, 64);
    m_frame.Write(208, view.cameraFacing, 64);
    m_frame.Write(272, view.position, 12);
    m_frame.Write(288, view.direction, 12);
    m_frame.Write(304, view.lodReference, 12);
    // Neither size may be 0, since both are divisors here and in the projection.
    const float size[4] = {w, h, 1.0f / w, 1.0f / h};
    m_frame.Write(320, size, 16);
    const float timeAndFar[2] = {windTime, view.farClip};
    m_frame.Write(336, timeAndFar, 8);
    // With shadows off the shadow constants are left untouched and keep their last values.
    if (m_info.shadows)
    {
        // Kept within 1 to 4 because `ratios` has four places and the last used one is read below:
        // a count of 0 is treated as 1, and 6 as 4.
        const int32_t count = std::min(std::max(m_info.shadowMapCount, 1), 4);
        float ratios[4];
        // Loads the current values first, so the array is filled beyond `count` as well; only the
        // first `count` are written back.
        m_frame.Read(432, ratios, 16);
        // Splits are stored as fractions of the far distance, which must not be 0: a split at 50
        // with a far distance of 200 gives 0.25.
        for (int32_t i = 0; i < count; ++i)
            ratios[i] = m_info.shadowSplits[i] / m_info.farDistance;
        m_frame.Write(432, ratios, uint32_t(count) * 4);
        const float x = ratios[count - 1], f = m_info.shadowFade;
        const float r = float(m_info.shadowMapResolution);
        // Offsets of one shadow map texel, for example 1 / 2048 at a resolution of 2048. The
        // resolution must not be 0.
        const float t0[4] = {0, 1.0f / r, 0, 0}, t1[4] = {-1.0f / r, -1.0f / r, 0, 0}, t2[4] = {-1.0f / r, 0, 0, 0};
        m_frame.Write(448, t0, 16);
        m_frame.Write(464, t1, 16);
        m_frame.Write(480, t2, 16);
        // Half a texel twice, then where the fade begins and the reciprocal of its length with
        // both signs. With x = 0.5 and f = 0.8 the fade begins at 0.4 and the factors are 10 and
        // -10. A fade of 1 or a last split of 0 would make the length 0.
        const float tail[5] = {0.5f / r, 0.5f / r, x * f, 1.0f / (x - x * f), 1.0f / (x * f - x)};
        m_frame.Write(752, tail, 20);
    }
    return m_frame.Update();
}

bool CForestRI::StartRender()
{
    CTexturef3d::BindSamplers();
    CTreeTextureRI::ResetLastBound();
    // As in InitGfx, each binding is tried even after a failure, and one message covers them all,
    // textures included.
    bool ok = m_frame.Bind();
    ok = m_fog.Bind() && ok;
    ok = BindTreeTexture(m_fade, 6) && ok;
    ok = BindTreeTexture(m_noiseKernel, 7) && ok;
    ok = BindTreeTexture(m_noiseKernel, 0) && ok;
    // The ambient texture is optional, so its absence does not make the start fail.
    if (m_ambientLighting.IsValid())
        ok = BindTreeTexture(m_ambientLighting, 8) && ok;
    if (!ok)
        TreeKit::Messages::Global().Report("CForestRI::StartRender() failed to set one or more shader constants");
    return ok;
}

// Works in two steps: it gathers a record for each draw call with visible instances, sorted by
// state key and then level of detail, and then draws them in that order, so equal states follow
// each other. The list is emptied before the arguments are checked, so a refused call leaves no
// old records.
bool CForestRI::Draw3DTrees(int32_t pass, const CVisibleInstancesRI& visible)
{
    m_draws.clear();
    if (pass < 0 || pass >= TreeKit::kPassCount || !m_lookup)
        return false;
    for (const TreeKit::PerBase3DList& list : visible.PerBase3DLists())
    {
        if (list.entries.empty())
            continue;
        // A tree without an instancing record or render interface is passed over and does not make
        // the result false.
        auto found = visible.PerBaseInstancing().find(list.tree);
        CTreeRI_t* ri = m_lookup(list.tree);
        if (found == visible.PerBaseInstancing().end() || !ri)
            continue;
        const TreeInstancingSet& set = found->second->trees3d;
        // Keeps the counters of an entry that already exists. The draw records hold a pointer to
        // this key, so the entry must not be erased before the draw loop has read it.
        auto stats = m_stats.try_emplace(ri->Data().fileName).first;
        stats->second.visible += uint32_t(list.entries.size());
        const std::vector<CTreeRenderStateRI>& states = ri->renderStates[pass];
        const auto& lods = ri->Data().lods;
        for (uint32_t lod = 0; lod < lods.size(); ++lod)
        {
            const CInstancingMgrf3d& m = set.managers[set.current];
            // Levels without a stream or without instances produce no record, so the draw loop has
            // no empty draws to filter.
            if (!set.result || lod >= m.streams.size() || m.streams[lod].instanceCount == 0)
                continue;
            for (uint32_t d = 0; d < lods[lod].size(); ++d)
            {
                const TreeKit::DrawCall& call = lods[lod][d];
                if (call.vertexCount == 0 || call.indexCount == 0)
                    continue;
                // A draw call naming a state the pass does not hold is left out.
                if (call.renderStateIndex < 0 || uint32_t(call.renderStateIndex) >= states.size())
                {
                    ++m_skippedDraws;
                    continue;
                }
                const CTreeRenderStateRI& state = states[size_t(call.renderStateIndex)];
                // Only the shadow pass leaves out states that were not initialised.
                if (pass == TreeKit::kPassShadow && !state.initialised)
                    continue;
                // The draw call index is flat across levels: with maxDrawCalls = 3, call 1 of
                // level 2 becomes 1 + 2 * 3 = 7.
                const DrawRecord r{list.tree, lod, &state, d + lod * ri->maxDrawCalls, ri, &m, call.indexCount,
                                   const_cast<std::string*>(&stats->first)};
                // Inserts behind records that compare equal, so those keep the order in which they
                // were found. State keys arriving as 5, 3, 5 end as 3, 5, 5 and need two technique
                // binds instead of three.
                auto at = std::upper_bound(m_draws.begin(), m_draws.end(), r, [](const DrawRecord& a, const DrawRecord& b) {
                    return a.state->sortKey != b.state->sortKey ? a.state->sortKey < b.state->sortKey : a.lod < b.lod;
                });
                m_draws.insert(at, r);
            }
        }
    }
    bool ok = true;
    // Marks that a key has been seen. Comparing with lastKey alone would skip the bind for a first
    // record whose key is 0.
    bool keyed = false;
    int64_t lastKey = 0;
    const uint32_t mode = m_info.texturing ? 0u : 2u;
    for (const DrawRecord& r : m_draws)
    {
        if (r.graphics->treeConstants.Bind())
            r.graphics->windConstants.Bind();
        const_cast<CTreeRenderStateRI*>(r.state)->materialConstants.Bind();
        BindRenderStateTextures(*r.state, pass != 0, mode);
        // Constants and textures are bound for every record; only the technique and state block
        // are shared by a run of equal keys.
        if (!keyed || r.state->sortKey != lastKey)
        {
            r.state->technique.Bind();
            r.state->stateBlock.Bind();
            ++m_techniqueBinds;
            lastKey = r.state->sortKey;
            keyed = true;
        }
        TreeDrawStatistics drawn;
        ok = const_cast<CInstancingMgrf3d*>(r.instancing)->DrawInstanced(r.drawCall, r.lod, drawn) && ok;
        Stats& s = m_stats[*r.statsName];
        s.instances += drawn.instances;
        s.drawCalls += drawn.drawCalls;
        // Counted per instance: 300 indices drawn for 20 instances add 100 * 20 = 2000 triangles.
        s.triangles += uint64_t(r.indexCount / 3) * drawn.instances;
        ++m_drawsMade;
    }
    return ok;
}

// Draws tree by tree without sorting, so each tree binds its complete state. A tree whose state
// cannot be bound is left out and makes the result false, while the others are still drawn.
bool CForestRI::DrawBillboards(int32_t pass, const CVisibleInstancesRI& visible)
{
    if (pass < 0 || pass >= TreeKit::kPassCount || !m_lookup)
        return false;
    bool ok = true;
    const uint32_t mode = m_info.texturing ? 0u : 2u;
    for (const auto& [tree, record] : visible.PerBaseInstancing())
    {
        const TreeInstancingSet& set = record->billboards;
        CInstancingMgrf3d& m = const_cast<CInstancingMgrf3d&>(set.managers[set.current]);
        // Billboards have no levels of detail here: stream 0 is the only one tested and drawn.
        if (!set.result || m.streams.empty() || m.streams[0].instanceCount == 0)
            continue;
        CTreeRI_t* ri = m_lookup(tree);
        if (!ri || !ri->Data().lod.present)
            continue;
        // All trees share this one entry, unlike the 3D draws, which are counted per file name.
        Stats& s = m_stats["Billboards"];
        CTreeRenderStateRI& state = ri->billboardStates[pass];
        bool bound = BindRenderStateTextures(state, pass != 0, mode);
        // `bound` stands on the left in this chain, so the first failure skips the remaining
        // bindings.
        bound = bound && state.materialConstants.Bind();
        bound = bound && state.technique.Bind();
        bound = bound && state.stateBlock.Bind();
        bound = bound && ri->treeConstants.Bind();
        bound = bound && ri->windConstants.Bind();
        if (!bound)
        {
            ok = false;
            continue;
        }
        ++m_techniqueBinds;
        TreeDrawStatistics drawn;
        ok = m.DrawInstanced(0, 0, drawn) && ok;
        s.instances += drawn.instances;
        s.drawCalls += drawn.drawCalls;
        // A tree without billboard geometry adds no triangles. The count is widened before the
        // multiplication, so the product is formed in 64 bits.
        s.triangles += uint64_t(ri->billboard.empty() ? 0 : ri->billboard[0].indexCount / 3) * drawn.instances;
        ++m_drawsMade;
    }
    return ok;
}

// Clears the shaders, both vertex buffer slots and the index buffer, so no tree resource stays set
// on the context after the draws.
bool CForestRI::UnbindDraws()
{
    f3dContext* context = TreeGraphicsDevice::Context();
    if (!context)
        return false;
    context->SetVertexShader(nullptr);
    context->SetPixelShader(nullptr);
    context->SetVertexBuffer(0, nullptr, 0, nullptr);
    context->SetVertexBuffer(1, nullptr, 0, nullptr);
    context->SetIndexBuffer(nullptr, 0);
    return true;
}

bool CForestRI::EndRender()
{
    const bool ok = UnbindDraws();
    // The frame is counted even when there was no context to unbind from.
    ++m_frameCounter;
    return ok;
}
