// The terrain's, skirt's, decals' and raised path surfaces' main-pass programs from the built
// global effect file, drawn on the Vulkan driver (lavapipe in CI, validation layers on) with their
// constants set directly: the terrain blends its layers by the vertex's material weights, the skirt
// by its mask and shades with its normals texture, and every one of them takes the scene's sun
// (the lighting binder's first directional light) as SceneLighting.glsl shades: a face turned to
// it keeps its colour, one turned away the sky's share, and without a light the colour stays.
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/system/LightPropagationVolumeParameters.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS)
namespace
{
using TerrainProgramsVulkan = EffectVulkanFixture;

uint8_t TerrainFormat(const char* name)
{
    for (int32_t f = 0; f < kf3dFormatCount; ++f)
        if (std::strcmp(f3dFormatNames[f], name) == 0)
            return uint8_t(f);
    return 0;
}

// Solid colours (r, g, b) of the layers, the material's own texture, the decal's and path's.
constexpr uint8_t kLayerColours[3][3] = {{200, 40, 20}, {30, 180, 60}, {20, 50, 220}};
constexpr uint8_t kOwnColour[3] = {120, 120, 40};
constexpr uint8_t kNoShadow[3] = {255, 255, 255};

// A 2 x 2 texture of `layers` slices, slice i of colour colours[i].
f3dTexture* SolidTexture(f3dDevice* device, const uint8_t (*colours)[3], uint16_t layers)
{
    std::vector<uint8_t> texels(size_t(layers) * 16);
    std::vector<f3dTextureInitData> init(layers);
    for (uint16_t l = 0; l < layers; ++l)
    {
        for (int t = 0; t < 4; ++t)
        {
            std::memcpy(&texels[l * 16 + t * 4], colours[l], 3);
            texels[l * 16 + t * 4 + 3] = 255;
        }
        init[l] = {&texels[l * 16], 8, 16};
    }
    return device->CreateTexture2D(35, 2, 2, 1, 0, 0, layers, init.data());
}

// The draw: a quad over the 8 x 2 target whose left edge faces up (+y) and right edge down, so the
// left pixel is lit and the right one shaded. Each program's vertex: position, packed normal (x in
// R), then what the program reads next (weights, klm or texture coordinates and tangent).
struct TerrainQuad
{
    TerrainQuad(f3dDevice* device, uint32_t stride, const uint8_t weights[4])
    {
        const uint8_t unorm4 = TerrainFormat("B8G8R8A8un_In32"), rgba = TerrainFormat("R8G8B8A8un_In32");
        const uint8_t float3 = TerrainFormat("R32G32B32f_In32"), float2 = TerrainFormat("R32G32f_In32");
        const uint8_t half4 = TerrainFormat("R16G16B16A16f_In16");
        std::vector<f3dVertexElementDesc> elements;
        if (stride == 20)
            elements = {{float3, "position", 0}, {unorm4, "normal", 0}, {unorm4, "colour", 0}};
        else if (stride == 24)
            elements = {{float3, "position", 0}, {unorm4, "normal", 0}, {half4, "klm", 0}};
        else
            elements = {{float3, "position", 0}, {rgba, "normal", 0}, {float2, "texcoord", 0}, {rgba, "tangent", 0}};
        layout = device->GetInputLayout(elements.data(), uint32_t(elements.size()), 1);
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        std::vector<uint8_t> bytes(4 * stride, 0);
        for (int i = 0; i < 4; ++i)
        {
            uint8_t* v = &bytes[size_t(i) * stride];
            const float position[3] = {corners[i][0], corners[i][1], 0.5f};
            std::memcpy(v, position, 12);
            // y up on the left, down on the right; x and z 0 (128). The terrain's and decals' B8G8R8A8
            // normal holds z, y, x from its low byte up, the path's R8G8B8A8 one the same bytes.
            const uint8_t y = corners[i][0] < 0 ? 255 : 0;
            const uint8_t normal[4] = {128, y, 128, 255};
            std::memcpy(v + 12, normal, 4);
            if (stride == 20)
            {
                // B8G8R8A8: the shader's r, g, b, a are bytes 2, 1, 0, 3, and its layers 0 to 3
                // take a, r, g, b (a terrain's default attribute 0xFF000000 is its first layer).
                const uint8_t packed[4] = {weights[3], weights[2], weights[1], weights[0]};
                std::memcpy(v + 16, packed, 4);
            }
        }
        vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, stride, bytes.data());
    }
    ~TerrainQuad()
    {
        if (vertices)
            vertices->Release();
        if (layout)
            layout->Release();
    }
    TerrainQuad(const TerrainQuad&) = delete;
    TerrainQuad& operator=(const TerrainQuad&) = delete;
    f3dInputLayout* layout = nullptr;
    f3dBuffer* vertices = nullptr;
};

