/*
 * Checks the order of calls within a frame, the numbering of passes, buckets and items, the bits
 * and slots given to contexts, views and renderers, and the values a view passes on to its camera
 * and constants. Logging versions of listeners, renderers, targets and binders append words to one
 * shared string, so calls on different objects can be compared as a single sequence. The
 * call-order tests attach their objects, clear the log to drop what attaching wrote, run a frame
 * and compare the whole string.
 */
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderer.h"
#include "render/views/ThreadSlot.h"
#include "tests/render/core/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class LoggingListener final : public fRenderFrameListener
{
public:
    // Both pointers are borrowed and must outlive the listener.
    LoggingListener(std::string* log, const fRenderPipeline* pipeline) : log(log), pipeline(pipeline) {}
    void OnBeginFrame(float, float) override { *log += "begin "; }
    void OnFrameSetup() override { *log += "setup "; }
    void OnViewsGathered(const fRenderFrameViews& v) override { *log += "gathered" + std::to_string(v.count) + " "; }
    void OnViewsReady(const fRenderFrameViews& v) override { *log += "ready" + std::to_string(v.count) + " "; }
    void OnUpdate() override { *log += "update "; }
    // Writes the count as it stands during the call, which shows whether the pipeline raises it
    // before or after telling its listeners.
    void OnPresent() override { *log += "present" + std::to_string(pipeline->PresentCount()) + " "; }
    std::string* log;
    const fRenderPipeline* pipeline;
};

// Stands in for a renderer of another subsystem: logs the frame calls it gets.
class LoggingRenderer final : public fRenderer
{
public:
    LoggingRenderer(fRenderPipeline* p, std::string* log, uint32_t mask = 0) : fRenderer(p), log(log), mask(mask)
    {
        // Called from this constructor and not from the base one, because virtual calls reach the
        // overrides below only once the base part is complete. The log pointer is already set by
        // then, and the calls for existing passes, buckets and views use it.
        AnnounceExisting();
    }
    // Runs while the object is still a LoggingRenderer, for the same reason. The log string must
    // therefore be declared before the renderer.
    ~LoggingRenderer() override { AnnounceRemoval(); }
    void FrameSetup() override { *log += "R.setup "; }
    void FrameUpdate(uint32_t) override { *log += "R.update "; }
    void FramePresent(uint32_t) override { *log += "R.present "; }
    void EndRender() override { *log += "R.end "; }
    void BeginRender(uint64_t, uint64_t) override { *log += "R.beginrender "; }
    // The returned mask ends up in the view's rendererMask, and its bits go with the buckets
    // drawn: 0x6 has bits 1 and 2 set and leads to R.draw1 and R.draw2.
    uint32_t CollectDraws(fRenderView*, fRenderPass*, fRenderContext*) override { *log += "R.collect "; return mask; }
    void PrepareFrame(fRenderContext*, uint32_t) override { *log += "R.prepare "; }
    void DrawBucket(fRenderView*, fRenderPass*, fRenderPassBucket* b, fRenderContext*) override
    {
        *log += "R.draw" + std::to_string(b->Index()) + " ";
    }
    void FinishView(fRenderView*, fRenderPass*, fRenderContext*) override { *log += "R.finishview "; }
    void EndRenderEarly(uint32_t) override { *log += "R.endearly "; }
    void OnPassAdded(fRenderPass* p) override { *log += "R.pass" + std::to_string(p->Id()) + " "; }
    void OnBucketAdded(fRenderPassBucket* b) override { *log += "R.bucket" + std::to_string(b->Index()) + " "; }
    void OnViewAdded(fRenderView*) override { *log += "R.view+ "; }
    void OnViewRemoved(fRenderView*) override { *log += "R.view- "; }
    std::string* log;
    uint32_t mask;
};

