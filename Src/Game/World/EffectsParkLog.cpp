// The post-processing park line.
#include "Src/Game/World/EffectsParkLog.h"

#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/post/AmbientOcclusion/fRenderHBAONode.h"
#include "render/post/ScreenSpaceReflection/fRenderScreenSpaceReflectionNode.h"
#include "render/post/Bloom/fRenderBloomNode.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/post/Highlight/fRenderHighlightNode.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolumeNode.h"
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"
#include "render/post/Shadows/fRenderShadowCollectionNode.h"
#include "render/post/SkyOcclusion/fRenderSkyOcclusionNode.h"
#include "render/post/SunFlare/fRenderSunFlareNode.h"
#include "render/post/ToneMap/fRenderToneMapNode.h"
#include "render/post/VolumeAtmospherics/fRenderVolumeAtmosphericsNode.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/models/SceneGraphModelSubSystem.h"
#include "render/views/system/MainView.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/EnvironmentCaptureComponentManager.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/WaterSurfaceComponentManager.h"
#include "render/views/system/WaterSurfaceDrawNode.h"
#include "render/views/system/fRenderGrid.h"
#include "render/views/system/fRenderImageCaptureNode.h"
#include "render/views/system/fRenderSkinningProcessorNode.h"
#include "render/views/system/fRenderWaterNode.h"

