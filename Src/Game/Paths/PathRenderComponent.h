// The path render component: the render side's per-path-system surfaces (PathRenderSide), fed by
// 'pgum' messages through a receiver on the world's render-thread queue. As the path kind's
// handler of the world's scene-graph backend it adds and removes path systems in the backend's
// apply step and registers its receiver with the backend's; a component of its own owner adds
// them on the main thread between deliveries. The receiver runs on the render thread while the
// frame waits for the world's message delivery, after the path system's geometry task.
#pragma once

#include "Src/Game/Paths/PathRenderSide.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>

namespace Messaging
{
class Manager;
class MessageReceiver;
} // namespace Messaging

namespace Game::PathsLib
{
class PathRenderComponent final : public SceneGraphComponentHandler
{
public:
    // Materials come from the path systems' resources through the services (not owned).
    explicit PathRenderComponent(const PathRenderServices* materials) : m_side(materials) {}
    ~PathRenderComponent() override;
    PathRenderComponent(const PathRenderComponent&) = delete;
    PathRenderComponent& operator=(const PathRenderComponent&) = delete;

    // Registers the receiver for 'pgum' on the manager's render-thread queue; false when the
    // manager does not know the type.
    bool RegisterReceiver(Messaging::Manager* messaging);
    void UnregisterReceiver();

    void AddPathSystem(int32_t handle) { m_side.AddPathSystem(handle); }
    void RemovePathSystem(int32_t handle) { m_side.RemovePathSystem(handle); }
    // The services' owner is going: later payloads find no materials.
    void DetachServices() { m_side.SetMaterials(nullptr); }

    // The kind's handler: path systems are the kind's records.
    void RegisterMessageReceivers(Messaging::Manager* messaging) override { RegisterReceiver(messaging); }
    void UnregisterMessageReceivers(Messaging::Manager*) override { UnregisterReceiver(); }
    void ApplyAdditions(const uint32_t* handles, const uint64_t*, const fByteBuffer&, uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            AddPathSystem(int32_t(handles[i]));
    }
    void ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t) override
    {
        for (uint64_t i = 0; i < count; ++i)
            RemovePathSystem(int32_t(handles[i]));
    }

    // Surface objects of all path systems after the last delivery (any thread).
    uint64_t SurfaceObjectCount() const { return m_surfaces.load(std::memory_order_acquire); }
    // The surface meshes and batches of the path systems' surface materials, likewise.
    uint64_t SurfaceMeshCount() const { return m_surfaceMeshes.load(std::memory_order_acquire); }
    uint64_t SurfaceBatchCount() const { return m_surfaceBatches.load(std::memory_order_acquire); }
    // The path systems' surface draws in the frame drawn before the last frame end (any thread).
    uint64_t SurfaceDraws() const { return m_side.LastFrameDraws(); }
    // The surfaces' draws summed over every frame of the path systems alive now.
    uint64_t SurfaceDrawsSum() const { return m_side.TotalDraws(); }
    uint64_t MessagesApplied() const { return m_applied.load(std::memory_order_acquire); }
    // Render thread, or any thread while no delivery runs.
    const PathRenderSide& Side() const { return m_side; }

private:
    PathRenderSide m_side;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
    std::atomic<uint64_t> m_surfaces{0};
    std::atomic<uint64_t> m_surfaceMeshes{0};
    std::atomic<uint64_t> m_surfaceBatches{0};
    std::atomic<uint64_t> m_applied{0};
};
} // namespace Game::PathsLib
