// The light propagation volumes' cell passes on the Vulkan driver (lavapipe in CI) with the
// validation layers on, each against a CPU model of its arithmetic over a 16-cell volume, fed the
// bytes the pass read: surfel lists and the resolved injection (an empty cell keeps 0.75 of its
// last value, cancelling normals inject 1/(6 pi) on every face), the reprojected blend, the
// smoothing through the 32-bit views and the propagation of a lit cell to its neighbours. The
// default build only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/LightPropagation/LightPropagationConstants.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolumeNode.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros, Clang through __has_feature. The Clang test sits
// on a nested line of its own because a preprocessor without __has_feature could not parse the
// call, even behind a defined() check.
#define KESTRO_LPV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_LPV_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_LPV_SANITIZED)
namespace
{
constexpr uint32_t kR = 16;
// This is 1 / (6 pi), so the six faces together hold 1 / pi.
constexpr float kIsotropic = 0.0530516468f;

using Texel = std::array<uint8_t, 4>;

// A decoded cell, as the passes see it.
struct ModelCell
{
    // Energy is the decoded product of chromaticity and face sum, not the stored colour, so cells
    // can be added and blended in linear terms.
    float energy[3] = {0, 0, 0};
    float coverage = 0;
    // Negative directions come first: axis a has its negative face at a and its positive one at 3
    // + a. The loops below rely on this.
    float faces[6] = {0, 0, 0, 0, 0, 0};  // -x -y -z +x +y +z
};

// The three textures of a volume as bytes, cell (x, y, z) at (z * h + y) * w + x.
struct ModelVolume
{
    // The depth can differ from the edge because a volume of several cascades stacks them along z:
    // two cascades of 16 cells make it 32 deep.
    uint32_t w = kR, h = kR, d = kR;
    // Texture 0 holds chromaticity with coverage in alpha. Textures 1 and 2 hold the negative and
    // the positive faces, each with a shared scale in alpha.
    std::vector<Texel> t[3];
    explicit ModelVolume(uint32_t depth = kR, uint32_t edge = kR) : w(edge), h(edge), d(depth)
    {
        for (auto& v : t)
            v.assign(size_t(w) * h * d, Texel{0, 0, 0, 0});
    }
    // In a 16-cell volume, cell (1, 2, 3) is at (3 * 16 + 2) * 16 + 1 = 801. Neighbours along x
    // are adjacent, which lets Upload and Read copy whole rows.
    size_t Index(int x, int y, int z) const { return (size_t(z) * h + size_t(y)) * w + size_t(x); }
    // The filtered raw texels of the three textures at clamped coordinates, as the passes' loads
    // filter them, then decoded.
    ModelCell Sample(const float uvw[3]) const
    {
        const uint32_t size[3] = {w, h, d};
        int i[3];
        float f[3];
        for (int a = 0; a < 3; ++a)
        {
            // Texel centres lie at half steps, hence the 0.5. At 0.25 of 16 texels this gives 3.5:
            // texel 3 and texel 4, half each.
            const float t0 = uvw[a] * float(size[a]) - 0.5f;
            i[a] = int(std::floor(t0));
            f[a] = t0 - float(i[a]);
        }
        float raw[3][4] = {};
        // The three bits of k choose the lower or upper texel on x, y and z, which visits the
        // eight corners of the filter's box. Corners outside the volume are clamped to the edge
        // texel, so their weight is kept and the weights still sum to 1.
        for (int k = 0; k < 8; ++k)
        {
            const int o[3] = {k & 1, (k >> 1) & 1, k >> 2};
            float weight = 1.0f;
            int at[3];
            for (int a = 0; a < 3; ++a)
            {
                weight *= o[a] ? f[a] : 1.0f - f[a];
                at[a] = std::clamp(i[a] + o[a], 0, int(size[a]) - 1);
            }
            for (int tex = 0; tex < 3; ++tex)
                for (int c = 0; c < 4; ++c)
                    raw[tex][c] += weight * float(t[tex][Index(at[0], at[1], at[2])][c]) / 255.0f;
        }
        // Decoding must come after filtering, as in the passes, because a face is a product of two
        // channels. Filtering a face byte of 1 with scale 0 against a byte of 0 with scale 1 gives
        // 0.5 * 0.5 = 0.25, whereas the mean of the decoded values is 0.
        return Decode(raw[0], raw[1], raw[2]);
    }
    // Reads one cell exactly, without filtering. The coordinates are not clamped, so the caller
    // must stay inside the volume.
    ModelCell At(int x, int y, int z) const
    {
        float raw[3][4];
        for (int tex = 0; tex < 3; ++tex)
            for (int c = 0; c < 4; ++c)
                raw[tex][c] = float(t[tex][Index(x, y, z)][c]) / 255.0f;
        return Decode(raw[0], raw[1], raw[2]);
    }
    // Each face is its byte times the scale of its side, and the energy is the chromaticity times
    // the sum of all six faces. A cell without face light therefore decodes to zero energy
    // whatever its colour bytes say. Coverage is taken as stored.
    static ModelCell Decode(const float* colour, const float* negative, const float* positive)
    {
        ModelCell c;
        float sum = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            c.faces[a] = negative[a] * negative[3];
            c.faces[3 + a] = positive[a] * positive[3];
            sum += c.faces[a] + c.faces[3 + a];
        }
        for (int a = 0; a < 3; ++a)
            c.energy[a] = colour[a] * sum;
        c.coverage = colour[3];
        return c;
    }
};

// A plain weighted sum: the weights need not add up to 1. The smoothing model uses that to scale a
// cell and to add further terms one at a time.
ModelCell Mix(const ModelCell& a, float wa, const ModelCell& b, float wb)
{
    ModelCell c;
    for (int i = 0; i < 3; ++i)
        c.energy[i] = a.energy[i] * wa + b.energy[i] * wb;
    for (int i = 0; i < 6; ++i)
        c.faces[i] = a.faces[i] * wa + b.faces[i] * wb;
    c.coverage = a.coverage * wa + b.coverage * wb;
    return c;
}

// Compares a stored cell with the model's value within the 8-bit encoding's steps. A cell keeps
// only its energy's chromaticity: the energy read back is that times the sum of its faces.
void ExpectCell(const ModelCell& got, const ModelCell& value, const char* what, int x, int y, int z, uint32_t* wrong)
{
    // Brings the expected energy to what the encoding can return. An energy of (2, 1, 0) with
    // faces summing to 0.3 becomes (0.3, 0.15, 0): the ratios stay and the size comes from the
    // faces. The 1e-7 keeps an unlit cell from dividing by zero.
    ModelCell want = value;
    const float top = std::max({want.energy[0], want.energy[1], want.energy[2], 1e-7f});
    float faces = 0.0f;
    for (float f : want.faces)
        faces += f;
    for (float& e : want.energy)
        e = e / top * faces;
    float scale = 0.0f;
    for (float f : want.faces)
        scale = std::max(scale, f);
    float energy = 0.0f;
    for (float e : want.energy)
        energy = std::max(energy, e);
    // Faces are bytes times a shared scale, so their error grows with the largest face. With a
    // largest face of 0.6 the tolerance is 2.5 / 255 * 0.6, about 0.0059. The floor of one byte
    // step keeps nearly dark cells from demanding an exact match.
    const float faceTolerance = 2.5f / 255.0f * std::max(scale, 1.0f / 255.0f) + 1e-5f;
    // Energy is rebuilt from the sum of six faces, so it can collect six face errors on top of the
    // chromaticity's own rounding.
    const float energyTolerance = 0.03f * energy + 6.0f * faceTolerance;
    bool ok = std::fabs(got.coverage - want.coverage) <= 1.5f / 255.0f;
    for (int i = 0; i < 6; ++i)
        ok = ok && std::fabs(got.faces[i] - want.faces[i]) <= faceTolerance;
    for (int i = 0; i < 3; ++i)
        ok = ok && std::fabs(got.energy[i] - want.energy[i]) <= energyTolerance;
    // Each failing cell is counted, but just the first five are printed, so one broken pass does
    // not flood the log. The callers must check that the count is zero.
    if (!ok && ++*wrong <= 5)
        ADD_FAILURE() << what << " cell " << x << "," << y << "," << z << ": coverage " << got.coverage << " want " << want.coverage
                      << ", +x " << got.faces[3] << " want " << want.faces[3] << ", -z " << got.faces[2] << " want " << want.faces[2]
                      << ", energy.r " << got.energy[0] << " want " << want.energy[0];
}

