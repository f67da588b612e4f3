// Drives every extrusion manager and surface material of the global lists through one frame of
// the scene renderer, in list order, on its frame thread: set-up, views known, after the views,
// frame end; then the render clean-up collects the dead owners.
#pragma once

#include "render/models/ExtrusionRegistry.h"

#include <cstdint>

namespace RenderObjectFrame
{
void FrameSetup();
// Only in frames with at least one view.
void ViewsKnown(const ExtrusionViewInfo* views, uint32_t viewCount);
void AfterViews();
void FrameEnd();
// The render clean-up task: dead owners are destroyed, live ones process their registries.
void Cleanup();
// Shutdown: every owner goes, dead or not.
void DestroyAll();
} // namespace RenderObjectFrame