class TerrainProgramsScene
{
public:
    explicit TerrainProgramsScene(f3dDevice* d) : device(d)
    {
        std::ifstream in(KESTRO_TEST_GLOBAL_EFFECTS, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        pool = new f3dxEffectPool(device);
        fMemoryStream stream(file.data(), file.size());
        pool->Load(stream, effects, false);
        global = Find("GlobalInclude");
        // The scene's global constants, as the pipeline makes them: they give the lit programs
        // clear air to sample where no froxel volume is bound.
        constants = std::make_unique<fRenderGlobalConstants>(global, device);
        binder = global ? new fRenderLightingBinder(nullptr, nullptr, global) : nullptr;
        sun = new fRenderDirectionalLight();
        const float down[4] = {0, -1, 0, 0}, colour[4] = {1.5f, 1.4f, 1.3f, 1};
        std::memcpy(sun->direction, down, sizeof down);
        std::memcpy(sun->colour, colour, sizeof colour);
        target = device->CreateRenderTarget(35, 8, 2, 0x6);
        own = SolidTexture(device, &kOwnColour, 1);
        layers = SolidTexture(device, kLayerColours, 3);
        // The view's collected shadows, as a main view binds them: none (white) unless a case
        // sets its own.
        unshadowed = SolidTexture(device, &kNoShadow, 1);
        SetShadows(unshadowed);
        // No ambient occlusion ran: the white texture, as the render system binds it.
        SetOcclusion(unshadowed);
        // The noise volume at its mean everywhere (0.5): the layers' mottling is then about 1.
        noise = device->CreateTexture3D(35, 2, 2, 2, 1, 0);
        if (f3dSurface* s = noise ? noise->GetSurface(0) : nullptr)
        {
            const f3dLockedRect r = s->Lock();
            for (uint32_t z = 0; r.data && z < 2; ++z)
                for (uint32_t y = 0; y < 2; ++y)
                    std::memset(static_cast<uint8_t*>(r.data) + z * r.depthPitch + y * r.rowPitch, 128, 8);
            if (r.data)
                s->Unlock();
            s->Release();
        }
    }
    ~TerrainProgramsScene()
    {
        device->ImmediateContext()->UnbindAll();
        SetShadows(nullptr);
        SetOcclusion(nullptr);
        if (binder)
        {
            binder->State()->Clear();
            binder->Release();
        }
        sun->Release();
        constants.reset();
        for (f3dxEffect* e : effects)
            e->Release();
        pool->Release();
        for (f3dObject* o : {static_cast<f3dObject*>(target), static_cast<f3dObject*>(own), static_cast<f3dObject*>(layers),
                             static_cast<f3dObject*>(noise), static_cast<f3dObject*>(unshadowed)})
            if (o)
                o->Release();
    }
    f3dxEffect* Find(const char* name) const
    {
        for (f3dxEffect* e : effects)
            if (std::strcmp(e->Definition()->Name(), name) == 0)
                return e;
        return nullptr;
    }
    // A layered program (the terrain's or the skirt's) with its own texture and the noise set;
    // null when the scene or the program is missing.
    f3dxEffect* LayeredProgram(const char* name) const
    {
        f3dxEffect* e = Find(name);
        const bool ready = global && binder && target && own && layers && noise && e;
        return ready && SetTexture(e, "t_image", own) && SetTexture(e, "pCoarseNoiseTexture", noise) ? e : nullptr;
    }
    // The collected shadows every lit program reads, written through the global effect.
    bool SetShadows(f3dTexture* t) const
    {
        const f3dxEffectParam* p = global ? global->FindParameter("gDeferredShadowAndSSAOTexture", true) : nullptr;
        void* objects[1] = {t};
        return p && global->SetResources(p, objects, 1);
    }
    // The view's ambient occlusion every lit program's sky reads, written through the global effect.
    bool SetOcclusion(f3dTexture* t) const
    {
        const f3dxEffectParam* p = global ? global->FindParameter("gSsaoTexture", true) : nullptr;
        void* objects[1] = {t};
        return p && global->SetResources(p, objects, 1);
    }
    bool SetTexture(f3dxEffect* e, const char* name, f3dTexture* t) const
    {
        const f3dxEffectParam* p = e->FindParameter(name, false);
        void* objects[1] = {t};
        return p && e->SetResources(p, objects, 1);
    }
    // Draws the quad with the program (sun on or off) and reads the lit and the shaded pixel.
    bool Draw(f3dxEffect* e, const TerrainQuad& quad, bool lit, uint8_t left[3], uint8_t right[3]) const
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The draw constants are the pool's: written through the global effect, as the render
        // context writes them.
        for (const char* m : {"gObjectToClipMatrix", "gObjectToLightingMatrix"})
            if (const f3dxEffectParam* p = global->FindParameter(m, true))
                global->SetRawValue(p, identity);
        binder->State()->Clear();
        if (lit)
            binder->State()->AddDirectionalLight(sun);
        binder->BindLighting({global, 0, nullptr, {0, 0, 0}, 0, false});
        f3dContext* context = device->ImmediateContext();
        context->SetRenderTarget(0, target);
        context->SetVertexBuffer(0, quad.vertices, 0, quad.layout);
        context->Clear(0x1, 0xFF000000u, 0.0f, 0);
        pool->SetTechnique(0);
        if (!e->Apply())
            return false;
        context->Draw(6, 1);
        uint8_t texels[6];
        if (!EffectTest::ReadTargetTexels(target, 1, {0, 7}, 3, texels))
            return false;
        std::memcpy(left, texels, 3);
        std::memcpy(right, texels + 3, 3);
        return true;
    }

