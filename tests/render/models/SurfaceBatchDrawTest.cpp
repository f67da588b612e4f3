// Surface batches as renderables of the renderable renderer: a batch joins the draw list of the
// views it was given, with its material from the library and the frame's pass binders, and the
// view's main pass draws its ranges seen by that view, one indexed draw each.
#include "tests/render/core/material/MaterialTestSupport.h"

#include "render/core/material/fMaterialBinders.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderer.h"
#include "render/models/SurfaceMaterial.h"
#include "tests/render/models/ExtrusionTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// Drives surface batches from mesh creation to indexed draws, with small counting binders in place
// of real ones. Both tests take one path: meshes are filled and added to a group,
// ScheduleCullAndFill and EndFrame settle the ranges, AddToViews joins each batch to its views,
// and DrawView collects and executes the main pass. The draw count DrawView returns is static
// state of SurfaceBatch, so it is emptied before each view is drawn. Teardown has an order too:
// surfaces, group and material go first, then the retired renderables, and the binders last.
class SurfaceDrawPassBinder final : public fRenderPassBinder
{
public:
    using fRenderPassBinder::fRenderPassBinder;
    void Bind(fRenderContext*) override { ++binds; }
    uint32_t binds = 0;
};

// SurfaceDrawing carries a plain function and an untyped owner, and this turns the owner back into
// its type. The cast is unchecked, so binderOwner must be an fRenderPassBinderTable.
fRenderPassBinderTable* SurfaceDrawBinders(void* table) { return static_cast<fRenderPassBinderTable*>(table); }

// Binders that count what the material's pass asks of them.
class SurfaceCountingParameters final : public fMaterialParameterBinder
{
public:
    // The comparison adds 1 for a real effect and 0 for a null one.
    void Apply(f3dxEffect* effect) override { applied += effect != nullptr; }
    bool Supports(f3dxEffect*) override { return true; }
    uint32_t applied = 0;
};
class SurfaceCountingDraws final : public fMaterialDrawBinder
{
public:
    // Counts only draws whose parameter was resolved: if "t_image" were not found and the entry
    // stayed null, the count would stay at 0. Reading entry 0 unconditionally relies on GetCount
    // returning 1.
    void Apply(f3dxEffect*, f3dxEffectParam* const* parameters) override { applied += parameters[0] != nullptr; }
    uint64_t GetCount() override { return 1; }
    void Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n) override
    {
        // With no room in the array nothing is written; otherwise entry 0 is the one Apply reads.
        if (n)
            parameters[0] = effect->FindParameter("t_image", false);
    }
    bool Supports(f3dxEffect*) override { return true; }
    uint32_t applied = 0;
};
} // namespace