// A target binder that logs instead of binding.
class LoggingTarget final : public fTargetBinder
{
public:
    LoggingTarget(const char* name, std::string* log, uint32_t w = 0, uint32_t h = 0) : name(name), log(log), w(w), h(h) {}
    // The cast is unchecked, so a target being resolved from must itself be a LoggingTarget.
    void Resolve(fRenderContext*, fTargetBinder* source) override
    {
        *log += std::string(name) + ".resolve<" + static_cast<LoggingTarget*>(source)->name + " ";
    }
    const char* name;
    std::string* log;
    uint32_t w, h;

protected:
    void Bind(fRenderContext*) override { *log += std::string(name) + ".bind "; }
    void Unbind(fRenderContext*) override { *log += std::string(name) + ".unbind "; }
    void Realise() override { *log += std::string(name) + ".realise "; }
    // Width 0 stands for a target without a texture: it reports itself as not valid and gives no
    // size.
    uint32_t OwnIsValid() override { return w ? 1 : 0; }
    bool OwnGetSize(uint32_t* width, uint32_t* height) override
    {
        // Returns before writing, so the caller's values stay as they were.
        if (!w)
            return false;
        *width = w, *height = h;
        return true;
    }
};

TEST(RenderPipelineFrame, ListenersSeeTheFrameInOrderAndASkippedFrameOnlyBegins)
{
    // Both settings run through the same steps; only the count seen in OnPresent differs.
    for (uint32_t before : {0u, 1u})
    {
        fRenderSettings s = SceneTestSettings();
        s.presentWalkBeforePresent = before;
        fRenderPipeline pipeline(s);
        std::string log;
        LoggingListener listener(&log, &pipeline);
        pipeline.AddFrameListener(&listener);
        // The third argument skips the frame. The pipeline then counts as ended at once, and no
        // BeginRender or EndRender follows.
        pipeline.BeginFrame(0.5f, 2.0f, true);
        EXPECT_EQ(log, "begin ");
        EXPECT_FALSE(pipeline.InFrame());
        EXPECT_TRUE(pipeline.RenderEnded());
        log.clear();
        pipeline.BeginFrame(0.5f, 2.0f, false);
        // No view is active: nothing is gathered.
        EXPECT_EQ(log, before ? "begin setup update present0 " : "begin setup update present1 ");
        // An unskipped frame stays open until EndRender.
        EXPECT_FALSE(pipeline.RenderEnded());
        pipeline.BeginRender();
        pipeline.EndRender();
        EXPECT_TRUE(pipeline.RenderEnded());
        EXPECT_EQ(pipeline.DeltaTime(), 0.5f);
        // The listener is destroyed before the pipeline, so it is taken off the list first.
        pipeline.RemoveFrameListener(&listener);
    }
}

TEST(RenderPipelineFrame, FrameCounterSkipsZero)
{
    fRenderPipeline pipeline(SceneTestSettings());
    EXPECT_EQ(pipeline.FrameCounter(), 1u);
    // Adding one to the largest 32-bit value wraps to 0, and the expected 1 shows that 0 is passed
    // over.
    pipeline.SetFrameCounter(0xFFFFFFFFu);
    pipeline.BeginRender();
    pipeline.EndRender();
    EXPECT_EQ(pipeline.FrameCounter(), 1u);
}

TEST(RenderPipelineFrame, BuiltInPassesTakeTheIdsAfterTheMainPass)
{
    ScenePipeline sp;
    fRenderPassTable* t = sp.pipeline.GetPassTable();
    // The main pass holds slot 0 and the five built-in passes hold slots 1 to 5.
    EXPECT_EQ(t->Count(), 6u);
    EXPECT_EQ(t->Slot(1)->Kind(), uint32_t(fRenderPass::kShadow));
    EXPECT_EQ(t->Slot(1)->NameCount(), 7u);
    EXPECT_STREQ(t->Slot(2)->Name(0).CStr(), "ReflectiveShadowWrite");
    EXPECT_EQ(t->Slot(3)->Kind(), uint32_t(fRenderPass::kDepth));
    EXPECT_STREQ(t->Slot(3)->Name(8).CStr(), "DepthWriteVertexOnly");
    EXPECT_EQ(t->Slot(4)->Kind(), uint32_t(fRenderPass::kDepthNormal));
    EXPECT_EQ(t->Slot(5)->Kind(), uint32_t(fRenderPass::kHighlight));
    // Starts at 1 because the main pass has eight buckets, not one. A pass's bit follows from its
    // id, so id 5 has bit 32.
    for (uint32_t id = 1; id < 6; ++id)
    {
        EXPECT_EQ(t->Slot(id)->BucketCount(), 1u);
        EXPECT_EQ(t->Slot(id)->Bucket(0)->Tag(), 1u);
        EXPECT_EQ(t->Slot(id)->defaultBucket, 0);
        EXPECT_EQ(t->Slot(id)->Bit(), 1u << id);
    }
    // A full table creates no seventh pass.
    EXPECT_EQ(sp.main->BucketCount(), 8u);
}

