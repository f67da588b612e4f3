// One tree render state: a copy of the kit's record and what drawing with it needs on the
// device: eight layer textures (fallbacks behind them), a shader pair, a state block and the
// material constants (344 bytes, register 5), with the sort key the forest orders its draws by.
// The destructor frees nothing on the device; that is ReleaseDeviceObjects.
#pragma once

#include "render/trees/graphics/CShaderConstantBufferf3d.h"
#include "render/trees/graphics/CShaderTechniquef3d.h"
#include "render/trees/graphics/CStateBlockf3d.h"
#include "render/trees/graphics/CTreeTextureRI.h"
#include "render/trees/kit/KitRenderState.h"

#include <cstdint>

namespace TreeKit
{
struct WindShaderValues;
}

class CTreeRenderStateRI
{
public:
    static constexpr uint32_t kMaterialBytes = 344;
    static constexpr int32_t kMaterialRegister = 5;

    CTreeRenderStateRI() = default;
    // Arrays move records only: a copy takes the record and nothing of the device.
    CTreeRenderStateRI(const CTreeRenderStateRI& other) : record(other.record) {}
    CTreeRenderStateRI& operator=(const CTreeRenderStateRI& other)
    {
        record = other.record;
        return *this;
    }

    void SetRenderStateRecord(const TreeKit::RenderStateRecord& r) { record = r; }
    // Every step runs; the result is their AND.
    bool InitGfx(const TreePassSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                 uint32_t anisotropy, const char* vertexName, const char* pixelName,
                 const TreeKit::WindShaderValues* wind, float scale);
    void ReleaseDeviceObjects();

    // The 86 floats of the material constants for a record.
    static void MaterialConstants(const TreeKit::RenderStateRecord& r, const TreePassSettings& settings,
                                  const TreeKit::WindShaderValues* wind, float scale, float out[86]);
    // The 65599 hash of "v<vs>p<ps><face culling>".
    static int64_t SortKey(const char* vertexName, const char* pixelName, int32_t faceCulling);

    TreeKit::RenderStateRecord record;
    CShaderTechniquef3d technique;
    CStateBlockf3d stateBlock;
    CShaderConstantBufferf3d materialConstants;
    int64_t sortKey = 0;
    CTreeTextureRI textures[8];
    bool fallbackUse = false;
    bool initialised = false;
};