namespace Game
{
namespace
{
// Writes a one-line text report of the render effects: a section for each tone-mapped main view,
// separated by semicolons, then the parts that belong to the whole renderer. WriteParkLine walks
// from the world to its scene graph's view system, finds each node by dynamic_cast and appends its
// counters, with AppendEffect and AppendShadows supplying the repeated pieces. The nodes' atomic
// counters are read mostly with relaxed loads, so the numbers in one line may come from different
// frames. A missing node gives "none" or leaves its piece out, so the reader can tell absent from
// idle. Writing the line also asks each depth pyramid for its next sample.
void AppendEffect(fStringA& line, const char* name, const PostEffectNode* effect, bool first)
{
    line.Append(String::Format("%s %s", first ? "" : ",", name));
    // An empty slot has no counters to read, so the piece ends here as, for example, ", lens flare
    // none".
    if (!effect)
    {
        line.AppendCString(" none");
        return;
    }
    // A switched-off effect shows "off" in place of its level, but its frame and swap totals still
    // follow, so earlier work stays visible.
    if (!effect->SwitchedOn())
        line.AppendCString(" off");
    else
        line.Append(String::Format(" level %u", effect->Level()));
    // The casts match the %llu conversions whatever type the platform uses for 64-bit counters.
    // Relaxed order is enough because no other data is read on the strength of these values.
    line.Append(String::Format(" frames %llu swaps %llu", (unsigned long long)effect->framesRun.load(std::memory_order_relaxed),
                               (unsigned long long)effect->swaps.load(std::memory_order_relaxed)));
}
// The view's first directional shadow: its cascades' ends and caster volumes at the last fit,
// the caster instances each cascade's view holds in the atlas in its last frame (drawn then, or
// the static ones kept from the frame that filled them), and the fits
// whose cascades kept the static casters' depth apart.
void AppendShadows(fStringA& line, const MainView& view, const frAtlasModelRenderer* atlas)
{
    const fRenderDirectionalShadowNode* node = nullptr;
    // The assignment inside the condition ends the search at the first node of the wanted type. If
    // none matches, the last failed cast leaves node null, which the check below relies on.
    for (const MainView::DirectionalShadow* shadow : view.Shadows())
        if ((node = dynamic_cast<const fRenderDirectionalShadowNode*>(shadow->node.get())))
            break;
    // The return also skips the collected-shadow part at the end, so a view without such a node
    // shows no collection counters.
    if (!node)
    {
        line.AppendCString(", shadows none");
        return;
    }
    // The count is read once and bounds each loop below, so the ends, planes and casters lists
    // have the same length even if a new fit is published meanwhile. With 3 cascades, each label
    // is followed by three numbers in cascade order.
    const uint32_t count = node->lastCascades.load(std::memory_order_relaxed);
    line.Append(String::Format(", shadows cascades %u ends", count));
    for (uint32_t i = 0; i < count; ++i)
        line.Append(String::Format(" %g", double(node->lastEnds[i].load(std::memory_order_relaxed))));
    line.AppendCString(" volume planes");
    for (uint32_t i = 0; i < count; ++i)
        line.Append(String::Format(" %u", node->lastPlanes[i].load(std::memory_order_relaxed)));
    line.Append(String::Format(" fits %llu", (unsigned long long)node->fits.load(std::memory_order_relaxed)));
    line.AppendCString(" casters");
    for (uint32_t i = 0; i < count; ++i)
    {
        fRenderView* cascade = node->CascadeView(i);
        // No atlas, no cascade view or no atlas node for that view all give 0 rather than a gap,
        // so the n-th number still belongs to the n-th cascade.
        const frAtlasModelRendererViewNode* drawn = atlas && cascade ? atlas->ViewNode(cascade) : nullptr;
        line.Append(String::Format(" %llu", (unsigned long long)(drawn ? drawn->HeldInstances() : 0)));
    }
    // To be read against the fits total above: 40 kept out of 50 fits means that ten fits did not
    // keep the static casters' depth apart.
    line.Append(String::Format(" kept %llu", (unsigned long long)node->keptFits.load(std::memory_order_relaxed)));
    // Of the cascades' fills of those fits: tiles whose kept static depth served, and tiles filled again.
    line.Append(String::Format(" tiles reused %llu refilled %llu", (unsigned long long)node->CasterCacheState().Hits(),
                               (unsigned long long)node->CasterCacheState().Refills()));
    // The collected shadows: the filter, the frames collected, those with a light pass and the
    // base-value composites.
    if (const auto* collection = dynamic_cast<const fRenderShadowCollectionNode*>(view.ShadowCollectionNode()))
        line.Append(String::Format(" collected filter %u frames %llu lit %llu composites %llu", collection->FilterQuality(),
                                   (unsigned long long)collection->framesRun.load(std::memory_order_relaxed),
                                   (unsigned long long)collection->lightPassFrames.load(std::memory_order_relaxed),
                                   (unsigned long long)collection->composites.load(std::memory_order_relaxed)));
}
} // namespace

// Appends to the line and never clears it, so the caller may have text in it already. Nothing at
// all is added when the world has no scene graph, backend or view system.
void EffectsParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    WorldSceneGraph* sceneGraph = world.GetSceneGraph();
    const SceneGraphBackend* backend = sceneGraph ? sceneGraph->Backend() : nullptr;
    const auto* views =
        backend ? dynamic_cast<const SceneGraphViewSystem*>(backend->GetSubSystem(SceneGraphBackend::kViews)) : nullptr;
    // A non-null views implies a non-null backend, since the cast above is only tried with one.
    // The rest of the method uses backend unchecked because of this return.
    if (!views)
        return;
    line.AppendCString("effects:");
    // The highlight masks' draws are the world's model slot's (every view's together).
    const auto* models =
        dynamic_cast<const SceneGraphModelSubSystem*>(backend->GetSubSystem(SceneGraphBackend::kModels));
    // Taken once before the loop, so every view's section shows the same frame's counts; without a
    // model system they are zero.
    const ModelFrameCounts modelFrame = models ? models->LastFrame() : ModelFrameCounts{};
    // Counts the views written, not the views visited; it picks the separator inside the loop and
    // the "none" after it.
    uint32_t listed = 0;
    for (uint64_t i = 0; i < views->Views().Count(); ++i)
    {
        const auto* view = dynamic_cast<const MainView*>(views->Views()[i]);
        // The cast gives null for views of another type, and main views without tone mapping are
        // passed over too, so neither affects the separators.
        if (!view || !view->Description().useToneMapping)
            continue;
        const PostProcessChain& chain = view->PostChain();
        const SymbolHandle& name = view->Description().viewName;
        // The post-increment gives an empty separator for the first listed view and a semicolon
        // for each later one: "effects: A ...; B ...". A null name handle must not reach %s, hence
        // the placeholder.
        line.Append(String::Format("%s %s", listed++ ? ";" : "", name.IsNull() ? "(unnamed)" : name.GetText()));
        const auto* bloom = dynamic_cast<const fRenderBloomNode*>(chain.GetEffect(PostProcessChain::kBloom));
        // The only effect written with first set, because it follows the view's name; the others
        // start with a comma. AppendEffect gets the base pointer and copes with null, while the
        // typed pointer is needed just for the extra numbers.
        AppendEffect(line, "bloom", chain.GetEffect(PostProcessChain::kBloom), true);
        if (bloom)
            line.Append(String::Format(" levels %u", bloom->Levels()));
        AppendEffect(line, "lens flare", chain.GetEffect(PostProcessChain::kLensFlare), false);
        const auto* tone = dynamic_cast<const fRenderToneMapNode*>(chain.GetEffect(PostProcessChain::kToneMap));
        AppendEffect(line, "tone map", chain.GetEffect(PostProcessChain::kToneMap), false);
        // TopMip is the index of the last mip, counted from 0, so one is added to show how many
        // there are: index 8 prints as 9 mips.
        if (tone)
            line.Append(String::Format(" luminance %ux%u mips %u", tone->LuminanceWidth(), tone->LuminanceHeight(),
                                       tone->TopMip() + 1));
        const auto* highlight = dynamic_cast<const fRenderHighlightNode*>(chain.GetEffect(PostProcessChain::kHighlight));
        AppendEffect(line, "highlight", chain.GetEffect(PostProcessChain::kHighlight), false);
        if (highlight)
            line.Append(String::Format(" dispatches %llu idle %llu (since shown %llu)",
                                       (unsigned long long)highlight->dispatches.load(std::memory_order_relaxed),
                                       (unsigned long long)highlight->framesIdle.load(std::memory_order_relaxed),
                                       (unsigned long long)highlight->framesIdleSinceShown.load(std::memory_order_relaxed)));
        // Written only for a view that has its own highlight view. The numbers cover all views
        // together, so they must not be added up across sections.
        if (highlight && view->HighlightView())
            line.Append(String::Format(" mask frames %llu instances %llu", (unsigned long long)modelFrame.maskFrames,
                                       (unsigned long long)modelFrame.maskInstances));
        // Taken from the view's nodes, not from the post-process chain, and left out without a
        // "none" when the view has no such node.
        const auto* pyramid = dynamic_cast<const fRenderDepthPyramidNode*>(view->Node(MainViewNodeKind::kDepthBlit));
        if (pyramid)
            line.Append(String::Format(", pyramid mips %u dispatches %llu (last frame %u) frames %llu", pyramid->mips.load(),
                                       (unsigned long long)pyramid->dispatches.load(), pyramid->lastDispatches.load(),
                                       (unsigned long long)pyramid->framesRun.load()));
        if (pyramid)
        {
            // The sample the last line asked for; this line asks for the next one, which the render
            // thread takes in its next frame.
            const fRenderDepthPyramidNode::DepthSample sample = pyramid->LastDepthSample();
            // A zero count means no sample has come back yet, so the depth text is missing from
            // the line until a request has been answered.
            if (sample.count)
                line.Append(String::Format(" scene depth covered %u of %u at frame %llu (samples %llu)", sample.covered,
                                           sample.texels, (unsigned long long)sample.frame, (unsigned long long)sample.count));
            // Asked for on every line, whether or not a sample was shown; without it the next line
            // would repeat the old sample. The last sample is copied out first, so the request
            // cannot disturb what was just printed.
            pyramid->RequestDepthSample();
        }
        // The atlas belongs to the model system, so its address may be taken only when that
        // exists. With null the cascades still print, each with 0 casters.
        AppendShadows(line, *view, models ? &models->Atlas() : nullptr);
        // The ambient occlusion: the size it works at and the frames it made.
        if (const auto* ao = dynamic_cast<const fRenderHBAONode*>(view->Node(MainViewNodeKind::kAmbientOcclusion)))
            line.Append(String::Format(", ao %ux%u frames %llu", ao->shownSize[0].load(std::memory_order_relaxed),
                                       ao->shownSize[1].load(std::memory_order_relaxed),
                                       (unsigned long long)ao->framesRun.load(std::memory_order_relaxed)));
        // The reflections: off unless the view declares its reflection target and the quality
        // level switches them on; then the size marched and the frames run.
        const auto* reflection = dynamic_cast<const fRenderScreenSpaceReflectionNode*>(view->Node(MainViewNodeKind::kScreenSpaceReflection));
        // Three outcomes are kept apart: a node with reflections on prints size and frames, a node
        // with them off prints "off", and no node prints "none".
        if (reflection && view->ReflectionsOn())
            line.Append(String::Format(", reflections on %ux%u frames %llu", reflection->shownSize[0].load(std::memory_order_relaxed),
                                       reflection->shownSize[1].load(std::memory_order_relaxed),
                                       (unsigned long long)reflection->framesRun.load(std::memory_order_relaxed)));
        else
            line.AppendCString(reflection ? ", reflections off" : ", reflections none");
        // The first tile pair is the broad grid and the second the narrow one. The last word tells
        // whether the light lists have been read.
        if (const auto* culling = dynamic_cast<const fRenderLightCullingNode*>(view->Node(MainViewNodeKind::kForwardPlusLights)))
            line.Append(String::Format(", forward-plus lights %u lit %u tiles %ux%u and %ux%u passes %llu skipped %llu lists %s",
                                       culling->lastLights.load(), culling->lastLitLights.load(), culling->BroadX(),
                                       culling->BroadY(), culling->NarrowX(), culling->NarrowY(),
                                       (unsigned long long)culling->passesRun.load(),
                                       (unsigned long long)culling->passesSkipped.load(),
                                       culling->listsRead.load() ? "read" : "unread"));
        else
            line.AppendCString(", forward-plus none");
        // The three primitive counters are indexed in the order printed: 0 planes, 1 lines, 2
        // points.
        if (const fRenderGrid* overlay = view->Overlay())
            line.Append(String::Format(", overlay objects %u planes %u lines %u points %u",
                                       overlay->publishedObjects.load(std::memory_order_relaxed),
                                       overlay->publishedPrimitives[0].load(std::memory_order_relaxed),
                                       overlay->publishedPrimitives[1].load(std::memory_order_relaxed),
                                       overlay->publishedPrimitives[2].load(std::memory_order_relaxed)));
        else
            line.AppendCString(", overlay none");
        // Optional beside the composite node below: without it the side prints as 0 and the state
        // as "resolved". On its own, without the composite node, it prints nothing.
        const auto* skyImage = dynamic_cast<const fRenderAtmosphericsEnvironmentNode*>(view->Node(MainViewNodeKind::kAtmosphericsLookup));
        if (const auto* sky = dynamic_cast<const fRenderAtmosphericsCompositeNode*>(view->Node(MainViewNodeKind::kAtmosphericsView)))
            line.Append(String::Format(", sky side %u %s frames %llu table layers %llu %llu", skyImage ? skyImage->side.load(std::memory_order_relaxed) : 0u,
                                       skyImage && skyImage->Blurred() ? "blurred" : "resolved",
                                       (unsigned long long)sky->framesRun.load(std::memory_order_relaxed),
                                       (unsigned long long)sky->LayersBuilt(0),
                                       (unsigned long long)sky->LayersBuilt(1)));
        // Unlike the clouds below, a missing sun flare leaves no trace in the line, since
        // AppendEffect is reached only with a node.
        if (const auto* sun = dynamic_cast<const fRenderSunFlareNode*>(chain.GetEffect(PostProcessChain::kSunFlare)))
        {
            AppendEffect(line, "sun flare", sun, false);
            line.Append(String::Format(" visible %llu", (unsigned long long)sun->visibleFrames.load(std::memory_order_relaxed)));
        }
        // The cloud layer (its automaton's steps and active ellipsoids) and the froxel volume the
        // lit materials look through (its slices, 0 until it has filled a frame).
        const auto* clouds = dynamic_cast<const fRenderCloudsNode*>(chain.GetEffect(PostProcessChain::kClouds));
        // Called even when the slot is empty, so that the line says "clouds none"; the automaton's
        // numbers need the typed node.
        AppendEffect(line, "clouds", chain.GetEffect(PostProcessChain::kClouds), false);
        if (clouds)
            line.Append(String::Format(" steps %llu ellipsoids %u", (unsigned long long)clouds->publishedSteps.load(std::memory_order_relaxed),
                                       clouds->publishedEllipsoids.load(std::memory_order_relaxed)));
        if (const auto* froxels = dynamic_cast<const fRenderVolumeAtmosphericsNode*>(view->Node(MainViewNodeKind::kVolumeAtmospherics)))
            line.Append(String::Format(", froxels slices %u frames %llu", froxels->publishedSlices.load(std::memory_order_relaxed),
                                       (unsigned long long)froxels->framesRun.load(std::memory_order_relaxed)));
        else
            line.AppendCString(", froxels none");
        // The light propagation volumes: their cascades and the frames that injected the feeding
        // light's surfels; none where the quality settings leave them off.
        if (const auto* volumes = dynamic_cast<const fRenderLightPropagationVolumeNode*>(view->LpvNode());
            volumes && volumes->Volume())
            line.Append(String::Format(", volumes cascades %u lights %u frames %llu injections %llu",
                                       volumes->Volume()->CascadeCount(), volumes->SourceCount(),
                                       (unsigned long long)volumes->framesRun.load(std::memory_order_relaxed),
                                       (unsigned long long)volumes->injections.load(std::memory_order_relaxed)));
        else
            line.AppendCString(", volumes none");
        // A node without a material is still listed, with a note, which helps to explain a draw
        // count that stays at 0.
        if (const WaterSurfaceDrawNode* water = view->WaterDraw())
            line.Append(String::Format(", water draws %llu surfaces %u frames %llu%s",
                                       (unsigned long long)water->draws.load(std::memory_order_relaxed),
                                       water->lastSurfaces.load(std::memory_order_relaxed),
                                       (unsigned long long)water->framesDrawn.load(std::memory_order_relaxed),
                                       water->HasMaterial() ? "" : " (no material)"));
        else
            line.AppendCString(", water draws none");
    }
    // Reached with zero when every view was skipped, giving "effects: none". The renderer-wide
    // parts below are written all the same.
    if (!listed)
        line.AppendCString(" none");
    // The render-wide effects the world's components feed: its water surfaces (the node's frames
    // and the first two surfaces' times) and the image captures written.
    const fRenderWaterNode* water = nullptr;
    // Handlers are registered by kind, so each is tried until one yields a water node. A handler
    // of the right type whose node is null does not end the search.
    for (uint32_t i = 0; !water && i < backend->KindCount(); ++i)
        if (const auto* handler = dynamic_cast<const WaterSurfaceRenderHandler*>(backend->FindHandler(backend->KindAt(i))))
            water = handler->WaterNode();
    // Both times are printed whatever the surface count is, so the surface count tells how many of
    // them to read.
    if (water)
        line.Append(String::Format("; water surfaces %u frames %llu times %.4f %.4f ocean updates on the device %llu",
                                   water->publishedSurfaces.load(std::memory_order_relaxed),
                                   (unsigned long long)water->publishedFrames.load(std::memory_order_relaxed),
                                   double(water->publishedTimes[0].load(std::memory_order_relaxed)),
                                   double(water->publishedTimes[1].load(std::memory_order_relaxed)),
                                   (unsigned long long)water->publishedGpuUpdates.load(std::memory_order_relaxed)));
    else
        line.AppendCString("; water none");
    // The environment captures of the render system's cube-map pass node.
    const CubeMapPassNode* captures = nullptr;
    // The same search as for water: the first environment capture handler with a pass node ends
    // it.
    for (uint32_t i = 0; !captures && i < backend->KindCount(); ++i)
        if (const auto* handler = dynamic_cast<const EnvironmentCaptureRenderHandler*>(backend->FindHandler(backend->KindAt(i))))
            captures = handler->PassNode();
    if (captures)
        line.Append(String::Format(", environment faces %llu prefiltered %llu captures %llu ready %u brdf %s drawn %llu filtered %llu",
                                   (unsigned long long)captures->facesCopied.load(std::memory_order_relaxed),
                                   (unsigned long long)captures->prefilterFaces.load(std::memory_order_relaxed),
                                   (unsigned long long)captures->captures.load(std::memory_order_relaxed),
                                   captures->readyTargets.load(std::memory_order_relaxed),
                                   captures->BrdfBuilt() ? "built" : "none",
                                   (unsigned long long)captures->deviceFaces.load(std::memory_order_relaxed),
                                   (unsigned long long)captures->devicePrefilterFaces.load(std::memory_order_relaxed)));
    else
        line.AppendCString(", environment none");
    // These come from static functions and need no node, so they appear on every line that gets
    // past the view system check.
    line.Append(String::Format(", skinning entries %u queued %u, image captures %llu",
                               fRenderSkinningProcessorNode::PublishedFrameEntries(),
                               fRenderSkinningProcessorNode::PublishedFrameQueued(),
                               (unsigned long long)fRenderImageCaptureNode::PublishedFilesWritten()));
    // The lighting system may be absent; the conditional below then supplies null and the sky
    // occlusion part is left out without a "none".
    const auto* lighting = dynamic_cast<const SceneLightingSystem*>(backend->GetSubSystem(SceneGraphBackend::kLighting));
    if (const auto* sky = lighting ? dynamic_cast<const fRenderSkyOcclusionNode*>(lighting->SkyOcclusionNode()) : nullptr)
        line.Append(String::Format("; sky occlusion tiles consumed %llu queued %llu dropped %llu",
                                   (unsigned long long)sky->tilesConsumed.load(std::memory_order_relaxed),
                                   (unsigned long long)sky->tilesQueued.load(std::memory_order_relaxed),
                                   (unsigned long long)sky->tilesDropped.load(std::memory_order_relaxed)));
}
} // namespace Game