TEST(RenderPassNumbering, BucketNumbersStayDenseAroundEmptySlots)
{
    ScenePipeline sp;
    sp.buckets[2].reset();
    sp.buckets[6].reset();
    fRenderNumberedLink binders[3], items[4];
    // These go on the pass itself; the items below go on single buckets. The two groups are
    // numbered separately.
    for (auto& b : binders)
        sp.main->AddItem(&b);
    for (int i = 0; i < 3; ++i)
        sp.buckets[1]->AddItem(&items[i]);
    sp.buckets[7]->AddItem(&items[3]);
    // The numbers are read only after a render has begun and ended, since adding an item does not
    // number it.
    sp.pipeline.BeginRender();
    sp.pipeline.EndRender();
    // Buckets 3 to 5 move down by one past empty slot 2, and bucket 7 moves down by two. The ~0u
    // entries only fill the places of the empty slots and are never compared.
    const uint32_t expected[8] = {0, 1, ~0u, 2, 3, 4, ~0u, 5};
    for (uint32_t i = 0; i < 8; ++i)
    {
        if (sp.buckets[i])
        {
            EXPECT_EQ(sp.buckets[i]->Number(), expected[i]) << i;
        }
    }
    EXPECT_EQ(sp.main->NumberedBuckets(), 6u);
    EXPECT_EQ(sp.main->NumberedItems(), 3u);
    // Items on the pass are numbered in the order they were added, so the third gets 2.
    EXPECT_EQ(binders[2].number, 2u);
    // A bucket's newest material pass leads it.
    EXPECT_EQ(items[2].number, 0u);
    EXPECT_EQ(items[0].number, 2u);
    // Numbering starts again at 0 in each bucket.
    EXPECT_EQ(items[3].number, 0u);
    EXPECT_EQ(sp.main->MaxItemsPerBucket(), 3u);
    sp.buckets[1]->RemoveItem(&items[0]);
    // Removing an item resets the maximum to 0, and it stays there until the next render counts
    // again: 3, then 0, then 2.
    EXPECT_EQ(sp.main->MaxItemsPerBucket(), 0u);
    sp.pipeline.BeginRender();
    sp.pipeline.EndRender();
    EXPECT_EQ(items[2].number, 0u);
    EXPECT_EQ(items[1].number, 1u);
    EXPECT_EQ(sp.main->MaxItemsPerBucket(), 2u);
    // The items and binders are destroyed before the pass and buckets that link to them, so each
    // is taken out here.
    sp.buckets[7]->RemoveItem(&items[3]);
    sp.buckets[1]->RemoveItem(&items[1]);
    sp.buckets[1]->RemoveItem(&items[2]);
    for (auto& b : binders)
        sp.main->RemoveItem(&b);
}