// A single cascade's block whose reprojection reads each cell's own texel centre.
LpvVolumeCascadeConstants UnmovedCascade()
{
    // Cell 0 maps to 0.5 / 16 and cell 15 to 15.5 / 16, which are also the limits, so the filter
    // stays on texel centres. The remaining fields are zero, and tests that need neighbour
    // cascades fill them in.
    LpvVolumeCascadeConstants c = {};
    for (int a = 0; a < 3; ++a)
    {
        c.toPreviousVolumeScale[a] = 1.0f / kR;
        c.toPreviousVolumeOffset[a] = 0.5f / kR;
        c.previousVolumeMin[a] = 0.5f / kR;
        c.previousVolumeMax[a] = 1.0f - 0.5f / kR;
    }
    return c;
}

// Keeps the shaders and constant buffers the tests make until TearDown, so a test that stops at a
// failed ASSERT still gives them back. Upload, Run and Read carry a test's data into the volumes,
// through a pass and back out.
class LightPropagationVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        // The symbol table is created before the device fixture and released after it, so it
        // exists for the device's whole life.
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
    }
    GpuShader* Shader(PostShader which)
    {
        const PostShaderCode code = GetPostShaderCode(which);
        GpuShader* shader = nullptr;
        if (code.code)
            device->PlatformDevice()->CreateComputeShader(code.code, code.size, &shader);
        // The pointer is recorded even when creation failed. Run is what reports a null shader, as
        // a test failure before anything is bound.
        shaders.push_back(shader);
        return shader;
    }
    f3dBuffer* Constants(const void* bytes, uint32_t size)
    {
        // The size is passed as 16 bits, so a block must stay below 65536 bytes.
        f3dBuffer* b = device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, uint16_t(size), nullptr);
        if (void* at = b ? b->Lock(1) : nullptr)
        {
            std::memcpy(at, bytes, size);
            b->Unlock();
        }
        // A failed creation is recorded as null, which TearDown skips.
        buffers.push_back(b);
        return b;
    }
    void Upload(LightPropagationVolumeTextures& v, const ModelVolume& m)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            f3dSurface* s = v.TextureAt(i)->GetSurface(0);
            ASSERT_NE(s, nullptr);
            const f3dLockedRect r = s->Lock();
            ASSERT_NE(r.data, nullptr);
            // Rows are copied one at a time because the mapped memory has its own row and slice
            // pitches, which may be wider than the 4 * w bytes of a row.
            for (uint32_t z = 0; z < m.d; ++z)
                for (uint32_t y = 0; y < m.h; ++y)
                    std::memcpy(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch,
                                &m.t[i][m.Index(0, int(y), int(z))], 4 * m.w);
            s->Unlock();
            // GetSurface hands out a reference that has to be given back, here and in Read.
            s->Release();
        }
    }
    ModelVolume Read(LightPropagationVolumeTextures& v, uint32_t depth = kR, uint32_t edge = kR)
    {
        // The model starts at zero, so a texture that cannot be mapped reads as black instead of
        // holding undefined bytes. depth and edge must match the volume's real size, since the
        // copy takes its extents from them.
        ModelVolume m(depth, edge);
        for (uint32_t i = 0; i < 3; ++i)
        {
            f3dSurface* s = v.TextureAt(i)->GetSurface(0);
            if (!s)
                continue;
            const f3dLockedRect r = s->Lock();
            if (r.data)
            {
                for (uint32_t z = 0; z < m.d; ++z)
                    for (uint32_t y = 0; y < m.h; ++y)
                        std::memcpy(&m.t[i][m.Index(0, int(y), int(z))],
                                    static_cast<const uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch, 4 * m.w);
                s->Unlock();
            }
            s->Release();
        }
        return m;
    }
    // One dispatch with the given bindings, run to its end.
    template <typename Bind>
    void Run(GpuShader* shader, uint32_t x, uint32_t y, uint32_t z, Bind bind)
    {
        ASSERT_NE(shader, nullptr);
        f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
        ASSERT_NE(state, nullptr);
        state->Platform()->CSSetShader(shader);
        bind(*state);
        // The first Flush hands the bindings over before the dispatch that uses them.
        state->Flush();
        state->Dispatch(x, y, z);
        // The slots are emptied and flushed again because the next pass often reads what this one
        // wrote, and a texture must not stay bound for writing while it is read. Eight slots cover
        // the highest one used here, resource slot 6.
        for (uint32_t i = 0; i < 8; ++i)
        {
            state->shaderResources.Set(i, nullptr);
            state->unorderedAccess.Set(i, nullptr);
        }
        state->Flush();
        state->End();
        // A state that recorded a command list has done no work yet, so the list is executed
        // before anything is read back.
        if (state->HasCommandList())
            state->Execute();
        state->Release();
    }
    void TearDown() override
    {
        // The shaders and buffers go back before the base fixture takes down the device that made
        // them.
        for (GpuShader* s : shaders)
            GpuSafeRelease(s);
        for (f3dBuffer* b : buffers)
            if (b)
                b->Release();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    // Random cells with faces scaled by a random byte and some cells empty.
    static ModelVolume RandomVolume(std::mt19937& random, uint32_t depth = kR)
    {
        ModelVolume m(depth);
        for (size_t i = 0; i < m.t[0].size(); ++i)
        {
            // About a third of the cells stay fully zero, so the passes also meet empty cells. The
            // generator is seeded by the caller, which makes a failing cell fail again on the next
            // run.
            const bool lit = random() % 3 != 0;
            for (int tex = 0; tex < 3; ++tex)
                for (int c = 0; c < 4; ++c)
                    m.t[tex][i][c] = lit ? uint8_t(random() & 255) : 0;
        }
        return m;
    }
    static void Encode(const ModelCell& c, ModelVolume& m, size_t at)
    {
        // Only the test's inputs: stored with round to nearest as the colour views store.
        float largest = 1e-7f;
        // Colour is stored relative to its largest component: (0.9, 0.6, 0.3) becomes the bytes
        // 255, 170 and 85. The energy's size is not stored; it returns from the faces when
        // decoded.
        for (float e : c.energy)
            largest = std::max(largest, e);
        auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (int a = 0; a < 3; ++a)
            m.t[0][at][a] = byte(c.energy[a] / largest);
        m.t[0][at][3] = byte(c.coverage);
        for (int side = 0; side < 2; ++side)
        {
            float top = 1e-7f;
            for (int a = 0; a < 3; ++a)
                top = std::max(top, c.faces[3 * side + a]);
            // The scale is rounded up to a whole byte step, so it is stored exactly and the faces
            // divided by it do not exceed 1. A largest face of 0.3 gives ceil(76.5) / 255 = 77 /
            // 255.
            const float s = std::min(1.0f, std::ceil(255.0f * top) / 255.0f);
            for (int a = 0; a < 3; ++a)
                m.t[1 + side][at][a] = byte(c.faces[3 * side + a] / s);
            m.t[1 + side][at][3] = byte(s);
        }
    }

    // What TearDown releases. Both lists may hold nulls from failed creations.
    std::vector<GpuShader*> shaders;
    std::vector<f3dBuffer*> buffers;
};
}  // namespace

