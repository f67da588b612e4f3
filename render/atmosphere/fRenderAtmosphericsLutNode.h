// The world's transmittance table: the atmospherics root node's only child. Each frame it draws
// one light's layer with the packed effect's table technique into a staging array, blurs it into
// the published 2D-array table (128 x 4 texels, a layer per light) and turns to the other light,
// so each layer is rebuilt every second frame. Every view of the world reads this one table; the
// table's texture and addressing pair reach effects as "gRTLutTexture" and "gRTLutData".
// Render thread only; the counters are read between frames.
#pragma once

#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"
#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/SceneLightInterfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dDevice;
class f3dView;
class GpuShader;
class fRenderAtmosphericsLight;
class fRenderAtmosphericsNode;

class fRenderAtmosphericsLutNode final : public fRenderNode
{
public:
    static constexpr uint32_t kLayers = 2;

    explicit fRenderAtmosphericsLutNode(fRenderAtmosphericsNode* root);
    ~fRenderAtmosphericsLutNode() override;

    // The addressing pair from the current parameters, for this frame's readers.
    void OnBeginRender() override;
    // Builds the current layer (the targets and the effect are made on the first frame, on the
    // render thread that owns the pool's loads) and turns to the other light.
    void Execute(fRenderContext* context) override;

    // The published table; null before the first frame or when the device refused it.
    f3dTexture* Table() const { return m_table.Texture(); }
    // The view of one layer (no reference for the caller), which the views' sky, clouds, froxels
    // and sun flare sample; null without a table.
    f3dView* LayerView(uint32_t layer) const { return layer < kLayers ? m_tableLayers[layer] : nullptr; }
    // (altitude offset + 0.5, 1 / (R_a - R_p)), as "gRTLutData" holds it.
    const float* AddressingPair() const { return &m_data.value.x; }
    // The light's layer: its place in the light list, -1 when the list does not hold it.
    int32_t FindLightIndex(const fRenderAtmosphericsLight* light) const;
    uint32_t NextLayer() const { return m_layer; }
    // Whether the table is drawn (the effect, its blur and the targets exist); known from the
    // first frame on.
    bool Drawing() const { return m_pass != nullptr && m_blur != nullptr && Table() != nullptr; }
    // "gRTLutTexture" and "gRTLutData", in that order, for the views that add the world's globals.
    uint32_t ViewBinders(fShaderParameterBinder* out[SceneViewGlobals::kViewBinders]);

    // Makes the table and its staging array, each layer holding `layers[i]` (128 x 4 texels of
    // RGBA bytes; null: clear, no light). The first frame makes them when they do not exist yet;
    // a table made before that keeps its texels until the first layer is drawn. False when the
    // device refuses them.
    bool CreateTargets(f3dDevice* device, const uint8_t* const layers[kLayers] = nullptr);

    // Written by the render work, read between frames.
    std::atomic<uint64_t> layersBuilt[kLayers] = {0, 0};

private:
    void ReleaseTargets();

    fRenderAtmosphericsNode* m_root;
    fRenderAtmosphericsSources m_sources;
    std::unique_ptr<fRenderAtmosphericsEffectNode> m_pass;
    bool m_made = false;
    fRenderTexture m_table, m_staging;
    f3dView* m_tableLayers[kLayers] = {};
    f3dView* m_stagingLayers[kLayers] = {};
    f3dUnorderedAccessView* m_tableUavs[kLayers] = {};
    GpuShader* m_blur = nullptr;  // the root node's
    uint32_t m_layer = 0;
    fTextureParameterBinder m_texture{"gRTLutTexture", &m_table};
    fFloat4ParameterBinder m_data{"gRTLutData", {0.0f, 0.0f, 0.0f, 0.0f}};
};