    f3dDevice* device;
    std::vector<uint8_t> file;
    f3dxEffectPool* pool = nullptr;
    fArray<f3dxEffect*> effects;
    f3dxEffect* global = nullptr;
    std::unique_ptr<fRenderGlobalConstants> constants;
    fRenderLightingBinder* binder = nullptr;
    fRenderDirectionalLight* sun = nullptr;
    f3dView* target = nullptr;
    f3dTexture* own = nullptr;
    f3dTexture* layers = nullptr;
    f3dTexture* noise = nullptr;
    f3dTexture* unshadowed = nullptr;
};

// The layers' mottling at the noise volume's mean (128 / 255).
constexpr float kNoiseMeanMottle = 0.88f + 0.24f * (128.0f / 255.0f);

// The three layers blended by weights a, b, c and mottled as at the noise's mean.
void LayerBlend(float a, float b, float c, float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = (a * kLayerColours[0][k] + b * kLayerColours[1][k] + c * kLayerColours[2][k]) * kNoiseMeanMottle;
}

// The colour the programs give an albedo: lit, the albedo; shaded, the sky's share of it.
void ExpectShaded(const uint8_t got[3], const float albedo[3], float share, const char* what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], albedo[c] * share, 2.5) << what << ", channel " << c;
}
} // namespace