// Surfels listed in their cells and injected over the last injection half a cell away: cells
// without surfels keep 0.75 of that value, normals that cancel inject 1/(6 pi) a face, surfels
// beyond the cascade or without depth are not listed.
TEST_F(LightPropagationVulkan, InjectionListsSurfelsAndResolvesOverTheLastValue)
{
    // Without a Vulkan device there is nothing to run the passes on.
    if (!device)
        return;
    std::mt19937 random(11);
    constexpr uint32_t A = 16;
    // The atlas: a texel at (x, y) of depth d lies at cell (x, y / 2, 15 d) before its normal's
    // offset; normals along +-z or +-x, one pair at x = 5 and 8 pointing at each other.
    std::vector<float> depth(A * A, 0.0f);
    std::vector<std::array<int8_t, 4>> normal(A * A, {0, 0, 127, 0});
    std::vector<Texel> albedo(A * A, Texel{0, 0, 0, 0});
    // The square root of 3: the distance in cells that a surfel is pushed along its normal before
    // its cell is chosen.
    const float offset = 1.7320508f;
    for (uint32_t y = 0; y < A; ++y)
        for (uint32_t x = 0; x < A; ++x)
        {
            const uint32_t i = y * A + x;
            const uint32_t pick = random() % 8;
            if (pick == 0)
                continue;  // nothing drawn
            // Cells 0 to 13 are inside the 16-cell volume, and one texel in eight aims past its
            // end. Both outcomes are counted further down.
            const float cellZ = pick == 1 ? 17.0f : float(random() % 14);  // 17: beyond the cascade
            const int sign = (random() & 1) ? 1 : -1;
            normal[i] = {0, 0, int8_t(127 * sign), 0};
            // Solves the mapping backwards, so that 15 * depth plus the normal's push lands in the
            // middle of the chosen cell. For cell 3 and a +z normal the depth is (3.5 - 1.732) /
            // 15 = 0.118, and 15 * 0.118 + 1.732 is 3.5 again.
            depth[i] = (cellZ + 0.5f - offset * float(sign)) / 15.0f;
            // Cells 0 and 1 with a +z normal would need a negative depth, as 0.5 - 1.732 is below
            // zero. A positive depth is used instead, because zero means nothing was drawn.
            if (depth[i] <= 0.0f)
                depth[i] = (cellZ + 0.5f + offset) / 15.0f, normal[i] = {0, 0, 127, 0};
            albedo[i] = Texel{uint8_t(random() & 255), uint8_t(random() & 255), uint8_t(random() & 255), 255};
        }
    // The cancelling pair: x 5 (normal +x) and 8 (normal -x) meet in cell 6 of row y / 2 = 7.
    for (uint32_t x : {5u, 8u})
    {
        // On x, 5 + 1.732 = 6.73 and 8 - 1.732 = 6.27 both fall in cell 6. Row 14 halves to y = 7,
        // and a depth of 3.5 / 15 gives z = 3.5.
        const uint32_t i = 14 * A + x;
        depth[i] = 3.5f / 15.0f;
        normal[i] = {int8_t(x == 5 ? 127 : -127), 0, 0, 0};
        albedo[i] = Texel{200, 100, 50, 255};
    }
    // Rows 14 and 15 both map to y cell 7. The other texels have normals along z and keep their x,
    // so a random one at x = 6 could otherwise join the pair and spoil the cancellation.
    for (uint32_t x : {4u, 6u, 7u, 9u, 10u, 11u})  // keep the rest of that cell's neighbourhood out of cell (6, 7, 3)
        for (uint32_t y : {14u, 15u})
            depth[y * A + x] = 0.0f;
    depth[15 * A + 5] = depth[15 * A + 8] = 0.0f;
    const f3dTextureInitData depthInit = {depth.data(), A * 4, A * A * 4};
    const f3dTextureInitData normalInit = {normal.data(), A * 4, A * A * 4};
    const f3dTextureInitData albedoInit = {albedo.data(), A * 4, A * A * 4};
    f3dTexture* depthTexture = device->CreateTexture2D(16, A, A, 1, kf3dTexture_ShaderResource, 0, 1, &depthInit);
    f3dTexture* normalTexture = device->CreateTexture2D(36, A, A, 1, kf3dTexture_ShaderResource, 0, 1, &normalInit);
    f3dTexture* albedoTexture = device->CreateTexture2D(35, A, A, 1, kf3dTexture_ShaderResource, 0, 1, &albedoInit);
    // The table multiplies the light by 0.8, 0.6 and 0.4 wherever it is sampled, which leaves its
    // lookup coordinate out of the result.
    const Texel tableTexel = {204, 153, 102, 255};
    std::vector<Texel> tableTexels(8, tableTexel);
    const f3dTextureInitData tableInit = {tableTexels.data(), 32, 32};
    f3dTexture* table = device->CreateTexture2D(35, 8, 1, 1, kf3dTexture_ShaderResource, 0, 1, &tableInit);
    ASSERT_TRUE(depthTexture && normalTexture && albedoTexture && table);
    auto view = [](f3dTexture* t) { return t->Resource() ? t->Resource()->view : nullptr; };

    // The resolve reads the last injection and writes a new one, so it works between two separate
    // volumes.
    LightPropagationVolumeTextures injection(device, kR, kR, kR), out(device, kR, kR, kR);
    ASSERT_TRUE(injection.Valid() && out.Valid());
    const ModelVolume last = RandomVolume(random);
    Upload(injection, last);

    // The surfel lists are linked: one head for each of the 4096 cells and one link for each atlas
    // texel. A texel joins at most one list, so A * A links are enough.
    std::vector<uint32_t> heads(kR * kR * kR, 0u);
    f3dBuffer* headBuffer = device->CreateBuffer(0, kR * kR * kR, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, heads.data());
    f3dBuffer* links = device->CreateBuffer(0, A * A, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    buffers.push_back(headBuffer);
    buffers.push_back(links);
    f3dUnorderedAccessView* headView = f3dBuffer::CreateUnorderedAccessView(device, headBuffer, 0, int32_t(kR * kR * kR));
    f3dUnorderedAccessView* linkView = f3dBuffer::CreateUnorderedAccessView(device, links, 0, int32_t(A * A));
    ASSERT_TRUE(headView && linkView);

    const LpvGlobals globals = BuildLpvGlobals(kR);
    LpvVolumeCascadeConstants cascade = UnmovedCascade();
    // With this shift cell 6 reads at 7 / 16, halfway between texels 6 and 7, so an error in the
    // reprojection or in the filter shows on every axis row of random cells.
    cascade.toPreviousVolumeOffset[0] += 0.5f / kR;  // the last injection half a cell along +x
    LpvLightConstants light = {};
    light.lightIrradiance[0] = 1.2f, light.lightIrradiance[1] = 0.9f, light.lightIrradiance[2] = 0.7f;
    light.lightDirection[0] = 0.3f, light.lightDirection[1] = -0.8f, light.lightDirection[2] = -0.52f, light.lightDirection[3] = 1.0f;
    light.cascadeToListLinkV = A;
    LpvLightToVolumeConstants toVolume = {};
    // Maps an atlas texel and its depth to cells: x stays, y is halved and depth is multiplied by
    // 15. Texel (5, 14) at depth 3.5 / 15 goes to (5, 7, 3.5).
    toVolume.cascadeToVolumeMatrices[0][0][0] = 1.0f;
    toVolume.cascadeToVolumeMatrices[0][1][1] = 0.5f;
    toVolume.cascadeToVolumeMatrices[0][2][2] = 15.0f;
    toVolume.cascadeToVolumeMatrices[0][3][3] = 1.0f;
    toVolume.cascadeSurfelAreas[0][0] = 0.3f;
    f3dBuffer* k0 = Constants(&globals, sizeof globals);
    f3dBuffer* k1 = Constants(&cascade, sizeof cascade);
    f3dBuffer* k2 = Constants(&light, sizeof light);
    f3dBuffer* k3 = Constants(&toVolume, sizeof toVolume);
    auto constants = [&](f3dComputeState& s) {
        s.constantBuffers.Set(0, PostBufferOf(k0));
        s.constantBuffers.Set(1, PostBufferOf(k1));
        s.constantBuffers.Set(2, PostBufferOf(k2));
        s.constantBuffers.Set(3, PostBufferOf(k3));
    };
    // The three passes must run in this order: clearing the heads, hanging the surfels on them,
    // then walking the lists. 4096 heads over 256 makes 16 groups.
    Run(Shader(PostShader::kLpvClearListHeads), kR * kR * kR / 256, 1, 1,
        [&](f3dComputeState& s) { s.unorderedAccess.Set(0, headView->Platform()); });
    Run(Shader(PostShader::kLpvBuildLists), 1, 1, 1, [&](f3dComputeState& s) {
        constants(s);
        s.shaderResources.Set(0, view(depthTexture));
        s.shaderResources.Set(1, view(normalTexture));
        s.unorderedAccess.Set(0, headView->Platform());
        s.unorderedAccess.Set(1, linkView->Platform());
    });
    // One group along z for each slice of the volume. The heads are bound for unordered access
    // here too, the links just for reading.
    Run(Shader(PostShader::kLpvInjectResolve), 1, 1, kR, [&](f3dComputeState& s) {
        constants(s);
        for (uint32_t t = 0; t < 3; ++t)
        {
            s.shaderResources.Set(t, injection.View(t));
            s.unorderedAccess.Set(t, out.ColourView(t));
        }
        s.shaderResources.Set(3, PostBufferView(links));
        s.shaderResources.Set(4, view(normalTexture));
        s.shaderResources.Set(5, view(albedoTexture));
        s.shaderResources.Set(6, view(table));
        s.unorderedAccess.Set(3, headView->Platform());
    });
    const ModelVolume got = Read(out);

    // The model: every drawn texel's cell after the normal offset, its surfels' sums, the fresh
    // value and the resolve over the last value sampled half a cell along +x.
    struct Sum
    {
        // N is the sum of the normals and Al that of the albedos, both weighted by surfel area,
        // and W is the total area.
        float N[3] = {0, 0, 0}, Al[3] = {0, 0, 0}, W = 0;
    };
    std::vector<Sum> sums(kR * kR * kR);
    uint32_t listed = 0, unlisted = 0;
    for (uint32_t y = 0; y < A; ++y)
        for (uint32_t x = 0; x < A; ++x)
        {
            const uint32_t i = y * A + x;
            if (depth[i] == 0.0f)
                continue;
            float n[3];
            // Signed bytes divide by 127, so -128 would fall just below -1 and is clamped.
            for (int a = 0; a < 3; ++a)
                n[a] = std::max(float(normal[i][a]) / 127.0f, -1.0f);
            const float p[3] = {float(x), float(y) * 0.5f, depth[i] * 15.0f};
            int c[3];
            bool inside = true;
            for (int a = 0; a < 3; ++a)
            {
                // floor is needed before the cast: a position of -0.5 must become cell -1 and be
                // rejected, while a bare cast would cut it to cell 0.
                c[a] = int(std::floor(p[a] + n[a] * globals.surfelNormalOffset));
                inside = inside && c[a] >= 0 && c[a] < int(kR);
            }
            if (!inside)
            {
                ++unlisted;
                continue;
            }
            ++listed;
            Sum& s = sums[(size_t(c[2]) * kR + size_t(c[1])) * kR + size_t(c[0])];
            for (int a = 0; a < 3; ++a)
            {
                // The 0.3 is the surfel area given in toVolume, so the two must change together.
                s.N[a] += n[a] * 0.3f;
                s.Al[a] += float(albedo[i][a]) / 255.0f * 0.3f;
            }
            s.W += 0.3f;
        }
    // These two counts make sure the random atlas exercised both outcomes; otherwise the
    // comparison below could pass on nearly empty lists.
    EXPECT_GT(listed, 50u);
    EXPECT_GT(unlisted, 5u);
    const float* L = light.lightDirection;
    const float u = 1.0f - std::clamp(0.2f - L[1], 0.0f, 1.0f);
    (void)u;  // the table is one colour
    uint32_t wrong = 0, empty = 0;
    for (uint32_t z = 0; z < kR; ++z)
        for (uint32_t y = 0; y < kR; ++y)
            for (uint32_t x = 0; x < kR; ++x)
            {
                const Sum& s = sums[(size_t(z) * kR + y) * kR + x];
                ModelCell fresh;
                float colour[3];
                // Dividing by max(W, 1) lets small areas count as partly filled. One surfel of
                // area 0.3 gives 0.3 of its albedo, while four of them, with W = 1.2, give their
                // plain average.
                for (int a = 0; a < 3; ++a)
                    colour[a] = float(tableTexel[a]) / 255.0f * light.lightIrradiance[a] * s.Al[a] / std::max(s.W, 1.0f);
                const float c = std::sqrt(s.N[0] * s.N[0] + s.N[1] * s.N[1] + s.N[2] * s.N[2]);
                float nh[3];
                for (int a = 0; a < 3; ++a)
                    nh[a] = s.N[a] / std::max(c, 1e-7f);
                // The length of the summed normals over their total area: 1 when all point the
                // same way, 0 when they cancel. The small divisors keep an empty cell at 0 instead
                // of dividing by zero.
                const float coherence = std::min(c / std::max(s.W, 1e-7f), 1.0f);
                const float NdotL = std::clamp(-(nh[0] * L[0] + nh[1] * L[1] + nh[2] * L[2]), 0.0f, 1.0f);
                const float m = std::max({colour[0], colour[1], colour[2]});
                float sum = 0.0f;
                for (int a = 0; a < 3; ++a)
                {
                    // Each axis is split into its negative and positive part, so a normal lights
                    // just the faces it points towards. A lone +z normal under this light gives
                    // the +z face NdotL = 0.52 times m and the other faces 0. Lower coherence
                    // moves all six towards the isotropic value.
                    const float lo = std::min(nh[a], 0.0f), hi = std::max(nh[a], 0.0f);
                    fresh.faces[a] = (kIsotropic + (lo * lo * NdotL - kIsotropic) * coherence) * m;
                    fresh.faces[3 + a] = (kIsotropic + (hi * hi * NdotL - kIsotropic) * coherence) * m;
                    sum += fresh.faces[a] + fresh.faces[3 + a];
                }
                for (int a = 0; a < 3; ++a)
                    fresh.energy[a] = colour[a] / std::max(m, 1e-7f) * sum;
                fresh.coverage = std::clamp(s.W, 0.0f, 1.0f);
                // The extra half cell matches the offset put into the constants. For x = 15 this
                // is 1.0, past the last texel centre, where the clamped filter returns texel 15
                // just as it would at 15.5 / 16.
                const float uvw[3] = {(float(x) + 1.0f) / kR, (float(y) + 0.5f) / kR, (float(z) + 0.5f) / kR};
                // For an empty cell the fresh value is zero, so the old amount alone decides what
                // remains.
                const ModelCell want = Mix(fresh, globals.resolveNewAmount, last.Sample(uvw), globals.resolveOldAmount);
                empty += s.W == 0.0f;
                ExpectCell(got.At(int(x), int(y), int(z)), want, "injection", int(x), int(y), int(z), &wrong);
            }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(empty, 100u) << "cells without surfels keep 0.75 of the last value";
    // The cancelling pair: coherence 0, the isotropic 1/(6 pi) on every face, times the largest
    // colour component.
    const Sum& pair = sums[(size_t(3) * kR + 7) * kR + 6];
    ASSERT_NEAR(pair.W, 0.6f, 1e-6f) << "only the pair reaches cell (6, 7, 3)";
    EXPECT_NEAR(pair.N[0], 0.0f, 1e-6f);
    {
        // Red is the largest component: 0.8 * 1.2 * (200 / 255 * 0.6) is about 0.452. A quarter of
        // 0.452 / (6 pi) is about 0.006, which each face should hold on top of three quarters of
        // its old value.
        const float m = float(tableTexel[0]) / 255.0f * light.lightIrradiance[0] * (200.0f / 255.0f * 0.6f) / 1.0f;
        const ModelCell cell = got.At(6, 7, 3);
        const float uvw[3] = {7.0f / kR, 7.5f / kR, 3.5f / kR};
        const ModelCell previous = last.Sample(uvw);
        for (int f = 0; f < 6; ++f)
            EXPECT_NEAR(cell.faces[f], kIsotropic * m * 0.25f + previous.faces[f] * 0.75f, 3.0f / 255.0f) << f;
    }
    // These views and textures are not in the fixture's lists, so the test gives them back itself.
    headView->Release();
    linkView->Release();
    depthTexture->Release();
    normalTexture->Release();
    albedoTexture->Release();
    table->Release();
}

// The persistent volume, blended with the injection volume (reprojected one and a half cells),
// smoothed with two neighbour cascades through the 32-bit views and propagated to the persistent
// volume: each pass against the model fed the bytes it read.
TEST_F(LightPropagationVulkan, BlendSmoothAndPropagateFollowTheModel)
{
    if (!device)
        return;
    std::mt19937 random(5);
    // The persistent volume holds two cascades, slices 0 to 15 and 16 to 31. The other two volumes
    // hold the one cascade being worked on.
    LightPropagationVolumeTextures persistent(device, kR, kR, 2 * kR), injection(device, kR, kR, kR), work(device, kR, kR, kR);
    ASSERT_TRUE(persistent.Valid() && injection.Valid() && work.Valid());
    const ModelVolume before = RandomVolume(random, 2 * kR);
    Upload(persistent, before);
    ModelVolume fresh = RandomVolume(random);
    // One lit cell in an empty neighbourhood: its light spreads to the six neighbours.
    for (int z = 5; z <= 11; ++z)
        for (int y = 5; y <= 11; ++y)
            for (int x = 5; x <= 11; ++x)
                for (auto& t : fresh.t)
                    t[fresh.Index(x, y, z)] = Texel{0, 0, 0, 0};
    ModelCell lit;
    lit.energy[0] = 0.9f, lit.energy[1] = 0.6f, lit.energy[2] = 0.3f;
    lit.coverage = 0.5f;
    const float litFaces[6] = {0.05f, 0.1f, 0.2f, 0.6f, 0.3f, 0.02f};
    std::copy(litFaces, litFaces + 6, lit.faces);
    // Encoding rounds to bytes, and the model reads those bytes back from fresh, so the rounding
    // does not count as an error of the pass.
    Encode(lit, fresh, fresh.Index(8, 8, 8));
    Upload(injection, fresh);

    const LpvGlobals globals = BuildLpvGlobals(kR);
    LpvVolumeCascadeConstants c = UnmovedCascade();
    // Half the z scale keeps cascade 0 in the first half of the double-depth texture. Cell 15 maps
    // to 0.484375, which is exactly the limit set below, so filtering cannot reach into cascade 1.
    c.toPreviousVolumeScale[2] = 0.5f / kR;  // cascade 0 of two
    c.toPreviousVolumeOffset[2] = 0.25f / kR;
    c.previousVolumeMax[2] = 0.5f - 0.25f / kR;
    // Row 3 now reads at 5 / 16, halfway between texels 4 and 5. Rows 14 and 15 would read past
    // the end and are held at the limit, which tests the clamp as well.
    c.toPreviousVolumeOffset[1] += 1.5f / kR;
    // The finer neighbour: cascade 0 at half the cell size, around the middle; the coarser:
    // cascade 1 at twice the cell size. Both within [min, max] for part of the cells only.
    for (int a = 0; a < 3; ++a)
    {
        const float zScale = a == 2 ? 0.5f : 1.0f;
        // On each axis cell x maps to (2x - 7) / 16, which stays within the limits for cells 4 to
        // 11. Cell 8, for example, reads 9 / 16.
        c.toPrevCascadeScale[a] = 2.0f / kR * zScale;
        c.toPrevCascadeOffset[a] = (-8.0f / kR + 1.0f / kR) * zScale;
        c.prevCascadeMin[a] = 0.5f / kR * zScale;
        c.prevCascadeMax[a] = (1.0f - 0.5f / kR) * zScale;
        // Here cell x maps to (x / 2 + 9.25) / 16, which is inside for cells 0 to 12. On z another
        // 0.5 moves the read into cascade 1's half. Together the two maps give cells with both
        // neighbours, cells with the coarser one alone, and cells with none.
        c.toNextCascadeScale[a] = 0.5f / kR * zScale;
        c.toNextCascadeOffset[a] = (9.0f / kR + 0.25f / kR) * zScale + (a == 2 ? 0.5f : 0.0f);
        c.nextCascadeMin[a] = 0.5f / kR * zScale + (a == 2 ? 0.5f : 0.0f);
        c.nextCascadeMax[a] = (1.0f - 0.5f / kR) * zScale + (a == 2 ? 0.5f : 0.0f);
    }
    // The weights follow the distance from cell (8, 8, 8) and are held between 0.3 and 0.4. At
    // distance 0 the finer weight is 0.45, cut to 0.4, and at 5 it is 0.35. The coarser weight
    // rises instead, from 0.3 to 0.34 at distance 4.
    c.cameraPositionInCascade[0] = c.cameraPositionInCascade[1] = c.cameraPositionInCascade[2] = 8.0f;
    c.prevSmoothingDistanceScale = -0.02f, c.prevSmoothingDistanceOffset = 0.45f;
    c.nextSmoothingDistanceScale = 0.015f, c.nextSmoothingDistanceOffset = 0.28f;
    f3dBuffer* k0 = Constants(&globals, sizeof globals);
    f3dBuffer* k1 = Constants(&c, sizeof c);
    auto constants = [&](f3dComputeState& s) {
        s.constantBuffers.Set(0, PostBufferOf(k0));
        s.constantBuffers.Set(1, PostBufferOf(k1));
    };
    // The persistent volume, binding 0 to 2, is read at the reprojected place. The injection,
    // binding 3 to 5, is read at the cell itself.
    Run(Shader(PostShader::kLpvBlendReprojected), 1, 1, kR, [&](f3dComputeState& s) {
        constants(s);
        for (uint32_t t = 0; t < 3; ++t)
        {
            s.shaderResources.Set(t, persistent.View(t));
            s.shaderResources.Set(3 + t, injection.View(t));
            s.unorderedAccess.Set(t, work.ColourView(t));
        }
    });
    // Kept on the CPU because the next pass changes work in place, and the smoothing model needs
    // these bytes as its input.
    const ModelVolume blended = Read(work);
    uint32_t wrong = 0;
    for (int z = 0; z < int(kR); ++z)
        for (int y = 0; y < int(kR); ++y)
            for (int x = 0; x < int(kR); ++x)
            {
                const float uvw[3] = {std::clamp((x + 0.5f) / kR, c.previousVolumeMin[0], c.previousVolumeMax[0]),
                                      std::clamp((y + 2.0f) / kR, c.previousVolumeMin[1], c.previousVolumeMax[1]),
                                      std::clamp((z + 0.5f) * 0.5f / kR, c.previousVolumeMin[2], c.previousVolumeMax[2])};
                const ModelCell want = Mix(before.Sample(uvw), globals.injectionOldAmount, fresh.At(x, y, z), globals.injectionNewAmount);
                ExpectCell(blended.At(x, y, z), want, "blend", x, y, z, &wrong);
            }
    EXPECT_EQ(wrong, 0u);

    // work is read and written through the same packed view, while both neighbour cascades come
    // from the persistent volume. That volume must still hold its old bytes, so propagation, which
    // overwrites it, comes last.
    Run(Shader(PostShader::kLpvSmoothBoth), 1, 1, kR, [&](f3dComputeState& s) {
        constants(s);
        for (uint32_t t = 0; t < 3; ++t)
        {
            s.shaderResources.Set(t, persistent.View(t));
            s.unorderedAccess.Set(t, work.PackedView(t));
        }
    });
    const ModelVolume smoothed = Read(work);
    uint32_t both = 0, none = 0;
    for (int z = 0; z < int(kR); ++z)
        for (int y = 0; y < int(kR); ++y)
            for (int x = 0; x < int(kR); ++x)
            {
                const float cell[3] = {float(x), float(y), float(z)};
                float finerAt[3], coarserAt[3];
                bool finer = true, coarser = true;
                for (int a = 0; a < 3; ++a)
                {
                    // The same maps as in the constants. A neighbour counts just when all three
                    // axes are within its limits.
                    finerAt[a] = cell[a] * c.toPrevCascadeScale[a] + c.toPrevCascadeOffset[a];
                    coarserAt[a] = cell[a] * c.toNextCascadeScale[a] + c.toNextCascadeOffset[a];
                    finer = finer && finerAt[a] >= c.prevCascadeMin[a] && finerAt[a] <= c.prevCascadeMax[a];
                    coarser = coarser && coarserAt[a] >= c.nextCascadeMin[a] && coarserAt[a] <= c.nextCascadeMax[a];
                }
                ModelCell want = blended.At(x, y, z);
                if (finer || coarser)
                {
                    const float d = std::sqrt((8.0f - cell[0]) * (8.0f - cell[0]) + (8.0f - cell[1]) * (8.0f - cell[1]) +
                                              (8.0f - cell[2]) * (8.0f - cell[2]));
                    const float wp = finer ? std::clamp(d * c.prevSmoothingDistanceScale + c.prevSmoothingDistanceOffset, 0.3f, 0.4f) : 0.0f;
                    const float wn = coarser ? std::clamp(d * c.nextSmoothingDistanceScale + c.nextSmoothingDistanceOffset, 0.3f, 0.4f) : 0.0f;
                    // Mixing with an empty cell at weight 0 just scales the cell. The three
                    // weights sum to 1: with wp = 0.4 and wn = 0.3 they are 0.42 for the cell, 0.4
                    // for the finer neighbour and 0.18 for the coarser one.
                    ModelCell sum = Mix(want, (1 - wp) * (1 - wn), ModelCell{}, 0.0f);
                    if (finer)
                        sum = Mix(sum, 1.0f, before.Sample(finerAt), wp);
                    if (coarser)
                        sum = Mix(sum, 1.0f, before.Sample(coarserAt), (1 - wp) * wn);
                    sum.coverage = std::clamp(sum.coverage, 0.0f, 1.0f);
                    want = sum;
                }
                // These counts show that cells with both neighbours and cells with neither
                // occurred, so the blending and the pass-through case were both compared.
                both += finer && coarser;
                none += !finer && !coarser;
                // The 32-bit views truncate: a step more tolerance on every byte.
                ExpectCell(smoothed.At(x, y, z), want, "smoothing", x, y, z, &wrong);
            }
    EXPECT_GT(both, 0u);
    EXPECT_GT(none, 0u) << "cells no neighbour covers keep their bytes";
    EXPECT_EQ(wrong, 0u);

    // One group for each of 16 slices, so the pass covers cascade 0 of the 32-slice target.
    Run(Shader(PostShader::kLpvPropagate), 1, 1, kR, [&](f3dComputeState& s) {
        constants(s);
        for (uint32_t t = 0; t < 3; ++t)
        {
            s.shaderResources.Set(t, work.View(t));
            s.unorderedAccess.Set(t, persistent.ColourView(t));
        }
    });
    const ModelVolume after = Read(persistent, 2 * kR);
    for (int z = 0; z < int(kR); ++z)
        for (int y = 0; y < int(kR); ++y)
            for (int x = 0; x < int(kR); ++x)
            {
                const ModelCell own = smoothed.At(x, y, z);
                ModelCell received;
                for (int n = 0; n < 6; ++n)
                {
                    // n / 2 is the axis, and an even n means light moving in the positive
                    // direction. For n = 0 the source is the cell at x - 1, whose +x face points
                    // here and feeds this cell's +x face.
                    const int a = n >> 1;
                    const bool forward = (n & 1) == 0;
                    int p[3] = {x, y, z};
                    p[a] += forward ? -1 : 1;
                    // Beyond the volume's edge there is no source, so edge cells receive from
                    // fewer neighbours.
                    if (p[a] < 0 || p[a] >= int(kR))
                        continue;
                    const ModelCell nb = smoothed.At(p[0], p[1], p[2]);
                    // The stored chromaticity is used, not the decoded energy, because the latter
                    // already contains the neighbour's face sum and would count its light twice.
                    const Texel& chroma = smoothed.t[0][smoothed.Index(p[0], p[1], p[2])];
                    const int b = (a + 1) % 3, e = (a + 2) % 3;
                    // F is the neighbour's face pointing at this cell and S the sum of its four
                    // side faces. With F = 0.6 and S = 0.62 the facing face receives 0.1072 +
                    // 0.0019, about 0.109.
                    const float F = forward ? nb.faces[3 + a] : nb.faces[a];
                    const float S = nb.faces[b] + nb.faces[3 + b] + nb.faces[e] + nb.faces[3 + e];
                    received.faces[forward ? 3 + a : a] += 0.178612f * F + 0.003095f * S;
                    for (int side : {0, 3})
                    {
                        // The four side faces receive a share of F, a share of the neighbour's
                        // face on the same side, and a small part of the two faces on the
                        // remaining axis.
                        received.faces[side + b] += 0.130531f * F + 0.056387f * nb.faces[side + b] + 0.007667f * (nb.faces[e] + nb.faces[3 + e]);
                        received.faces[side + e] += 0.130531f * F + 0.056387f * nb.faces[side + e] + 0.007667f * (nb.faces[b] + nb.faces[3 + b]);
                    }
                    for (int ch = 0; ch < 3; ++ch)
                        received.energy[ch] += float(chroma[ch]) / 255.0f * (0.700737f * F + 0.074816f * S);
                }
                // The more a cell is covered by surfaces, the less it takes in from its
                // neighbours. At full coverage just the constant amount is left.
                const float t = (1.0f - own.coverage) * globals.propagationNextCoverageAmount + globals.propagationNextAmount;
                ModelCell want = Mix(own, globals.propagationPrevAmount, received, t);
                // A small constant is taken from each face and the result is held at zero, so
                // faint light dies out instead of lingering at the lowest value.
                for (float& f : want.faces)
                    f = std::max(f - 2.30680507e-05f, 0.0f);
                // Coverage falls by 1.5 / 255 a pass, one and a half byte steps, so it fades
                // unless new surfels renew it.
                want.coverage = std::max(own.coverage - 0.00588235306f, 0.0f);
                ExpectCell(after.At(x, y, z), want, "propagation", x, y, z, &wrong);
            }
    EXPECT_EQ(wrong, 0u);
    // The lit cell's +x face reached its +x neighbour, whose own light was blended out of nothing.
    EXPECT_GT(after.At(9, 8, 8).faces[3], 0.01f);
    // Cascade 1's slice was not written.
    for (size_t i = before.Index(0, 0, int(kR)); i < before.t[0].size(); ++i)
        ASSERT_EQ(after.t[0][i], before.t[0][i]);
}
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_LPV_SANITIZED)
// The reflective shadow map of two cascades side by side in a 32 x 16 atlas: cascade 0 filtered
// from 4 x 4 texels of the light's maps, weighted by depth; the copy of its tile with its depths
// re-expressed; cascade 1 filtered the same way, taking cascade 0's texel where that lies nearer.
TEST_F(LightPropagationVulkan, ShadowMapFiltersByDepthAndKeepsThePreviousCascadesNearerTexels)
{
    if (!device)
        return;
    // Each atlas texel gathers 4 x 4 map texels, so two tiles of 16 need maps of 128 x 64, with
    // cascade 1 in the right half.
    constexpr uint32_t B = 16, W = 2 * B * 4, H = B * 4;
    std::mt19937 random(3);
    std::vector<float> depth(W * H);
    std::vector<std::array<int8_t, 4>> normal(W * H);
    std::vector<Texel> albedo(W * H);
    for (uint32_t i = 0; i < W * H; ++i)
    {
        // One texel in ten is undrawn, three lie in a layer at 0.2 to 0.249 and six in one at 0.6
        // to 0.698. The gap is wider than the filter's reach, so the layers must not mix.
        const uint32_t pick = random() % 10;
        depth[i] = pick == 0 ? 0.0f : pick < 4 ? 0.2f + 0.001f * float(random() % 50) : 0.6f + 0.002f * float(random() % 50);
        normal[i] = {int8_t(int(random() % 255) - 127), int8_t(int(random() % 255) - 127), int8_t(int(random() % 255) - 127), 0};
        albedo[i] = Texel{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
    }
    const f3dTextureInitData depthInit = {depth.data(), W * 4, W * H * 4};
    const f3dTextureInitData normalInit = {normal.data(), W * 4, W * H * 4};
    const f3dTextureInitData albedoInit = {albedo.data(), W * 4, W * H * 4};
    f3dTexture* maps[3] = {device->CreateTexture2D(16, W, H, 1, kf3dTexture_ShaderResource, 0, 1, &depthInit),
                           device->CreateTexture2D(36, W, H, 1, kf3dTexture_ShaderResource, 0, 1, &normalInit),
                           device->CreateTexture2D(35, W, H, 1, kf3dTexture_ShaderResource, 0, 1, &albedoInit)};
    const uint8_t formats[3] = {16, 36, 35};
    constexpr uint32_t kFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
    fRenderTargetPool pool(device);
    const char* const names[2][3] = {{"LpvAtlasDepth", "LpvAtlasNormal", "LpvAtlasAlbedo"},
                                     {"LpvScratchDepth", "LpvScratchNormal", "LpvScratchAlbedo"}};
    f3dView* atlas[3] = {};
    f3dView* scratch[3] = {};
    f3dUnorderedAccessView* atlasViews[3] = {};
    f3dUnorderedAccessView* scratchViews[3] = {};
    for (uint32_t m = 0; m < 3; ++m)
    {
        ASSERT_NE(maps[m], nullptr);
        for (uint32_t set = 0; set < 2; ++set)
        {
            // The atlas holds both tiles side by side, while the scratch set needs room for just
            // the one tile copied into it.
            const SymbolHandle n = pool.DeclareTarget(names[set][m], set ? B : 2 * B, B, formats[m], kFlags, 1, 0, 1);
            pool.LockTarget(n).persistent = 1;
            const uint32_t slot = pool.GetHandle(n).slot;
            (set ? scratch : atlas)[m] = pool.GetRenderTargetView(slot, 0);
            (set ? scratchViews : atlasViews)[m] = pool.GetUnorderedAccessView(slot, 0);
        }
        ASSERT_TRUE(atlas[m] && scratch[m] && atlasViews[m] && scratchViews[m]) << m;
    }
    auto view = [](f3dTexture* t) { return t->Resource() ? t->Resource()->view : nullptr; };
    auto targetView = [](f3dView* v) { return v->ShaderResourceView(); };
    LpvShadowMapCascadeConstants first = {}, second = {};
    first.previousUVBounds[2] = first.previousUVBounds[3] = 1.0f;
    first.depthFilterScale = 20.0f;  // texels more than 0.05 behind the nearest count for nothing
    second = first;
    second.thisCascadeOffset[0] = B;
    // The second tile covers the middle half of the first: x = 0 maps to 0.25 and x = 15 to
    // 0.71875, which are columns 4 to 11 of 16.
    second.toPreviousU[0] = 1.0f / 32.0f, second.toPreviousU[2] = 0.25f;
    second.toPreviousV[1] = 1.0f / 32.0f, second.toPreviousV[2] = 0.25f;
    // A stored depth of 0.6 stays 0.6 in the second cascade's range, and 0.2 becomes 0.4. The
    // accept offset demands that the previous texel be nearer by more than 0.01 before it replaces
    // the new one.
    second.depthUnpackScale = 0.5f, second.depthUnpackOffset = 0.3f;
    second.previousDepthAcceptOffset = -0.01f;
    f3dBuffer* k[2] = {Constants(&first, sizeof first), Constants(&second, sizeof second)};
    auto bindMaps = [&](f3dComputeState& s, f3dBuffer* constants) {
        s.constantBuffers.Set(1, PostBufferOf(constants));
        for (uint32_t m = 0; m < 3; ++m)
        {
            s.shaderResources.Set(m, view(maps[m]));
            s.unorderedAccess.Set(m, atlasViews[m]->Platform());
        }
    };
    Run(Shader(PostShader::kLpvShadowMapDownsample), 1, 1, 1, [&](f3dComputeState& s) { bindMaps(s, k[0]); });
    // The last pass writes the atlas, so it cannot also read cascade 0 from it and takes this copy
    // instead. The second cascade's constants are bound because the copy already converts the
    // depths to that cascade's range.
    Run(Shader(PostShader::kLpvShadowMapCopy), 1, 1, 1, [&](f3dComputeState& s) {
        s.constantBuffers.Set(1, PostBufferOf(k[1]));
        for (uint32_t m = 0; m < 3; ++m)
        {
            s.shaderResources.Set(m, targetView(atlas[m]));
            s.unorderedAccess.Set(m, scratchViews[m]->Platform());
        }
    });
    Run(Shader(PostShader::kLpvShadowMapDownsampleWithPrevious), 1, 1, 1, [&](f3dComputeState& s) {
        bindMaps(s, k[1]);
        for (uint32_t m = 0; m < 3; ++m)
            s.shaderResources.Set(3 + m, targetView(scratch[m]));
    });

    // Reads a 2D texture's four channels as floats.
    auto read = [&](f3dView* t, uint32_t w, uint32_t h, bool floats, bool snorm) {
        // Depth fills just the first channel as a float. The byte formats fill all four, signed
        // over 127 or unsigned over 255.
        std::vector<std::array<float, 4>> out(size_t(w) * h);
        f3dView* s = t;
        const f3dLockedRect r = s->Lock(0);
        if (r.data)
        {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint8_t* p = static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + 4 * x;
                    auto& o = out[size_t(y) * w + x];
                    if (floats)
                        std::memcpy(&o[0], p, 4);
                    else
                        for (int c = 0; c < 4; ++c)
                            o[c] = snorm ? std::max(float(int8_t(p[c])) / 127.0f, -1.0f) : float(p[c]) / 255.0f;
                }
            s->Unlock();
        }
        return out;
    };
    const auto gotDepth = read(atlas[0], 2 * B, B, true, false);
    const auto gotNormal = read(atlas[1], 2 * B, B, false, true);
    const auto gotAlbedo = read(atlas[2], 2 * B, B, false, false);

    // The filter's model over tile texel t of the atlas.
    struct Filtered
    {
        float depth = 0, normal[3] = {0, 0, 0}, albedo[3] = {0, 0, 0};
    };
    auto filter = [&](uint32_t tx, uint32_t ty, float scale) {
        Filtered f;
        float dmax = 0.0f, sw = 0.0f;
        // The greatest depth is the nearest texel of the 4 x 4 block, and the weights are measured
        // from it.
        for (uint32_t i = 0; i < 16; ++i)
            dmax = std::max(dmax, depth[(4 * ty + i / 4) * W + 4 * tx + i % 4]);
        float n[3] = {0, 0, 0};
        for (uint32_t i = 0; i < 16; ++i)
        {
            const uint32_t at = (4 * ty + i / 4) * W + 4 * tx + i % 4;
            // The nearest texel has weight 1, so sw is at least 1 and dividing by it is defined. A
            // texel 0.04 behind gets 1 - 0.04 * 20 = 0.2.
            const float w = 1.0f - std::clamp(std::fabs(depth[at] - dmax) * scale, 0.0f, 1.0f);
            sw += w;
            f.depth += w * depth[at];
            for (int c = 0; c < 3; ++c)
            {
                n[c] += w * std::max(float(normal[at][c]) / 127.0f, -1.0f);
                f.albedo[c] += w * float(albedo[at][c]) / 255.0f;
            }
        }
        f.depth /= sw;
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c)
        {
            // Normals are brought back to unit length after averaging. A sum of zero stays zero
            // instead of being divided by its length.
            f.normal[c] = l > 0.0f ? n[c] / l : 0.0f;
            f.albedo[c] /= sw;
        }
        return f;
    };
    uint32_t wrong = 0, kept = 0, taken = 0;
    auto expect = [&](uint32_t ax, uint32_t ay, const Filtered& want) {
        const size_t at = size_t(ay) * 2 * B + ax;
        bool ok = std::fabs(gotDepth[at][0] - want.depth) < 1e-5f;
        // One byte step is allowed for normals and albedo, while depth, stored as a float, must
        // match to 1e-5.
        for (int c = 0; c < 3; ++c)
            ok = ok && std::fabs(gotNormal[at][c] - want.normal[c]) <= 1.0f / 127.0f + 1e-4f &&
                 std::fabs(gotAlbedo[at][c] - want.albedo[c]) <= 1.0f / 255.0f + 1e-4f;
        if (!ok && ++wrong <= 5)
            ADD_FAILURE() << "atlas texel " << ax << "," << ay << ": depth " << gotDepth[at][0] << " want " << want.depth;
    };
    std::vector<Filtered> tile0(B * B);
    for (uint32_t y = 0; y < B; ++y)
        for (uint32_t x = 0; x < B; ++x)
        {
            tile0[y * B + x] = filter(x, y, 20.0f);
            expect(x, y, tile0[y * B + x]);
        }
    for (uint32_t y = 0; y < B; ++y)
        for (uint32_t x = 0; x < B; ++x)
        {
            Filtered want = filter(B + x, y, 20.0f);
            const float u = float(x) / 32.0f + 0.25f, v = float(y) / 32.0f + 0.25f;
            // The previous tile is read without filtering, from the texel that contains the point.
            const uint32_t px = std::min(uint32_t(std::floor(u * B)), B - 1), py = std::min(uint32_t(std::floor(v * B)), B - 1);
            // The scratch copy: the stored cascade-0 texel, re-expressed, normal and albedo as stored.
            const size_t from = size_t(py) * 2 * B + px;
            // Zero means nothing drawn and must stay zero; otherwise the offset would turn it into
            // a surface at 0.3.
            const float previous = gotDepth[from][0] != 0.0f ? gotDepth[from][0] * 0.5f + 0.3f : 0.0f;
            // Greater depth is nearer. A stored 0.69 becomes 0.645 and beats an own depth of 0.62,
            // since 0.63 is still less. An own depth of 0.64 would be kept.
            if (want.depth + 0.01f < previous)
            {
                want.depth = previous;
                for (int c = 0; c < 3; ++c)
                    want.normal[c] = gotNormal[from][c], want.albedo[c] = gotAlbedo[from][c];
                ++taken;
            }
            else
                ++kept;
            expect(B + x, y, want);
        }
    EXPECT_EQ(wrong, 0u);
    // Both outcomes of the choice have to occur, or the comparison would say nothing about the one
    // that did not.
    EXPECT_GT(taken, 0u);
    EXPECT_GT(kept, 0u);
    for (f3dTexture* m : maps)
        m->Release();
}
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_LPV_SANITIZED)
// Two frames of the node over one 32-cell cascade, its light's single shadow cascade looking
// straight down on a floor in front of the camera: the cells above the floor take light that
// grows from frame to frame, the cells behind the camera stay dark.
TEST_F(LightPropagationVulkan, TheNodesFramesLightTheCellsAboveALitFloor)
{
    if (!device)
        return;
    ScenePipeline scene(SceneTestSettings(device));
    fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
    frCamera camera;
    camera.ZNear = 0.5f;
    camera.ZFar = 500.0f;
    camera.FOVY = 1.0f;
    camera.AspectRatio = 1.0f;
    viewSet.SetCamera(camera);
    // The index is used below to put the shadow block into the light's entry for this view, so it
    // must not be negative.
    ASSERT_GE(viewSet.BitIndex(), 0);

    fRenderLightPropagationVolumeNode node(&scene.pipeline);
    for (uint32_t s = 0; s < fRenderLightPropagationVolumeNode::kShaderCount; ++s)
        ASSERT_TRUE(node.HasShader(fRenderLightPropagationVolumeNode::Shader(s))) << s;
    LightPropagationVolumeSettings settings;
    settings.cascadeCode = 0;  // one cascade of 32 cells an axis, to 16 m
    node.SetVolume(&settings, &viewSet, nullptr, nullptr);
    ASSERT_NE(node.Volume(), nullptr);
    EXPECT_FALSE(node.IsEnabled()) << "no light feeds it yet";
    {
        const ModelVolume fresh = Read(node.Volume()->Textures(), 32, 32);
        for (const auto& t : fresh.t)
            ASSERT_EQ(std::count(t.begin(), t.end(), Texel{0, 0, 0, 0}), std::ptrdiff_t(t.size())) << "a new volume holds no light";
    }

    // The light's block: quality 0 (one cascade), 64 texels; the light camera 20 m above the
    // floor's centre (0, 0, 8) looking down, a 5 m tile; every texel at depth 0.5, so at y = -0.5.
    constexpr uint32_t R = 64;
    fRenderShadowCascades block;
    block.quality = 0;
    block.resolution = R;
    block.hasReflectiveMaps = 1;
    fRenderShadowCascade& c = block.cascades[0];
    c.endDistance = 16.0f;
    // 64 texels over 5 m, about 0.078 m each. The projection scale below says the same: 2 / 5 maps
    // 5 m onto the range from -1 to 1.
    c.texelSize[0] = c.texelSize[1] = 5.0f / R;
    c.position[0] = 0.0f, c.position[1] = 20.0f, c.position[2] = 8.0f;
    const float h = std::sqrt(0.5f);
    // A quarter turn about x, as a quaternion with w last, which turns the +z viewing direction to
    // -y.
    c.orientation[0] = h, c.orientation[1] = 0.0f, c.orientation[2] = 0.0f, c.orientation[3] = h;
    // Depth 0.5 between 1 and 40 is a distance of 20.5, so from a height of 20 the floor lies at
    // -0.5.
    c.nearDistance = 1.0f;
    c.farDistance = 40.0f;
    c.aspect = 1.0f;
    c.projectionScale = 2.0f / 5.0f;
    std::vector<float> depth(R * R, 0.5f);
    std::vector<std::array<int8_t, 4>> normal(R * R, {0, 127, 0, 0});
    std::vector<Texel> albedo(R * R, Texel{255, 200, 150, 255});
    const f3dTextureInitData inits[3] = {{depth.data(), R * 4, R * R * 4}, {normal.data(), R * 4, R * R * 4}, {albedo.data(), R * 4, R * R * 4}};
    const uint8_t formats[3] = {16, 36, 37};
    std::unique_ptr<fRenderTexture> maps[3];
    for (uint32_t m = 0; m < 3; ++m)
    {
        f3dTexture* t = device->CreateTexture2D(formats[m], R, R, 1, kf3dTexture_ShaderResource, 0, 1, &inits[m]);
        ASSERT_NE(t, nullptr);
        maps[m] = std::make_unique<fRenderTexture>(t);
        // The fRenderTexture keeps the texture alive, so the creation reference can go at once.
        t->Release();
        // The depth, normal and albedo maps take slots 1 to 3 of the block.
        block.shadowMaps[1 + m] = maps[m].get();
    }
    fRenderDirectionalLight light;
    light.direction[0] = 0.0f, light.direction[1] = -1.0f, light.direction[2] = 0.0f;
    // The light and the block are handed over as plain pointers, so both must outlive their use by
    // the node.
    light.shadows[viewSet.BitIndex()] = &block;
    node.AddSourceLight(&light);
    EXPECT_TRUE(node.IsEnabled());

    float last = 0.0f;
    for (uint32_t frame = 0; frame < 2; ++frame)
    {
        // Each frame needs the setup before the execution. The volume keeps its light between
        // frames, which is why the second frame is expected to be brighter.
        node.OnFrameSetup();
        node.Execute(nullptr);
        // 64 map texels filtered 4 to 1 make a tile of 16, and a single cascade makes the atlas
        // just as wide.
        ASSERT_EQ(node.AtlasSize(), 16u);
        ASSERT_EQ(node.CascadeSize(), 16u);
        EXPECT_EQ(node.injections.load(), frame + 1);
        const ModelVolume v = Read(node.Volume()->Textures(), 32, 32);
        const auto& cascade = node.Volume()->CascadeAt(0);
        const float cell = cascade.size / 32.0f;
        float above = 0.0f, behind = 0.0f;
        for (int z = 0; z < 32; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                {
                    // Cells are turned back into world positions through the cascade's centre:
                    // cell 16 has its middle half a cell beyond it.
                    const float world[3] = {cascade.centre[0] + (float(x) + 0.5f - 16.0f) * cell,
                                            cascade.centre[1] + (float(y) + 0.5f - 16.0f) * cell,
                                            cascade.centre[2] + (float(z) + 0.5f - 16.0f) * cell};
                    const ModelCell m = v.At(x, y, z);
                    float light = 0.0f;
                    for (float f : m.faces)
                        light += f;
                    // The two-cell margin leaves out light that may have spread or been filtered
                    // across the camera's plane.
                    if (world[2] < -2.0f * cell)
                        behind += light;
                    else if (std::fabs(world[0]) < 2.0f && std::fabs(world[2] - 8.0f) < 2.0f && world[1] > -0.5f &&
                             world[1] < -0.5f + 4.0f * cell)
                        above = std::max(above, m.faces[4]);
                }
        // last starts at 0, so frame 0 must already give some light and frame 1 must give more.
        EXPECT_GT(above, last) << "frame " << frame << ": the floor's light leaves its cells upwards";
        EXPECT_EQ(behind, 0.0f) << "frame " << frame;
        last = above;
    }
    // Taking the light away leaves the node without a source, which disables it again, and it
    // happens before light and block go out of scope.
    node.RemoveSourceLight(&light);
    EXPECT_FALSE(node.IsEnabled());
}
#endif
