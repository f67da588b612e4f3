// A base tree's device graphics: render states per pass and for the billboards, one geometry
// buffer per draw call of every level (level-major, M slots a level), the billboard shape and
// images, the tree constants (456 bytes, register 3) and the wind constants (312 bytes,
// register 6). Made on the render side as the tree loads; the wind step may update the wind
// block from a worker (the block defers the upload to the next bind).
#pragma once

#include "render/trees/graphics/CGeometryBufferRI.h"
#include "render/trees/graphics/CShaderConstantBufferf3d.h"
#include "render/trees/graphics/CTreeRenderStateRI.h"
#include "render/trees/kit/KitRenderData.h"

#include <cstdint>
#include <vector>

struct frSpeedTreeLodConstants;

// The forest's render settings the tree set-up reads.
struct TreeForestSettings
{
    TreePassSettings pass;  // shared by the three passes (the shadow pass clears the depth pre-pass)
    uint32_t anisotropy = 1;
};

class CTreeRI_t
{
public:
    static constexpr uint32_t kTreeConstantBytes = 456;
    static constexpr uint32_t kWindConstantBytes = 312;
    static constexpr uint32_t kMaxBillboardImages = 24;
    // A render-state count above this is damage: the pass arrays stay empty.
    static constexpr int32_t kMaxRenderStates = 4096;

    CTreeRI_t();
    ~CTreeRI_t();
    CTreeRI_t(const CTreeRI_t&) = delete;
    CTreeRI_t& operator=(const CTreeRI_t&) = delete;

    // The kit's data for the tree (kept; its pointers into the kit tree must outlive this).
    TreeKit::TreeRenderData& Data() { return m_data; }

    bool InitGfx(const TreeForestSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                 float alphaScalar);
    bool InitRenderStates(const TreeForestSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                          float scale);
    bool InitGeometry();
    bool InitBillboardGeometry();
    bool InitConstantBuffer();
    bool UpdateWindConstants();
    bool UpdateLodConstants(const frSpeedTreeLodConstants& lod);
    void ReleaseGfxResources();

    bool GraphicsReady() const { return m_ready; }
    bool BuildsBillboard() const { return !m_data.grass && m_data.lod.present; }

    std::vector<CTreeRenderStateRI> renderStates[TreeKit::kPassCount];
    CTreeRenderStateRI billboardStates[TreeKit::kPassCount];
    std::vector<CGeometryBufferRI> geometry;  // "CTreeRI:m_atGeometryBuffers"; never resized once filled
    uint32_t maxDrawCalls = 0;
    std::vector<CGeometryBufferRI> billboard;  // one "billboard shape"
    std::vector<float> billboardImages;
    CShaderConstantBufferf3d treeConstants;
    CShaderConstantBufferf3d windConstants;

private:
    TreeKit::TreeRenderData m_data;
    bool m_ready = false;
};