TEST_F(TerrainProgramsVulkan, TheTerrainBlendsItsLayersByTheVertexWeights)
{
    TerrainProgramsScene scene(device);
    f3dxEffect* terrain = scene.LayeredProgram("Terrain");
    ASSERT_NE(terrain, nullptr);
    struct Case
    {
        const char* what;
        uint8_t weights[4];
        bool ownTexture;  // one layer bound: the material's own texture stands for all
        float expected[3];
    };
    auto mix = [&](float a, float b, float c) {
        Case out{};
        LayerBlend(a, b, c, out.expected);
        return out;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::initializer_list<uint8_t> w, Case c, bool own = false) {
        c.what = what;
        std::copy(w.begin(), w.end(), c.weights);
        c.ownTexture = own;
        cases.push_back(c);
    };
    add("all on layer 1", {0, 255, 0, 0}, mix(0, 1, 0));
    add("half layer 0, half layer 2", {128, 0, 127, 0}, mix(128.0f / 255, 0, 127.0f / 255));
    add("weights that do not sum to one", {60, 60, 0, 0}, mix(0.5f, 0.5f, 0));
    add("no weight: the first layer", {0, 0, 0, 0}, mix(1, 0, 0));
    add("unpainted ground (every weight byte full): the first layer", {255, 255, 255, 255}, mix(1, 0, 0));
    add("material 3 of three layers: the last", {0, 0, 0, 255}, mix(0, 0, 1));
    Case own{};
    for (int k = 0; k < 3; ++k)
        own.expected[k] = kOwnColour[k] * kNoiseMeanMottle;
    add("one layer: the material's own texture", {0, 255, 0, 0}, own, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainQuad quad(device, 20, c.weights);
        ASSERT_TRUE(quad.layout && quad.vertices);
        ASSERT_TRUE(scene.SetTexture(terrain, "pDiffuseArrayTexture", c.ownTexture ? scene.own : scene.layers));
        uint8_t left[3], right[3];
        ASSERT_TRUE(scene.Draw(terrain, quad, true, left, right));
        ExpectShaded(left, c.expected, 1.0f, "lit");
        ExpectShaded(right, c.expected, 0.35f, "shaded");
    }
}

