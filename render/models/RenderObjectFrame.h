// Drives every extrusion manager and surface material of the global lists through one frame of
// the scene renderer, in list order, on its frame thread: set-up, views known, after the views,
// frame end; then the render clean-up collects the dead owners.
#pragma once

#include "render/models/ExtrusionManager.h"
#include "render/models/SurfaceMaterial.h"

#include <cstdint>

// What the last finished frame held over every owner: the extrusion records its fills generated
// and the draw ranges its surface batches kept.
struct RenderObjectTotals
{
    uint64_t records = 0;
    uint64_t surfaceRanges = 0;
    // Indexed draws of the surface batches in the views of the frame drawn before it.
    uint64_t surfaceDraws = 0;
    // The extrusion pieces' instanced draws and their instances in the views of that frame.
    uint64_t extrusionDraws = 0;
    uint64_t extrusionInstances = 0;
    // The extrusion meshes that draw some material as the default record.
    uint64_t defaultMaterialMeshes = 0;
};

// Running sums of the process's frames: the frames set up and the draws of the frame before each
// (the surface batches', the models' and the extrusion pieces' atlas draws). Two readings a span
// apart give that span's draws.
struct RenderObjectDrawSums
{
    uint64_t frames = 0;
    uint64_t surfaceDraws = 0;
    uint64_t modelDraws = 0;
    uint64_t extrusionDraws = 0;
};

class frAtlasMainPassMaterial;

// What render start-up hands the clients' extrusion managers and surface materials: the sink of
// the atlas model renderer's extrusion draws, the pass-state table the draws carry, the
// view-class table, the device, the global effect's parameters and the extrusion program every
// extrusion mesh's materials draw with. Null members until then.
struct RenderObjectHandles
{
    ExtrusionDrawSink* draws = nullptr;
    // The atlas renderer that draws them (its draw counts).
    const frAtlasModelRenderer* atlas = nullptr;
    frAtlasMainPassMaterial* extrusionMaterial = nullptr;
    const frAtlasPassState* const* submitContext = nullptr;
    const uint32_t* viewMaskTable = nullptr;
    f3dDevice* device = nullptr;
    frAtlasEffectParameters* parameters = nullptr;
};

namespace RenderObjectFrame
{
// Render start-up publishes its handles; its shutdown publishes empty ones.
void SetHandles(const RenderObjectHandles& handles);
// The creation record of a client's manager (path system, support set, track): the published
// handles, the client's materials and its level-of-detail table (none: the default one). Its
// draws go through a sink that forwards to the published one, so a manager never keeps a sink
// that render shutdown took away. Without materials of its own every material of its meshes is
// one atlas material that draws with the published extrusion program (nothing while none is).
ExtrusionManagerDesc ClientExtrusionDesc(ExtrusionMaterialSource* materials, const ExtrusionLodLevel* levels,
                                         uint32_t levelCount);
SurfaceMaterialDesc ClientSurfaceDesc();

// The render system's start-up publishes what the surface batches draw through; its shutdown
// empties it.
void SetSurfaceDrawing(const SurfaceDrawing& drawing);

void FrameSetup();
// Only in frames with at least one view.
void ViewsKnown(const ExtrusionViewInfo* views, uint32_t viewCount);
// The extrusion managers submit; the surface batches join the views' draw lists.
void AfterViews(const ExtrusionViewInfo* views = nullptr, uint32_t viewCount = 0);
// Also keeps the frame's totals.
void FrameEnd();
// Any thread: the totals of the last FrameEnd.
RenderObjectTotals LastFrameTotals();
// Any thread: the running sums as of the last frame set-up.
RenderObjectDrawSums DrawSums();
// The render clean-up task, after the frame's draws: dead owners are destroyed, live ones
// process their registries.
void Cleanup();
// Start-up content: the two global lists are made.
void CreateLists();
// Content unloading: every owner goes, dead or not, and the two lists with them.
void DestroyAll();
} // namespace RenderObjectFrame
