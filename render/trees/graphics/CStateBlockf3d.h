// The depth-stencil, rasteriser and blend states a tree render state draws with, shared through a
// process-wide cache keyed by the eight numbers that decide them. Main-pass blocks carry the
// extra states the alpha-write and maximum-blend overrides bind. Render side only.
#pragma once

#include "render/device/f3dCachedState.h"
#include "render/device/f3dObject.h"

#include <cstdint>
#include <string>

namespace TreeKit
{
struct RenderStateRecord;
}

// A forest's settings of one pass.
struct TreePassSettings
{
    uint8_t multisampling = 0;
    uint8_t alphaToCoverage = 0;
    uint8_t depthPrePass = 0;
    uint32_t shadows = 0;
    uint32_t depthMode = 0;  // 2: no depth test
};

class CStateBlockf3d
{
public:
    bool CreateDeviceStates(const TreePassSettings& settings, const TreeKit::RenderStateRecord& record);
    bool Bind() const;
    void ReleaseDeviceStates();

    static void SetOverrides(bool alphaWrite, bool maximumBlend);
    static uint32_t CacheEntryCount();
    static uint32_t CacheUses(const char* key);

    f3dRef<f3dDepthStencilState> depthStencil;
    f3dRef<f3dDepthStencilState> depthStencilWrite;  // main pass: depth write on, greater
    f3dRef<f3dRasterizerState> rasterizer;
    f3dRef<f3dBlendState> blend;
    f3dRef<f3dBlendState> alphaWriteBlend;  // main pass
    f3dRef<f3dBlendState> maximumBlend;     // main pass
    TreePassSettings settings;
    std::string key;
};

bool InitStateBlock(CStateBlockf3d& block, const TreePassSettings& settings, const TreeKit::RenderStateRecord& record);
void ReleaseStateBlock(CStateBlockf3d& block);