// The sun's share follows the view's collected shadows at the pixel: red is the sun's shadow, and
// a texture of zero alpha (the driver's empty image, nothing collected) leaves the sun unshadowed.
TEST_F(TerrainProgramsVulkan, TheSunsShareFollowsTheCollectedShadowAtThePixel)
{
    TerrainProgramsScene scene(device);
    f3dxEffect* terrain = scene.LayeredProgram("Terrain");
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(scene.SetTexture(terrain, "pDiffuseArrayTexture", scene.layers));
    const uint8_t weights[4] = {0, 255, 0, 0};
    TerrainQuad quad(device, 20, weights);
    ASSERT_TRUE(quad.layout && quad.vertices);
    float albedo[3];
    LayerBlend(0, 1, 0, albedo);
    struct Case
    {
        const char* what;
        uint8_t rgba[4];
        float leftShare;  // below 0: per channel
    } const cases[] = {
        {"in the sun's shadow", {0, 255, 255, 255}, 0.35f},
        {"partly shadowed", {64, 255, 255, 255}, -1.0f},
        {"nothing collected", {0, 0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint8_t texels[16];
        for (int t = 0; t < 4; ++t)
            std::memcpy(texels + 4 * t, c.rgba, 4);
        f3dTextureInitData init = {texels, 8, 16};
        f3dTexture* collected = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
        ASSERT_NE(collected, nullptr);
        ASSERT_TRUE(scene.SetShadows(collected));
        uint8_t left[3], right[3];
        ASSERT_TRUE(scene.Draw(terrain, quad, true, left, right));
        if (c.leftShare >= 0.0f)
            ExpectShaded(left, albedo, c.leftShare, "facing the sun");
        // The sky's share plus the sun's colour (1.5, 1.4, 1.3) times the shadow, at most one.
        for (int k = 0; c.leftShare < 0.0f && k < 3; ++k)
            EXPECT_NEAR(left[k], albedo[k] * std::min(0.35f + (1.5f - 0.1f * float(k)) * 64.0f / 255.0f, 1.0f), 2.5) << k;
        ExpectShaded(right, albedo, 0.35f, "turned away");
        ASSERT_TRUE(scene.SetShadows(scene.unshadowed));
        device->ImmediateContext()->UnbindAll();
        collected->Release();
    }
}

// The sky's share takes the view's ambient occlusion at the pixel, scaled from the view's size (the
// collected shadows') to the occlusion's: sky x occlusion + sun x shadow. The renderer's white
// texture (no occlusion ran) leaves every pixel as it was.
TEST_F(TerrainProgramsVulkan, TheSkysShareTakesTheAmbientOcclusionAtThePixel)
{
    TerrainProgramsScene scene(device);
    f3dxEffect* terrain = scene.LayeredProgram("Terrain");
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(scene.SetTexture(terrain, "pDiffuseArrayTexture", scene.layers));
    const uint8_t weights[4] = {0, 255, 0, 0};
    TerrainQuad quad(device, 20, weights);
    ASSERT_TRUE(quad.layout && quad.vertices);
    float albedo[3];
    LayerBlend(0, 1, 0, albedo);
    // The view's collected shadows (8 x 2, as the target): the sun a quarter through.
    const uint8_t shadow = 64;
    std::vector<uint8_t> collectedTexels(8 * 2 * 4);
    for (size_t t = 0; t < 16; ++t)
    {
        const uint8_t texel[4] = {shadow, 255, 255, 255};
        std::memcpy(&collectedTexels[t * 4], texel, 4);
    }
    f3dTextureInitData collectedInit = {collectedTexels.data(), 32, 64};
    f3dTexture* collected = device->CreateTexture2D(35, 8, 2, 1, 0, 0, 1, &collectedInit);
    ASSERT_NE(collected, nullptr);
    ASSERT_TRUE(scene.SetShadows(collected));
    struct Case
    {
        const char* what;
        uint16_t width, height;            // the occlusion's size; 0: the white texture
        std::vector<uint8_t> factors;      // R8, row by row
        uint32_t left, shaded[4];          // the texels pixel (0, 1) and pixels (4..7, 1) read
    } const cases[] = {
        // Half the view's size (the park's level): pixels 4 and 5 share texel 2, 6 and 7 texel 3.
        {"half size", 4, 1, {100, 0, 64, 192}, 0, {2, 2, 3, 3}},
        {"the view's size", 8, 2, {0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 90, 130, 170, 210}, 8, {12, 13, 14, 15}},
        {"none ran", 0, 0, {}, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        f3dTexture* occlusion = scene.unshadowed;
        std::vector<float> factor(c.factors.size(), 1.0f);
        if (c.width)
        {
            f3dTextureInitData init = {c.factors.data(), c.width, uint32_t(c.factors.size())};
            occlusion = device->CreateTexture2D(TerrainFormat("R8un_In8"), c.width, c.height, 1, 0, 0, 1, &init);
            ASSERT_NE(occlusion, nullptr);
            for (size_t i = 0; i < factor.size(); ++i)
                factor[i] = float(c.factors[i]) / 255.0f;
        }
        else
            factor.assign(16, 1.0f);
        ASSERT_TRUE(scene.SetOcclusion(occlusion));
        uint8_t left[3], right[3], shaded[12];
        ASSERT_TRUE(scene.Draw(terrain, quad, true, left, right));
        ASSERT_TRUE(EffectTest::ReadTargetTexels(scene.target, 1, {4, 5, 6, 7}, 3, shaded));
        // Facing the sun: the sky's 0.35 times the occlusion plus the sun's colour (1.5, 1.4, 1.3)
        // times its shadow.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(left[k],
                        albedo[k] * std::min(0.35f * factor[c.left] + (1.5f - 0.1f * float(k)) * shadow / 255.0f, 1.0f),
                        2.5)
                << "facing the sun, channel " << k;
        for (int p = 0; p < 4; ++p)
            ExpectShaded(shaded + 3 * p, albedo, 0.35f * factor[c.shaded[p]], "turned away");
        ASSERT_TRUE(scene.SetOcclusion(scene.unshadowed));
        device->ImmediateContext()->UnbindAll();
        if (occlusion != scene.unshadowed)
            occlusion->Release();
    }
    ASSERT_TRUE(scene.SetShadows(scene.unshadowed));
    collected->Release();
}

TEST_F(TerrainProgramsVulkan, TheSkirtTakesItsLayersFromItsMaskAndItsShadingFromItsNormals)
{
    TerrainProgramsScene scene(device);
    f3dxEffect* skirt = scene.LayeredProgram("TerrainSkirt");
    ASSERT_NE(skirt, nullptr);
    ASSERT_TRUE(scene.SetTexture(skirt, "pDiffuseArrayTexture", scene.layers));
    const float scaleOffset[2] = {1.0f / 64.0f, 0.5f};
    ASSERT_TRUE(skirt->SetRawValue(skirt->FindParameter("pSkirtMaskScaleOffset", false), scaleOffset));
    struct Case
    {
        const char* what;
        uint8_t mask[3], normal[3];
        float weights[3];
        float leftShare, rightShare;  // the mesh's own normals give 1 and 0.35
    };
    const Case cases[] = {
        {"rock, stored normal up", {0, 255, 0}, {128, 255, 128}, {0, 1, 0}, 1.0f, 1.0f},
        {"grass and shore, stored normal down", {128, 0, 127}, {128, 0, 128}, {128.0f / 255, 0, 127.0f / 255}, 0.35f, 0.35f},
        {"an empty mask: the first layer", {0, 0, 0}, {128, 255, 128}, {1, 0, 0}, 1.0f, 1.0f},
    };
    const uint8_t weights[4] = {0, 0, 0, 0};
    TerrainQuad quad(device, 20, weights);
    ASSERT_TRUE(quad.layout && quad.vertices);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        f3dTexture* mask = SolidTexture(device, &c.mask, 1);
        f3dTexture* normals = SolidTexture(device, &c.normal, 1);
        ASSERT_TRUE(mask && normals);
        ASSERT_TRUE(scene.SetTexture(skirt, "pSkirtMaterialMaskTexture", mask));
        ASSERT_TRUE(scene.SetTexture(skirt, "pSkirtNormalsTexture", normals));
        float expected[3];
        LayerBlend(c.weights[0], c.weights[1], c.weights[2], expected);
        uint8_t left[3], right[3];
        ASSERT_TRUE(scene.Draw(skirt, quad, true, left, right));
        ExpectShaded(left, expected, c.leftShare, "left");
        ExpectShaded(right, expected, c.rightShare, "right");
        skirt->SetResources(skirt->FindParameter("pSkirtMaterialMaskTexture", false), nullptr, 0);
        skirt->SetResources(skirt->FindParameter("pSkirtNormalsTexture", false), nullptr, 0);
        device->ImmediateContext()->UnbindAll();
        mask->Release();
        normals->Release();
    }
}

TEST_F(TerrainProgramsVulkan, DecalsAndPathSurfacesTakeTheSunAsTheTerrainDoes)
{
    TerrainProgramsScene scene(device);
    ASSERT_TRUE(scene.global && scene.binder && scene.target);
    const uint8_t colour[1][3] = {{210, 150, 90}};
    f3dTexture* solid = SolidTexture(device, colour, 1);
    ASSERT_NE(solid, nullptr);
    const float albedo[3] = {210, 150, 90};
    const uint8_t weights[4] = {};
    for (const auto& [name, stride] : {std::pair<const char*, uint32_t>{"TerrainDecal", 24}, {"PathSurface", 28}})
    {
        SCOPED_TRACE(name);
        f3dxEffect* e = scene.Find(name);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(scene.SetTexture(e, "t_image", solid));
        TerrainQuad quad(device, stride, weights);
        ASSERT_TRUE(quad.layout && quad.vertices);
        uint8_t left[3], right[3];
        ASSERT_TRUE(scene.Draw(e, quad, true, left, right));
        ExpectShaded(left, albedo, 1.0f, "facing the sun");
        ExpectShaded(right, albedo, 0.35f, "turned away");
        ASSERT_TRUE(scene.Draw(e, quad, false, left, right));
        ExpectShaded(left, albedo, 1.0f, "no light");
        ExpectShaded(right, albedo, 1.0f, "no light");
        e->SetResources(e->FindParameter("t_image", false), nullptr, 0);
    }
    device->ImmediateContext()->UnbindAll();
    solid->Release();
}

// The shipped decal and path programs draw their bounce-light form while the light propagation
// volume is on: over a volume of four cascades whose every texel within a cascade is alike, a face
// takes its albedo times the sum over the cascades it reads of their weight times the cell's
// chromaticity times its face intensity (|n| = 1) times the intensity scale, on top of its sun and
// sky. A cascade reads what the finer ones left over: the first one with a weight takes it, the rest
// goes to the next, nothing is read past the last cascade or the last end; the disabled state draws
// the plain form again.
TEST_F(TerrainProgramsVulkan, DecalsAndPathSurfacesTakeTheVolumesBounceLightWhileItIsOn)
{
    TerrainProgramsScene scene(device);
    ASSERT_TRUE(scene.global && scene.binder && scene.target);
    const LightPropagationVolumeParameters params(scene.global);
    using H = LightPropagationVolumeParameters;
    for (uint32_t h = 0; h < H::kHandleCount; ++h)
        ASSERT_NE(params.Parameter(H::Handle(h)), nullptr) << H::kNames[h];
    constexpr uint32_t kCascades = 4;
    LightPropagationVolumeTextures volume(device, 4, 4, 4 * kCascades);
    ASSERT_TRUE(volume.Valid());
    // Cascade k's chromaticity; both faces textures hold 128 (a = 1) everywhere.
    const uint8_t chroma[kCascades][4] = {{255, 128, 64, 255}, {64, 255, 128, 255}, {128, 64, 255, 255}, {255, 255, 255, 255}};
    const uint8_t faces[4] = {128, 128, 128, 255};
    for (uint32_t i = 0; i < 3; ++i)
    {
        f3dSurface* s = volume.TextureAt(i)->GetSurface(0);
        ASSERT_NE(s, nullptr);
        const f3dLockedRect r = s->Lock();
        ASSERT_NE(r.data, nullptr);
        for (uint32_t z = 0; z < 4 * kCascades; ++z)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    std::memcpy(static_cast<uint8_t*>(r.data) + z * r.depthPitch + y * r.rowPitch + 4 * x,
                                i == 0 ? chroma[z / 4] : faces, 4);
        s->Unlock();
        s->Release();
        void* texture = volume.TextureAt(i);
        const H::Handle handles[3] = {H::kColourAndCoverageTexture, H::kNegativeFacesTexture, H::kPositiveFacesTexture};
        ASSERT_TRUE(scene.global->SetResources(params.Parameter(handles[i]), &texture, 1));
    }
    // Every pixel reads the middle of cascade k's slices.
    const float scales[4][4] = {};
    float offsets[4][4] = {};
    for (uint32_t k = 0; k < kCascades; ++k)
    {
        offsets[k][0] = offsets[k][1] = 0.5f;
        offsets[k][2] = (float(k) + 0.5f) / float(kCascades);
    }
    ASSERT_TRUE(scene.global->SetRawBytes(params.Parameter(H::kTransformScales), 0, scales, sizeof scales));
    ASSERT_TRUE(scene.global->SetRawBytes(params.Parameter(H::kTransformOffsets), 0, offsets, sizeof offsets));
    const int32_t on = 1;
    const float intensity = 1.0f;
    ASSERT_TRUE(scene.global->SetRawValue(params.Parameter(H::kIntensityScale), &intensity));

    // Each cascade's weight saturate(d z + w) is w alone where z = 0, the same at every pixel. The
    // pixel read back lies at view distance 1.125 (the object space is the lighting space, the
    // pixel's centre (0.875, 0.5, 0.5)), the others of its 4 x 4 block nearer: with z = 4 and w =
    // -3.5 it reads the first cascade alone while they fade into the second.
    struct Case
    {
        const char* what;
        float weights[kCascades];
        float lastEnd;
        float expected[kCascades];  // each cascade's share of the bounce light
        float firstSlope = 0.0f;    // the first cascade's z
    };
    const Case cases[] = {
        {"one cascade at the pixel beside pixels in its fade band", {-3.5f, 1, 1, 1}, 1.0e6f, {1, 0, 0, 0}, 4.0f},
        {"the first cascade alone", {1, 1, 1, 1}, 1.0e6f, {1, 0, 0, 0}},
        {"within the second cascade, the third not read", {0, 1, 0.5f, 0}, 1.0e6f, {0, 1, 0, 0}},
        {"the second cascade's fade band into the third", {0, 0.25f, 1, 1}, 1.0e6f, {0, 0.25f, 0.75f, 0}},
        {"the last cascade's fade band into nothing", {0, 0, 0, 0.5f}, 1.0e6f, {0, 0, 0, 0.5f}},
        {"a fade band with no cascade after it", {0.5f, 0, 0, 0}, 1.0e6f, {0.5f, 0, 0, 0}},
        {"past the last end", {1, 1, 1, 1}, 1.0e-3f, {0, 0, 0, 0}},
    };
    const uint8_t colour[1][3] = {{210, 150, 90}};
    f3dTexture* solid = SolidTexture(device, colour, 1);
    ASSERT_NE(solid, nullptr);
    const float albedo[3] = {210, 150, 90};
    const uint8_t weights[4] = {};
    for (const auto& [name, stride] : {std::pair<const char*, uint32_t>{"TerrainDecal", 24}, {"PathSurface", 28}})
    {
        SCOPED_TRACE(name);
        f3dxEffect* e = scene.Find(name);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(scene.SetTexture(e, "t_image", solid));
        TerrainQuad quad(device, stride, weights);
        ASSERT_TRUE(quad.layout && quad.vertices);
        uint8_t left[3], right[3];
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            float cascades[4][4] = {};
            for (uint32_t k = 0; k < kCascades; ++k)
            {
                cascades[k][0] = cascades[k][1] = 1.0e6f;
                cascades[k][3] = c.weights[k];
            }
            cascades[0][2] = c.firstSlope;
            ASSERT_TRUE(scene.global->SetRawBytes(params.Parameter(H::kCascadeParams), 0, cascades, sizeof cascades));
            ASSERT_TRUE(scene.global->SetRawValue(params.Parameter(H::kLastCascadeEndDistance), &c.lastEnd));
            ASSERT_TRUE(scene.global->SetRawValue(params.Parameter(H::kEnabled), &on));
            ASSERT_TRUE(scene.Draw(e, quad, true, left, right));
            for (int ch = 0; ch < 3; ++ch)
            {
                float bounce = 0.0f;
                for (uint32_t k = 0; k < kCascades; ++k)
                    bounce += c.expected[k] * float(chroma[k][ch]) / 255.0f * (128.0f / 255.0f) * intensity;
                EXPECT_NEAR(right[ch], albedo[ch] * (0.35f + bounce), 2.5) << "turned away, channel " << ch;
            }
        }
        params.SetDisabled(nullptr);
        ASSERT_TRUE(scene.Draw(e, quad, true, left, right));
        ExpectShaded(right, albedo, 0.35f, "turned away, volumes off");
        e->SetResources(e->FindParameter("t_image", false), nullptr, 0);
    }
    device->ImmediateContext()->UnbindAll();
    solid->Release();
}
#endif
