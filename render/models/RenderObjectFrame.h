// Drives every extrusion manager and surface material of the global lists through one frame of
// the scene renderer, in list order, on its frame thread: set-up, views known, after the views,
// frame end; then the render clean-up collects the dead owners.
#pragma once

#include "render/models/ExtrusionRegistry.h"

#include <cstdint>

// What the last finished frame held over every owner: the extrusion records its fills generated
// and the draw ranges its surface batches kept.
struct RenderObjectTotals
{
    uint64_t records = 0;
    uint64_t surfaceRanges = 0;
};

namespace RenderObjectFrame
{
void FrameSetup();
// Only in frames with at least one view.
void ViewsKnown(const ExtrusionViewInfo* views, uint32_t viewCount);
void AfterViews();
// Also keeps the frame's totals.
void FrameEnd();
// Any thread: the totals of the last FrameEnd.
RenderObjectTotals LastFrameTotals();
// The render clean-up task: dead owners are destroyed, live ones process their registries.
void Cleanup();
// Shutdown: every owner goes, dead or not.
void DestroyAll();
} // namespace RenderObjectFrame