TEST(RenderViewRegistry, The33rdContextAndViewGetNoBitButStillWork)
{
    ScenePipeline sp;
    std::vector<std::unique_ptr<fRenderViewContext>> contexts;
    // Declared after the contexts, so the views are destroyed first and no view outlives the
    // context it was given.
    std::vector<std::unique_ptr<fRenderView>> views;
    // One more than the 32 bits of a word: index 31 takes the last bit, and index 32 gets bit 0
    // with index -1.
    for (int i = 0; i < 33; ++i)
    {
        contexts.push_back(std::make_unique<fRenderViewContext>(sp.pipeline.GetContextRegistry()));
        views.push_back(std::make_unique<fRenderView>(&sp.pipeline, 11, contexts.back().get(), sp.main.get()));
    }
    EXPECT_EQ(contexts[31]->Bit(), 1u << 31);
    EXPECT_EQ(contexts[31]->BitIndex(), 31);
    EXPECT_EQ(contexts[32]->Bit(), 0u);
    EXPECT_EQ(contexts[32]->BitIndex(), -1);
    EXPECT_EQ(views[32]->Bit(), 0u);
    // The context still records the main pass, whose id 0 gives bit value 1, although it has no
    // bit of its own.
    EXPECT_EQ(contexts[32]->passBits, 1u);
    // Freed bits are taken again, lowest first.
    views[4].reset();
    contexts[4].reset();
    auto again = std::make_unique<fRenderViewContext>(sp.pipeline.GetContextRegistry());
    EXPECT_EQ(again->BitIndex(), 4);
    auto view = std::make_unique<fRenderView>(&sp.pipeline, 11, again.get(), sp.main.get());
    EXPECT_EQ(view->Bit(), 1u << 4);
    // Removing a pass clears its bit from every context.
    again->passBits |= 1u << 3;
    contexts[0]->passBits |= 1u << 3;
    // Passes 1 to 5 go and the main pass stays. Bit 3, set by hand above, is dropped, so 9 becomes
    // 1.
    sp.pipeline.GetPassTable()->DestroyBuiltIns();
    EXPECT_EQ(again->passBits, 1u);
    EXPECT_EQ(contexts[0]->passBits, 1u);
    EXPECT_EQ(sp.pipeline.GetPassTable()->Count(), 1u);
}

TEST(RenderViewTargets, BindClearUnbindAndResolveRunInOrder)
{
    ScenePipeline sp;
    std::string log;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    fRenderView view(&sp.pipeline, 11, &context, sp.main.get());
    // Only the depth target has a size. The others keep width 0.
    LoggingTarget colour("colour", &log), depth("depth", &log, 64, 32), extraA("extraA", &log), extraB("extraB", &log),
        resolveC("resolveC", &log), resolveD("resolveD", &log);
    view.colourTarget = &colour;
    view.depthTarget = &depth;
    view.resolveColour = &resolveC;
    view.resolveDepth = &resolveD;
    view.AddTarget(&extraA);
    view.AddTarget(&extraB);
    // After adding A, B and A, removing A and adding it once more, the frame below is expected to
    // use B and then A, once each.
    view.AddTarget(&extraA);
    view.RemoveTarget(&extraA);
    view.AddTarget(&extraA);
    view.AddClear(fRenderClearRecord{});
    uint32_t w = 0, h = 0;
    view.TargetSize(&w, &h);
    EXPECT_EQ(w, 64u);  // the colour target has no texture: the depth target's size
    EXPECT_EQ(h, 32u);
    sp.pipeline.AddRootNode(&view);
    LoggingRenderer renderer(&sp.pipeline, &log, 0x6);
    fRenderPassNode passNode(&sp.pipeline, sp.main.get(), &view, 1, 7);
    passNode.colourTarget = &colour;
    passNode.depthTarget = &depth;
    view.AddChild(&passNode);
    // Drops the pass, bucket and view calls that the renderer logged when it was created.
    log.clear();
    sp.Frame();
    // The view's targets are realised before the pass node's, and the view's binds enclose those
    // of the node. Extra targets are unbound in reverse order, while colour still comes before
    // depth. The resolves come after the last unbind, each reading from the target of its own
    // kind.
    EXPECT_EQ(log,
              "R.setup R.update R.present R.beginrender "
              "colour.realise depth.realise resolveC.realise resolveD.realise extraB.realise extraA.realise "
              "colour.realise depth.realise "
              "R.collect R.prepare colour.bind depth.bind extraB.bind extraA.bind "
              "colour.bind depth.bind R.draw1 R.draw2 colour.unbind depth.unbind "
              "extraA.unbind extraB.unbind colour.unbind depth.unbind resolveC.resolve<colour resolveD.resolve<depth "
              "R.finishview R.endearly R.end ");
    EXPECT_EQ(view.rendererMask, 0x6u);
    // The pass node is destroyed before the view, so the view must let go of it first.
    view.RemoveChild(&passNode);
}

