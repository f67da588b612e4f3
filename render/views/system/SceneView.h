// What the world's view system owns per camera: a view with its camera, its frame graph and the
// members the view system sets (activity, lighting complexity, effect level, stored size).
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/views/frCamera.h"
#include "render/views/system/ViewCompositeNode.h"

#include <atomic>
#include <cstdint>

class DisplaySettings;
class RenderQualitySettings;
class fRenderDirectionalLight;
class fRenderParameter;
class fRenderParameterGroup;
namespace Messaging
{
class MessageReceiver;
}

class SceneView : public CompositedView
{
public:
    virtual ~SceneView() = default;

    // The pixel size the view wants now.
    virtual void GetOutputSize(uint32_t* width, uint32_t* height) const = 0;
    virtual void BuildFrameGraph(uint32_t width, uint32_t height) = 0;
    virtual void ReleaseFrameGraph() = 0;
    virtual void Resize(uint32_t width, uint32_t height) = 0;
    virtual void SetCameraTransform(const fTransformQ& transform) = 0;
    // The per-frame update; `resourcesPending` asks the view to re-bind its post-effect textures.
    virtual void FrameUpdate(const fTransformQ& offset, bool useOffset, bool resourcesPending) = 0;
    virtual void ApplyParameterTable(const fRenderParameterGroup& table) = 0;
    virtual void ApplyParameterValue(const fRenderParameter& value) = 0;
    virtual void ApplyQualitySettings(const RenderQualitySettings& settings) = 0;
    // The tone map's gamma (above 0).
    virtual void ApplyGamma(float gamma) = 0;
    virtual void AddBinding(fRenderDirectionalLight* light, uint32_t shadowKind) = 0;
    virtual void RemoveBinding(fRenderDirectionalLight* light) = 0;
    // The flags word of the view's main render view (bit 8: one effect level below the rest).
    virtual uint32_t MainRenderViewFlags() const = 0;
    // Stored in the view and its main render view.
    virtual void SetEffectLevel(int32_t level) = 0;

    frCamera camera;
    // Receives the grid messages; registered on the render thread kind while the view exists.
    Messaging::MessageReceiver* gridReceiver = nullptr;
    uint32_t cameraHandle = 0xFFFFFFFFu;
    // The corners the camera's viewport messages last gave.
    float storedViewportMin[2] = {-1.0f, -1.0f};
    float storedViewportMax[2] = {1.0f, 1.0f};
    float zBias = 0.0f;
    int32_t priority = 0;
    int32_t lightingComplexity = 0;
    int32_t effectLevel = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t active = 0;
    uint8_t resizeNeeded = 0;
    // Frame updates and camera transforms the view had; read from any thread (the park's render
    // line).
    std::atomic<uint64_t> frameUpdates{0};
    std::atomic<uint64_t> cameraTransforms{0};
    // The directional shadows of the lights bound to the view.
    std::atomic<uint32_t> shadowBindings{0};
};
