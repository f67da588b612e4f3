// The compositor on the Vulkan driver (lavapipe in CI) with the validation layers on: two views
// that the scene renderer drew, at overlapping rectangles, land in the window target in priority
// order; first views that only clear, then views whose scene the material renderer draws. The
// default build only (sanitizer builds use the recording back end).
#include "render/views/system/ViewCompositeNode.h"

#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fRenderer.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/render/core/material/MaterialTestSupport.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_COMPOSITE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_COMPOSITE_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_COMPOSITE_SANITIZED)
namespace
{
constexpr uint8_t kCompositeTexelFormat = 35;  // four bytes a texel
constexpr uint8_t kCompositeDepthFormat = 87;  // 24-bit depth, 8-bit stencil
constexpr uint32_t kWindowW = 16, kWindowH = 8, kViewW = 8, kViewH = 8;
// The views' colours as the window's R, G, B, A bytes.
const uint8_t kCompositeBlue[4] = {0x20, 0x40, 0xC0, 0xFF}, kCompositeAmber[4] = {0xC0, 0x80, 0x20, 0xFF};

// The plaza's and the inset's priorities and what the window's right half then shows; the left
// half is the plaza's alone.
struct CompositeCase
{
    int32_t plazaPriority, insetPriority;
    const uint8_t* right;
};
const CompositeCase kCompositeCases[] = {{0, 1, kCompositeAmber}, {2, 1, kCompositeBlue}};

std::string CompositeCaseName(const CompositeCase& c)
{
    return "plaza " + std::to_string(c.plazaPriority) + ", inset " + std::to_string(c.insetPriority);
}

// The window's pixels more than 2 off what the case shows in any byte; the first of them in first.
uint32_t CompositeMisses(f3dView* window, const CompositeCase& c, std::string* first)
{
    f3dLockedRect r = window->Lock(0);
    if (!r.data)
    {
        *first = "the window could not be read";
        return kWindowW * kWindowH;
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kWindowH; ++y)
        for (uint32_t x = 0; x < kWindowW; ++x)
        {
            const uint8_t* want = x < kWindowW / 2 ? kCompositeBlue : c.right;
            const uint8_t* got = static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4;
            bool near = true;
            for (uint32_t ch = 0; ch < 4; ++ch)
                near = near && std::abs(int(got[ch]) - int(want[ch])) <= 2;
            if (!near && wrong++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got[0]) + " " +
                         std::to_string(got[1]) + " " + std::to_string(got[2]) + " " + std::to_string(got[3]);
        }
    window->Unlock();
    return wrong;
}

// A camera's view as the compositor sees it: a scene render view that clears its own colour and
// depth targets, and the rectangle and priority it shows at.
class ClearedSceneView : public CompositedView
{
public:
    ClearedSceneView(fRenderPipeline& pipeline, fRenderPass* pass, f3dDevice* device, uint32_t colour, fRenderVec4 min,
                     fRenderVec4 max)
        : context(pipeline.GetContextRegistry()), view(&pipeline, pipeline.GetRendererTable()->count, &context, pass),
          output(device, kCompositeTexelFormat, kViewW, kViewH, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1),
          depth(device, kCompositeDepthFormat, kViewW, kViewH, kf3dTexture_DepthStencil, 1), binder(&output),
          depthBinder(&depth), min(min), max(max)
    {
        view.colourTarget = &binder;
        view.depthTarget = &depthBinder;
        fRenderClearRecord clear;
        clear.flags = 0x7;
        clear.colour = colour;
        clear.depth = 0.0f;
        view.AddClear(clear);
    }
    ClearedSceneView(ScenePipeline& scene, f3dDevice* device, uint32_t colour, fRenderVec4 min, fRenderVec4 max)
        : ClearedSceneView(scene.pipeline, scene.main.get(), device, colour, min, max)
    {
    }
    int32_t GetPriority() const override { return priority; }
    fRenderTexture* GetOutputTexture() const override { return &output; }
    fRenderVec4 GetViewportMin() const override { return min; }
    fRenderVec4 GetViewportMax() const override { return max; }

    fRenderViewContext context;
    fRenderView view;
    mutable fRenderTexture output;
    fRenderTexture depth;
    fColourTargetBinder binder;
    fDepthTargetBinder depthBinder;
    fRenderVec4 min, max;
    int32_t priority = 0;
};

using ViewCompositeVulkan = EffectVulkanFixture;
}  // namespace