namespace
{
// A named shader input that logs instead of writing the effect.
class LoggingShaderBinder final : public fShaderParameterBinder
{
public:
    LoggingShaderBinder(const char* name, std::string* log) : name(name), log(log) {}
    void Apply(fRenderContext*) override { *log += std::string(name) + ".apply "; }
    void Clear(fRenderContext*) override { *log += std::string(name) + ".clear "; }
    void Prepare() override { *log += std::string(name) + ".prepare "; }
    const char* name;
    std::string* log;
};

// A pass's light binding that logs its binds and the view it binds for.
class LoggingPassBinder final : public fRenderPassBinder
{
public:
    LoggingPassBinder(fRenderPass* pass, const char* name, std::string* log) : fRenderPassBinder(pass), name(name), log(log) {}
    // Asks the context for its view at the moment of binding, so "@view" in the log shows that the
    // view had been set by then. A null context is logged as a plain bind.
    void Bind(fRenderContext* context) override
    {
        *log += std::string(name) + (context && context->View() ? ".bind@view " : ".bind ");
    }
    const char* name;
    std::string* log;
};
} // namespace

// The shader binders of a view and of its pass node are realised with their targets, applied once
// the targets are bound and cleared (in reverse) before they are unbound; the pass node binds its
// pass's binder of the pipeline's light binding table before its draws, and a pass without one in
// the table (or a pipeline without a table) binds none.
TEST(RenderViewTargets, ShaderBindersAndThePassLightBindingFrameEveryDraw)
{
    ScenePipeline sp;
    std::string log;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    fRenderView view(&sp.pipeline, 11, &context, sp.main.get());
    LoggingTarget colour("colour", &log), depth("depth", &log, 64, 32);
    LoggingShaderBinder viewA("viewA", &log), viewB("viewB", &log), passA("passA", &log);
    view.colourTarget = &colour;
    view.depthTarget = &depth;
    view.shaderBinders.PushBack(&viewA);
    view.shaderBinders.PushBack(&viewB);
    sp.pipeline.AddRootNode(&view);
    // Mask 0x2 has only bit 1 set, so a single draw, for bucket 1, is expected.
    LoggingRenderer renderer(&sp.pipeline, &log, 0x2);
    fRenderPassNode passNode(&sp.pipeline, sp.main.get(), &view, 1, 1);
    passNode.colourTarget = &colour;
    passNode.depthTarget = &depth;
    passNode.shaderBinders.PushBack(&passA);
    view.AddChild(&passNode);

    fRenderPassBinderTable lights(sp.pipeline.GetPassTable());
    auto* mainLight = new LoggingPassBinder(sp.main.get(), "mainLight", &log);
    fRenderPass* shadow = sp.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kShadowPass);
    // Stops the test here, since the pass is dereferenced below.
    ASSERT_NE(shadow, nullptr);
    auto* shadowLight = new LoggingPassBinder(shadow, "shadowLight", &log);
    // Both passes get a binder, but the pass node draws the main pass, so shadowLight must not
    // appear in the log.
    lights.Set(sp.main->Id(), mainLight);
    lights.Set(shadow->Id(), shadowLight);
    // Gives up the test's own references. The table has to keep the binders alive, as mainLight is
    // still called during the frame.
    mainLight->Release();
    shadowLight->Release();
    // The table is a local that is destroyed before the pipeline; the later call with null unhooks
    // it in time.
    sp.pipeline.SetLightBindings(&lights);
    log.clear();
    sp.Frame();
    EXPECT_EQ(log,
              "R.setup R.update R.present R.beginrender "
              "colour.realise depth.realise viewA.prepare viewB.prepare colour.realise depth.realise passA.prepare "
              "R.collect R.prepare colour.bind depth.bind viewA.apply viewB.apply "
              "colour.bind depth.bind passA.apply mainLight.bind@view R.draw1 passA.clear colour.unbind depth.unbind "
              "viewB.clear viewA.clear colour.unbind depth.unbind "
              "R.finishview R.endearly R.end ");

    // Without the table the pass node binds no light binding; the binders still frame the draw.
    sp.pipeline.SetLightBindings(nullptr);
    log.clear();
    sp.Frame();
    // Both binder names end in "Light", so this search would find a bind of either one.
    EXPECT_EQ(log.find("Light."), std::string::npos) << log;
    EXPECT_NE(log.find("passA.apply R.draw1 passA.clear"), std::string::npos) << log;
    view.RemoveChild(&passNode);
}