class SurfaceBatchDraws : public MaterialFixture
{
protected:
    // The pass effect and a material of effect "Surface" with a solid image, and a reference to it.
    std::unique_ptr<ResourceReference> AddSurfaceMaterial(const char* tag, uint32_t colour)
    {
        AddPassEffect("SurfaceMain");
        FragmentMaterialWriter::Material m;
        m.effect = "Surface";
        m.tag = tag;
        m.textures = {{"t_image", 7, colour, 0}};
        provider->Add(m.tag, m);
        return Ref(tag);
    }
    // A surface material over the fixture's device whose view-mask table passes every class.
    ExtrusionRef<SurfaceMaterial> NewSurfaceMaterial()
    {
        // With all bits set in each word no view bit is masked out, so culling by bounds alone
        // decides which view sees a mesh.
        m_viewMasks.fill(~0u);
        SurfaceMaterialDesc desc;
        desc.device = device;
        // The descriptor takes a bare pointer, so the table is a fixture member that outlives the
        // materials the tests make and release.
        desc.viewMaskTable = m_viewMasks.data();
        return ExtrusionRef<SurfaceMaterial>(new SurfaceMaterial(desc));
    }
    // One triangle over x .. x + 1, added to the group.
    static void AddTriangle(SurfaceMaterial& material, SurfaceGroup* group, SurfaceMesh* mesh, float x)
    {
        // The vertices are the same for every mesh; x moves only the bounds. With x = 20 the
        // bounds run from 20 to 21 on x, and those are what the tests' view boxes are set against.
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const uint16_t indices[3] = {0, 1, 2};
        mesh->SetVertices(vertices, 3);
        mesh->SetIndices(indices, 3);
        mesh->SetBounds(fVector4(x, 0, 0, 0), fVector4(x + 1, 1, 1, 0));
        material.AddSurface(group, mesh);
    }
    SurfaceDrawing Drawing(fMaterialRenderer* renderer, fRenderPassBinderTable* binders) const
    {
        SurfaceDrawing drawing;
        drawing.renderables = renderer;
        drawing.materials = library;
        drawing.binders = &SurfaceDrawBinders;
        drawing.binderOwner = binders;
        return drawing;
    }
    // The view's main pass draws what joined it; the surface draws it made.
    uint64_t DrawView(fMaterialRenderer& renderer, fRenderView* view)
    {
        fRenderPass* pass = scene->main.get();
        fRenderContext* context = scene->pipeline.GetRenderContext();
        // The result is dropped on purpose: it clears draws counted earlier, so the value returned
        // at the end belongs to this view alone.
        SurfaceBatch::TakeDrawCount();
        // The mark encloses both collecting and executing, so frame memory taken by either is
        // given back only once the pass has run.
        scene->pipeline.FrameAllocator(0)->PushMark();
        context->SetView(view, 64.0f, 48.0f, 0, view->ConstantInputs());
        renderer.masks[0] = renderer.CollectDraws(view, pass, context);
        // The collected mask is handed to the view before the node executes for it.
        view->rendererMask = renderer.masks[0];
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value; a failure therefore still reaches PopMark.
        EXPECT_NE(renderer.masks[0], 0u) << "its material has a bucket in the main pass";
        fRenderPassNode node(&scene->pipeline, pass, view, 0, 2);
        node.Execute(context);
        scene->pipeline.FrameAllocator(0)->PopMark();
        return SurfaceBatch::TakeDrawCount();
    }
    // Takes the meshes out, releases the group and the material and collects them; true when no
    // surface material is left.
    static bool ReleaseSurfaces(ExtrusionRef<SurfaceMaterial>& material, ExtrusionRef<SurfaceGroup>& group,
                                std::initializer_list<ExtrusionRef<SurfaceMesh>*> meshes)
    {
        // Meshes come as pointers to the caller's references so that those references themselves
        // are cleared, before the group and the material go.
        for (ExtrusionRef<SurfaceMesh>* mesh : meshes)
        {
            material->RemoveSurface(group.Get(), mesh->Get());
            mesh->Reset();
        }
        group.Reset();
        SurfaceMaterial::DetachAndRelease(material);
        // One collection may not empty the list, so it is repeated, with a limit of eight so that
        // a leaked reference fails the test rather than hanging it.
        for (int frame = 0; frame < 8 && !SurfaceMaterial::GlobalList().Owners().IsEmpty(); ++frame)
            SurfaceMaterial::GlobalList().CollectDead();
        // The list is global, so a surface material still held anywhere in the process also makes
        // this false.
        return SurfaceMaterial::GlobalList().Owners().IsEmpty();
    }

private:
    // Two leading words and then 512 entries, the same shape as the tables in the Vulkan extrusion
    // tests.
    std::array<uint32_t, 514> m_viewMasks;
};

TEST_F(SurfaceBatchDraws, ABatchDrawsItsRangesInTheViewsItJoined)
{
    std::unique_ptr<ResourceReference> reference = AddSurfaceMaterial("path", 0xFFB09A7Au);
    fRenderPass* pass = scene->main.get();
    auto* binder = new SurfaceDrawPassBinder(pass);
    auto* binders = new fRenderPassBinderTable(scene->pipeline.GetPassTable());
    binders->Set(0, binder);
    fMaterialRenderer renderer(&scene->pipeline, device);
    fRenderViewContext nearContext(scene->pipeline.GetContextRegistry()), farContext(scene->pipeline.GetContextRegistry());
    fRenderView nearView(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &nearContext, pass);
    fRenderView farView(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &farContext, pass);
    {
        ExtrusionRef<SurfaceMaterial> material = NewSurfaceMaterial();
        int key = 0;
        ExtrusionRef<SurfaceGroup> group = material->CreateGroup(&key);
        // Two meshes: one both views see, one only the near view.
        ExtrusionRef<SurfaceMesh> meshes[2];
        for (int i = 0; i < 2; ++i)
        {
            // The stride of 12 bytes is the three floats per vertex that AddTriangle supplies.
            meshes[i] = material->CreateSurfaceMesh(*reference, group.Get(), SurfaceVertexFormat{nullptr, 12});
            AddTriangle(*material, group.Get(), meshes[i].Get(), i == 0 ? 0.0f : 20.0f);
        }
        // On x the near box spans -1 to 30 and takes in both bounds, 0 to 1 and 20 to 21. The far
        // box stops at 5 and misses the second, hence two draws in one view and one in the other.
        const float nearLo[3] = {-1, -1, -1}, nearHi[3] = {30, 2, 2};
        const float farLo[3] = {-1, -1, -1}, farHi[3] = {5, 2, 2};
        BoxCullView nearBox(nearLo, nearHi), farBox(farLo, farHi);
        const ExtrusionViewInfo views[2] = {{&nearBox.volume, nearContext.Bit(), {0, 0, 0}, &nearView},
                                            {&farBox.volume, farContext.Bit(), {0, 0, 0}, &farView}};
        material->ScheduleCullAndFill(views, 2);
        material->EndFrame();
        SurfaceBatch* batch = meshes[0]->Batch();
        // The meshes share a batch but not the same set of views, so their indices cannot be
        // merged into one range.
        ASSERT_EQ(batch->Ranges().Count(), 2u) << "one range seen by both views, one by the near view alone";

        material->AddToViews(views, 2, Drawing(&renderer, binders));
        for (auto [view, expected] : {std::pair{&nearView, 2u}, std::pair{&farView, 1u}})
        {
            SCOPED_TRACE(expected);
            fMaterialRenderer::ViewRecord* record = renderer.FindRecord(view);
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->count, 1u) << "the batch joined the view once";
            EXPECT_EQ(DrawView(renderer, view), expected) << "one indexed draw per range the view sees";
        }
        EXPECT_GT(binder->binds, 0u) << "the frame's binders bound the pass";
        // The material's next frame end takes what its batches drew in both views, and the one
        // after it finds nothing drawn since.
        material->EndFrame();
        // Two near draws and one far draw make 3. This tally is separate from the static count,
        // which DrawView has already taken twice by now.
        EXPECT_EQ(material->LastFrameDraws(), 3u);
        material->EndFrame();
        EXPECT_EQ(material->LastFrameDraws(), 0u);

        // The dead batch's renderable goes at the render clean-up, after the views drew.
        EXPECT_TRUE(ReleaseSurfaces(material, group, {&meshes[0], &meshes[1]}));
        // This has to follow ReleaseSurfaces, which is what lets the batch die. The renderer is a
        // local of the test, so its users must be gone before it is destroyed.
        SurfaceBatch::FreeRetiredRenderables();
        EXPECT_EQ(renderer.userCount, 0u);
    }
    // The test made both with new and holds them through raw pointers, so it gives up its own
    // references by hand once the surfaces are gone.
    binders->Release();
    binder->Release();
}

