// The forest render interface: what every tree's draw shares (the render information, the fade,
// noise-kernel and ambient-lighting textures, the frame block at register 2 and the fog-and-sky
// block at register 7, the pass's sorted 3D draw list and the statistics), and the draws of one
// view's visible instances. The tree render manager's one object; the render thread that draws a
// view uses it, one view after another (the blocks are shared by every view).
#pragma once

#include "render/trees/graphics/CInstancingMgrf3d.h"
#include "render/trees/graphics/CShaderConstantBufferf3d.h"
#include "render/trees/graphics/CStateBlockf3d.h"
#include "render/trees/graphics/CTreeTextureRI.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CTreeRI_t;
class CTreeRenderStateRI;
class CVisibleInstancesRI;
namespace TreeKit
{
class KitTree;
class View;
} // namespace TreeKit

// The kit's forest render information, with the park's start-up values.
struct TreeForestRenderInfo
{
    TreePassSettings pass{0, 0, 0, 1, 0};
    uint32_t anisotropy = 1;
    float farDistance = 1000.0f;
    bool texturing = true;
    float lightColour[3] = {1, 1, 1};
    float ambient[3] = {0.36f, 0.36f, 0.36f};
    float diffuse[3] = {1.7f, 1.7f, 1.7f};
    float specular[3] = {1.8f, 1.8f, 1.8f};
    float transmission[3] = {1, 1, 1};
    std::string ambientLightingTexture;
    float fogStart = 100.0f, fogEnd = 5280.0f;
    float fogColour[3] = {0.54f, 0.63f, 0.765f};
    float skyColour[3] = {0.6f, 0.7f, 0.85f};
    float sunColour[3] = {1, 1, 1};
    float sunValue1 = 0.0025f, sunValue2 = 100.0f;
    bool shadows = true;
    int32_t shadowMapCount = 1;
    int32_t shadowMapResolution = 4;
    float shadowSplits[4] = {750.0f, 0, 0, 0};
    float shadowFade = 0.25f;
};

class CForestRI
{
public:
    static constexpr uint32_t kFrameBytes = 792;
    static constexpr int32_t kFrameRegister = 2;
    static constexpr uint32_t kFogBytes = 72;
    static constexpr int32_t kFogRegister = 7;

    // A tree's geometry statistics (keyed by its file name; billboards under "Billboards").
    struct Stats
    {
        uint32_t visible = 0;
        uint32_t instances = 0;
        uint32_t drawCalls = 0;
        uint64_t triangles = 0;
    };
    // The base tree's graphics (null: not ready); the draws look each visible tree up.
    using GraphicsLookup = CTreeRI_t* (*)(const TreeKit::KitTree* tree);

    CForestRI();
    ~CForestRI();
    CForestRI(const CForestRI&) = delete;
    CForestRI& operator=(const CForestRI&) = delete;

    void SetRenderInfo(const TreeForestRenderInfo& info) { m_info = info; }
    TreeForestRenderInfo& RenderInfo() { return m_info; }
    void SetGraphicsLookup(GraphicsLookup lookup) { m_lookup = lookup; }

    bool InitGfx();
    void ReleaseGfx();
    // The fog-and-sky block from the render information, uploaded when it exists.
    bool UpdateForestInfoConstants();
    // The colours for the sun's height (the up component of the kit's light direction), written
    // into the frame block and the render information, which is applied again.
    void UpdateSunHeightLighting(const float lightDirection[3]);
    static void SunHeightColours(float up, TreeForestRenderInfo& info);
    bool UpdateFrameConstants(const TreeKit::View& view, float width, float height, float windTime);
    bool StartRender();
    bool Draw3DTrees(int32_t pass, const CVisibleInstancesRI& visible);
    bool DrawBillboards(int32_t pass, const CVisibleInstancesRI& visible);
    // Clears the shaders and streams the draws bound; EndRender does so and counts the frame.
    bool UnbindDraws();
    bool EndRender();

    uint32_t FrameCounter() const { return m_frameCounter; }
    const CShaderConstantBufferf3d& FrameBlock() const { return m_frame; }
    const CShaderConstantBufferf3d& FogBlock() const { return m_fog; }
    const std::map<std::string, Stats>& Statistics() const { return m_stats; }
    void ClearStatistics() { m_stats.clear(); }
    // Technique binds and draws since construction (what the draw order costs).
    uint64_t TechniqueBinds() const { return m_techniqueBinds; }
    uint64_t DrawsMade() const { return m_drawsMade; }
    uint64_t DrawCallsSkipped() const { return m_skippedDraws; }

    struct DrawRecord
    {
        const TreeKit::KitTree* tree;
        uint32_t lod;
        const CTreeRenderStateRI* state;
        uint32_t drawCall;  // draw call + lod x draw calls per level
        CTreeRI_t* graphics;
        const CInstancingMgrf3d* instancing;
        uint32_t indexCount;
        std::string* statsName;
    };
    const std::vector<DrawRecord>& DrawList() const { return m_draws; }

private:
    TreeForestRenderInfo m_info;
    GraphicsLookup m_lookup = nullptr;
    CTreeTextureRI m_fade, m_noiseKernel, m_ambientLighting;
    CShaderConstantBufferf3d m_frame;
    CShaderConstantBufferf3d m_fog;
    std::vector<DrawRecord> m_draws;
    std::map<std::string, Stats> m_stats;
    uint32_t m_frameCounter = 0;
    uint64_t m_techniqueBinds = 0, m_drawsMade = 0, m_skippedDraws = 0;
};

// Binds one tree texture to a texture slot of both stages (false when it is not valid).
bool BindTreeTexture(const CTreeTextureRI& texture, uint32_t slot);