TEST(RenderRenderers, LateRenderersHearOfExistingPassesAndViewsAndSlotsAreReused)
{
    ScenePipeline sp;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    fRenderView view(&sp.pipeline, 11, &context, sp.main.get());
    std::string log;
    auto first = std::make_unique<LoggingRenderer>(&sp.pipeline, &log);
    // The first 33 characters cover pass 0, its first two buckets and the start of the third: a
    // pass is announced first and its buckets straight after.
    EXPECT_EQ(log.substr(0, 33), "R.pass0 R.bucket0 R.bucket1 R.buc");
    // The views follow after the last pass, which has one bucket.
    EXPECT_NE(log.find("R.pass5 R.bucket0 R.view+ "), std::string::npos);
    LoggingRenderer second(&sp.pipeline, &log);
    EXPECT_EQ(first->Slot(), 0);
    EXPECT_EQ(second.Slot(), 1);
    // Frees slot 0. The third renderer takes it, while the second keeps slot 1.
    first.reset();
    LoggingRenderer third(&sp.pipeline, &log);
    EXPECT_EQ(third.Slot(), 0);
}

TEST(RenderRenderers, ARendererWithoutASlotKeepsItsRecordsOutOfTheViews)
{
    ScenePipeline sp;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    // Created before the renderers, so each of them must pick it up when it is constructed.
    auto view = std::make_unique<fRenderView>(&sp.pipeline, 11, &context, sp.main.get());
    std::vector<std::unique_ptr<fMaterialRenderer>> renderers;
    for (int i = 0; i < 11; ++i)
        renderers.push_back(std::make_unique<fMaterialRenderer>(&sp.pipeline, nullptr));
    // A view keeps its records by renderer slot, and each entry must be the same object that the
    // renderer finds in its own list.
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(view->RendererRecords()[i], renderers[i]->FindRecord(view.get()));
    // The twelfth finds the table full: its record lives in its own list only.
    auto twelfth = std::make_unique<fMaterialRenderer>(&sp.pipeline, nullptr);
    EXPECT_EQ(twelfth->Slot(), -1);
    ASSERT_NE(twelfth->FindRecord(view.get()), nullptr);
    EXPECT_EQ(twelfth->FindRecord(view.get())->view, view.get());
    // Slot -1 must not be used as an index, so the eleven existing entries have to be unchanged.
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(view->RendererRecords()[i], renderers[i]->FindRecord(view.get()));
    // Outside the table it hears of no later view.
    auto second = std::make_unique<fRenderView>(&sp.pipeline, 11, &context, sp.main.get());
    EXPECT_EQ(twelfth->RecordCount(), 1u);
    second.reset();
    // Destroying the renderer without a slot must leave the entries of the others alone too.
    twelfth.reset();
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(view->RendererRecords()[i], renderers[i]->FindRecord(view.get()));
    // Removing a view makes the renderers drop their records for it.
    view.reset();
    EXPECT_EQ(renderers[0]->RecordCount(), 0u);
}