// The plaza view fills the window, the inset covers its right half; whichever has the higher
// priority shows where they overlap, and the other keeps only what it alone covers.
TEST_F(ViewCompositeVulkan, TwoViewsCompositeIntoTheWindowInPriorityOrder)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    {
        ScenePipeline scene(SceneTestSettings(device, pool));
        ASSERT_NE(scene.pipeline.Utilities(), nullptr);
        // Cleared colours as 0xAARRGGBB; the target stores them as R, G, B, A bytes.
        ClearedSceneView plaza(scene, device, 0xFF2040C0u, {-1, -1}, {1, 1});
        ClearedSceneView inset(scene, device, 0xFFC08020u, {0, -1}, {1, 1});
        scene.pipeline.AddRootNode(&plaza.view);
        scene.pipeline.AddRootNode(&inset.view);
        f3dView* window = device->CreateRenderTarget(kCompositeTexelFormat, kWindowW, kWindowH, 0x6);
        ASSERT_NE(window, nullptr);
        ViewCompositeNode compositor;
        compositor.AddView(&plaza);
        compositor.AddView(&inset);
        compositor.SetInputs(window, nullptr);
        for (const CompositeCase& c : kCompositeCases)
        {
            SCOPED_TRACE(CompositeCaseName(c));
            plaza.priority = c.plazaPriority;
            inset.priority = c.insetPriority;
            scene.Frame();
            compositor.Execute(scene.pipeline.GetRenderContext());
            device->ImmediateContext()->SetRenderTarget(0, nullptr);
            std::string first;
            EXPECT_EQ(CompositeMisses(window, c, &first), 0u) << "first at " << first;
        }
        device->ImmediateContext()->UnbindAll();
        window->Release();
    }
    pool->Release();
}

#if defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_TEXQUAD_PS)
namespace
{
// Draws the whole view with its material: a quad over clip space, the material renderer having
// applied the material's pass effect (the device tests' textured quad: the material's solid
// colour texture tinted by its tint).
class CompositeQuadItem final : public fRenderDrawItem
{
public:
    CompositeQuadItem(fMaterialRenderer* renderer, fMaterial* material, f3dContext* context, f3dBuffer* vertices,
                      f3dInputLayout* layout)
        : fRenderDrawItem(renderer, material), m_context(context), m_vertices(vertices), m_layout(layout)
    {
    }
    void Draw(fRenderContext*) override
    {
        m_context->SetVertexBuffer(0, m_vertices, 0, m_layout);
        m_context->Draw(6, 1);
        ++draws;
    }
    uint32_t draws = 0;

private:
    f3dContext* m_context;
    f3dBuffer* m_vertices;
    f3dInputLayout* m_layout;
};

// The main pass's binder: the pass writes no constants of its own.
class CompositePassBinder final : public fRenderPassBinder
{
public:
    using fRenderPassBinder::fRenderPassBinder;
    void Bind(fRenderContext*) override {}
};

// A camera's view whose scene the main pass's node draws over the view's clear.
class DrawnSceneView final : public ClearedSceneView
{
public:
    DrawnSceneView(MaterialScenePipeline& scene, f3dDevice* device, uint32_t clearColour, fRenderVec4 min, fRenderVec4 max)
        : ClearedSceneView(scene.pipeline, scene.main.get(), device, clearColour, min, max),
          passNode(&scene.pipeline, scene.main.get(), &view, 0, 2)
    {
        passNode.colourTarget = &binder;
        passNode.depthTarget = &depthBinder;
        view.AddChild(&passNode);
    }
    ~DrawnSceneView() { view.RemoveChild(&passNode); }

    fRenderPassNode passNode;
};

// Materials on the Vulkan driver: the library over the pipeline, its pass effect "SurfaceMain"
// the textured quad's shaders, and the materials in memory.
class ViewCompositeDrawnVulkan : public EffectVulkanFixture
{
protected:
    void SetUp() override
    {
        EffectVulkanFixture::SetUp();
        if (!device)
            return;
        pool = new f3dxEffectPool(device);
        scene = std::make_unique<MaterialScenePipeline>(device, pool);
        library = new fMaterialLibrary(&scene->pipeline);
        scene->pipeline.materialLibrary = library;
        ASSERT_TRUE(fMaterialSystem::Startup(pool, library, scene->pipeline.GetPassTable()->Capacity()));
        provider = std::make_unique<MaterialTestProvider>();
        std::vector<uint8_t> vs, ps;
        std::string error;
        ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_TEXQUAD_VS, EffectTest::kVertexKey, 0, 0, vs, &error)) << error;
        ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_TEXQUAD_PS, EffectTest::kPixelKey, 1, 1, ps, &error)) << error;
        const std::vector<uint8_t> file = EffectWriter::WriteEffectFile({vs, ps}, NamedTestEffect("SurfaceMain"), false);
        fMemoryStream stream(file.data(), file.size());
        fArray<f3dxEffect*> loaded;
        ASSERT_TRUE(pool->Load(stream, loaded, false));
        ASSERT_EQ(loaded.Count(), 1u);
        passEffect = loaded[0];
        passSymbol = TestSymbol("SurfaceMain");
        scene->pipeline.GlobalState()->EffectTable()->AddEntry(passSymbol, passEffect);
    }
    void TearDown() override
    {
        if (device)
        {
            delete library;
            provider.reset();
            fMaterialSystem::Shutdown();
            scene.reset();
            SymbolTable::Global()->Release(&passSymbol);
            if (passEffect)
                passEffect->Release();
            pool->Release();
        }
        EffectVulkanFixture::TearDown();
    }
    // A material of the pass effect whose texture is a solid colour (0xAARRGGBB).
    fMaterial* SolidMaterial(const std::string& tag, uint32_t colour)
    {
        FragmentMaterialWriter::Material m;
        m.effect = "Surface";
        m.tag = tag;
        m.textures = {{"t_image", 7, colour, 0}};
        m.constants = {{"g_tint", 3, FragmentMaterialWriter::FloatBytes({1, 1, 1, 1})}};
        provider->Add(m.tag, m);
        return library->GetMaterialByName(m.tag.c_str(), provider.get(), nullptr);
    }

    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<MaterialScenePipeline> scene;
    fMaterialLibrary* library = nullptr;
    std::unique_ptr<MaterialTestProvider> provider;
    f3dxEffect* passEffect = nullptr;
    uint16_t passSymbol = 0;
};
}  // namespace

