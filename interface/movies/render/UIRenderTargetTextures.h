// The movies' own render targets on the graphics device: a colour texture the models sample and a
// depth-stencil texture whose size gives the masks' stencil. Made wherever the movie manager's
// frame work runs (the device's texture creation takes any thread); drawn into on the render thread.
#pragma once

#include "interface/movies/UIRenderTargets.h"

class f3dDevice;
class f3dView;

namespace movies
{
class UIRenderTargetTextures final : public UIRenderTargetDevice
{
public:
    static constexpr uint8_t kColourFormat = 74;
    static constexpr uint8_t kDepthFormat = 87;  // 24-bit depth, 8-bit stencil

    explicit UIRenderTargetTextures(f3dDevice* device) : m_device(device) {}

    // Null for an empty size or without a device.
    void* CreateColourTexture(uint32_t width, uint32_t height) override;
    void* CreateDepthView(uint32_t width, uint32_t height) override;
    void ReleaseColourTexture(void* texture) override;
    void ReleaseDepthView(void* depth) override;
    // Render thread; the targets bound before are bound again by EndTarget.
    void BeginTarget(void* texture, void* depth, uint32_t width, uint32_t height) override;
    void EndTarget(void* depth) override;

private:
    f3dDevice* m_device;
    f3dView* m_colourView = nullptr;  // one reference each between Begin and End
    f3dView* m_depthView = nullptr;
};
}  // namespace movies