TEST_F(SurfaceBatchDraws, MeshesMadeWithBindersDrawTheirMaterialWithThem)
{
    std::unique_ptr<ResourceReference> reference = AddSurfaceMaterial("ground", 0xFF4C8A3Au);
    auto* parameters = new SurfaceCountingParameters();
    auto* draws = new SurfaceCountingDraws();
    fRenderPass* pass = scene->main.get();
    auto* passBinder = new SurfaceDrawPassBinder(pass);
    auto* binders = new fRenderPassBinderTable(scene->pipeline.GetPassTable());
    binders->Set(0, passBinder);
    fMaterialRenderer renderer(&scene->pipeline, device);
    fRenderViewContext viewContext(scene->pipeline.GetContextRegistry());
    fRenderView view(&scene->pipeline, scene->pipeline.GetRendererTable()->count, &viewContext, pass);
    {
        ExtrusionRef<SurfaceMaterial> material = NewSurfaceMaterial();
        int key = 0;
        ExtrusionRef<SurfaceGroup> group = material->CreateGroup(&key);
        // One mesh with the binders, one without: two batches of one material.
        ExtrusionRef<SurfaceMesh> bound = material->CreateSurfaceMesh(*reference, parameters, draws, group.Get(),
                                                                      SurfaceVertexFormat{nullptr, 12});
        ExtrusionRef<SurfaceMesh> plain = material->CreateSurfaceMesh(*reference, group.Get(), SurfaceVertexFormat{nullptr, 12});
        EXPECT_EQ(bound->ParameterBinder(), parameters);
        EXPECT_EQ(bound->DrawBinder(), draws);
        EXPECT_EQ(plain->ParameterBinder(), nullptr);
        AddTriangle(*material, group.Get(), bound.Get(), 0.0f);
        AddTriangle(*material, group.Get(), plain.Get(), 0.0f);
        // Reference, group and vertex format are equal, so the binders alone keep these two meshes
        // in separate batches.
        EXPECT_NE(bound->Batch(), plain->Batch());
        const float lo[3] = {-1, -1, -1}, hi[3] = {5, 2, 2};
        BoxCullView box(lo, hi);
        const ExtrusionViewInfo views[1] = {{&box.volume, viewContext.Bit(), {0, 0, 0}, &view}};
        material->ScheduleCullAndFill(views, 1);
        material->EndFrame();
        material->AddToViews(views, 1, Drawing(&renderer, binders));
        // Checked before DrawView: the parameter binder is applied while the batch joins the view,
        // whereas the draw binder is checked after drawing.
        EXPECT_EQ(parameters->applied, 1u) << "the bound batch's material pass applied its parameters once";
        // Both meshes have the same bounds inside the box, so each batch adds one range and one
        // draw.
        EXPECT_EQ(DrawView(renderer, &view), 2u);
        EXPECT_GT(draws->applied, 0u) << "the draw binder set its resolved parameter at the draw";
        EXPECT_TRUE(ReleaseSurfaces(material, group, {&bound, &plain}));
        SurfaceBatch::FreeRetiredRenderables();
    }
    binders->Release();
    passBinder->Release();
    parameters->Release();
    draws->Release();
}
