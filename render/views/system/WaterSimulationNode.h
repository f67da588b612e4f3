// The render system's water simulation node: it owns the water surfaces the worlds' water
// components make, each with its position and the draw item the ordinary views receive. Until the
// water layer exists it records: surfaces are kept and positioned, nothing is simulated or drawn.
// Render thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderNode.h"

#include <cstdint>

struct WaterSurface;

// What a view's draw list holds for a water surface: the scene pass it draws in and its surface.
struct WaterDrawItem
{
    uint32_t pass;
    const WaterSurface* surface;
};

struct WaterSurface
{
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    WaterDrawItem drawItem = {};
    uint32_t mode = 0;
    void* renderSide = nullptr;
    // The draws' pass-state table (the world lighting's light bindings).
    const void* lightBindings = nullptr;
};

class WaterSimulationNode final : public fRenderNode
{
public:
    // Water draws in the translucent scene pass.
    static constexpr uint32_t kSurfacePass = 2;

    WaterSimulationNode() = default;
    // Surfaces still held are freed with the node.
    ~WaterSimulationNode() override;
    WaterSimulationNode(const WaterSimulationNode&) = delete;
    WaterSimulationNode& operator=(const WaterSimulationNode&) = delete;

    void Execute(fRenderContext*) override { ++executions; }

    // Null when out of memory.
    WaterSurface* CreateSurface(uint32_t mode, void* renderSide, const void* lightBindings);
    // A surface this node does not hold is ignored.
    void DestroySurface(WaterSurface* surface);
    uint64_t SurfaceCount() const { return m_surfaces.Count(); }
    const WaterSurface* Surface(uint64_t i) const { return m_surfaces[i]; }

    uint64_t executions = 0;

private:
    fArray<WaterSurface*> m_surfaces;
};