TEST(RenderRenderers, MaterialRendererEntriesAreClearedOncePerFrame)
{
    ScenePipeline sp;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    fRenderView view(&sp.pipeline, 11, &context, sp.main.get());
    fMaterialRenderer renderer(&sp.pipeline, nullptr);
    const uint32_t g0 = renderer.generation;
    sp.Frame();
    EXPECT_EQ(renderer.generation, g0 + 2);  // the first set-up clears, and so does EndRender
    int item = 0;
    renderer.FindRecord(&view)->Append(&item, 1);
    // EndRender ran: the next set-up leaves entries made since alone.
    sp.pipeline.BeginFrame(0.0f, 1.0f, false);
    EXPECT_EQ(renderer.FindRecord(&view)->count, 1u);
    EXPECT_TRUE(renderer.frameStarted == false);  // the frame update cleared it
    // EndRender alone empties the record, and the generation goes up by one, from g0 + 2 to g0 +
    // 3.
    sp.pipeline.BeginRender();
    sp.pipeline.EndRender();
    EXPECT_EQ(renderer.FindRecord(&view)->count, 0u);
    EXPECT_EQ(renderer.generation, g0 + 3);
}
}  // namespace

namespace
{
TEST(RenderViewCamera, ContextsTakeTheCameraAndItsVolumeAndViewsKeepLastFramesMatrix)
{
    ScenePipeline sp;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    frCamera camera;
    camera.Transform.row[3] = fVector4(5.0f, 2.0f, -3.0f, 1.0f);
    // The transform was written directly, so the flags are set by hand to have the derived values,
    // such as the frustum, worked out again.
    camera.DirtyFlags = frCamera::DirtyAll;
    context.SetCamera(camera);
    EXPECT_EQ(context.cullVolume.planeCount, 6u);
    EXPECT_EQ(context.cullVolume.pointCount, 8u);
    EXPECT_EQ(context.cullVolume.planes[5].f[0], context.cameras[0].Frustum.planes[5].f[0]);
    // The position comes from row 3 of the transform.
    EXPECT_EQ(context.position.f[0], 5.0f);
    fRenderView view(&sp.pipeline, 11, &context, sp.main.get());
    std::string log;
    // These targets have a size, so the view has valid targets to draw to.
    LoggingTarget colour("colour", &log, 8, 8), depth("depth", &log, 8, 8);
    view.colourTarget = &colour;
    view.depthTarget = &depth;
    view.nearBias = 0.25f;
    sp.pipeline.AddRootNode(&view);
    sp.Frame();
    EXPECT_EQ(view.camera.Transform.row[3].f[0], 5.0f);
    // After one frame the stored previous position already equals the current one, which is what
    // makes the camera count as still below.
    EXPECT_EQ(view.previousPosition[2], -3.0f);
    EXPECT_EQ(context.cameras[0].ZBias, 0.0f);  // set while the view drew, cleared after
    // A still camera: the motion correction is the identity.
    const fViewConstantValues v = fViewConstantValues::Compute(view.ConstantInputs());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(v.motionCorrectionT.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}
}  // namespace

// The draw constants keep bit 2 of the view's flag word for the view they were last set to.
TEST(RenderDrawConstantsView, SetViewTakesBitTwoOfTheViewsFlags)
{
    ScenePipeline sp;
    fRenderViewContext context(sp.pipeline.GetContextRegistry());
    fRenderView view(&sp.pipeline, 1, &context, sp.main.get());
    fViewConstantInputs camera = {};
    camera.view = camera.previousView = camera.viewProjection = fRenderMatrix::Identity();
    fRenderContext* constants = sp.pipeline.GetRenderContext();
    // 0x4 has only bit 2 set and 0xFB has every bit of the low byte but that one, so reading a
    // neighbouring bit would fail: 0xFB >> 2 is 0x3E, whose lowest bit is 0.
    for (const uint32_t flags : {0x0u, 0x4u, 0xFBu, 0xFFu})
    {
        view.viewFlags = flags;
        constants->SetView(&view, 64.0f, 64.0f, 0, camera);
        EXPECT_EQ(constants->ViewFlag(), (flags >> 2) & 1) << flags;
    }
    // The last round left the flag at 1, so the 0 expected here shows that a null view resets it.
    constants->SetView(nullptr, 64.0f, 64.0f, 0, camera);
    EXPECT_EQ(constants->ViewFlag(), 0u);
}