// The plaza camera's view fills the window and the inset camera's covers its right half; each
// view's scene is its material's colour over a clear of another, and where they overlap the view
// of higher priority shows.
TEST_F(ViewCompositeDrawnVulkan, TwoDrawnCameraViewsCompositeIntoTheWindowInPriorityOrder)
{
    f3dContext* immediate = device->ImmediateContext();
    f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 2, 1);
    const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
    f3dBuffer* vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
    f3dView* window = device->CreateRenderTarget(kCompositeTexelFormat, kWindowW, kWindowH, 0x6);
    ASSERT_TRUE(layout && vertices && window);
    fMaterial* plazaMaterial = SolidMaterial("plaza", 0xFF2040C0u);
    fMaterial* insetMaterial = SolidMaterial("inset", 0xFFC08020u);
    ASSERT_TRUE(plazaMaterial && insetMaterial && plazaMaterial->passes[0] && insetMaterial->passes[0]);
    {
        ASSERT_NE(scene->pipeline.Utilities(), nullptr);
        fMaterialRenderer renderer(&scene->pipeline, device);
        // The clears are grey: a view whose scene is not drawn would show them.
        DrawnSceneView plaza(*scene, device, 0xFF808080u, {-1, -1}, {1, 1});
        DrawnSceneView inset(*scene, device, 0xFF404040u, {0, -1}, {1, 1});
        auto* binders = new fRenderPassBinderTable(scene->pipeline.GetPassTable());
        auto* passBinder = new CompositePassBinder(scene->main.get());
        binders->Set(0, passBinder);
        passBinder->Release();
        CompositeQuadItem plazaItem(&renderer, plazaMaterial, immediate, vertices, layout);
        CompositeQuadItem insetItem(&renderer, insetMaterial, immediate, vertices, layout);
        for (CompositeQuadItem* item : {&plazaItem, &insetItem})
        {
            item->binder = binders;
            binders->AddRef();
        }
        scene->pipeline.AddRootNode(&plaza.view);
        scene->pipeline.AddRootNode(&inset.view);
        ViewCompositeNode compositor;
        compositor.AddView(&plaza);
        compositor.AddView(&inset);
        compositor.SetInputs(window, nullptr);
        for (const CompositeCase& c : kCompositeCases)
        {
            SCOPED_TRACE(CompositeCaseName(c));
            plaza.priority = c.plazaPriority;
            inset.priority = c.insetPriority;
            // The frame: each view's culled item joins its record before the views draw.
            fRenderPipeline& pipeline = scene->pipeline;
            pipeline.BeginFrame(0.02f, 1.0f, false);
            pipeline.BeginRender();
            for (auto [view, item] : {std::pair{&plaza, &plazaItem}, std::pair{&inset, &insetItem}})
            {
                fMaterialRenderer::ViewRecord* record = renderer.FindRecord(&view->view);
                ASSERT_NE(record, nullptr);
                ASSERT_TRUE(record->Append(item, scene->main->Bit()));
            }
            pipeline.ExecuteGraph(&pipeline);
            pipeline.EndRender();
            compositor.Execute(pipeline.GetRenderContext());
            immediate->SetRenderTarget(0, nullptr);
            EXPECT_EQ(plazaItem.draws, insetItem.draws);
            std::string first;
            EXPECT_EQ(CompositeMisses(window, c, &first), 0u) << "first at " << first;
        }
        EXPECT_EQ(plazaItem.draws, 2u) << "each frame draws each view's scene once";
        immediate->UnbindAll();
        binders->Release();
    }
    plazaMaterial->Release();
    insetMaterial->Release();
    window->Release();
    vertices->Release();
    layout->Release();
}
#endif
#endif
