// The world's scene-graph service. The apply step runs as a render-affinity task that the world's
// frame fiber waits for; without a scheduler it runs on the caller.
#include "kestro/src/core/worlds/SceneGraphService.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/World.h"
#include "render/particles/component/ParticleComponentManager.h"
#include "render/particles/component/ParticleTriggerComponentManager.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/views/CameraComponentManager.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/ModelStandInComponentManager.h"
#include "render/views/SceneGraphObjectComponentManager.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/SubsetCullComponentManager.h"
#include "render/views/system/EnvironmentCaptureComponentManager.h"
#include "render/views/system/LightComponentManager.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/WaterSurfaceComponentManager.h"

#include <new>

namespace
{
// Owns a world's render component table and scene-graph backend and links them to the component
// managers that draw. The constructor makes both, AttachManagers connects them to the managers
// found by name, and SetUpRender adds the render subsystems. Each frame's work is then passed on
// to the backend, the flag manager and the subset manager. The backend's render step goes through
// the task class here, which blocks the caller until the step is done. ReleaseRenderWorld ends the
// render side for good: its flag turns later apply calls into no-ops.
class SceneGraphRenderTasks final : public SceneRenderThread
{
public:
    void RunAndWait(void (*function)(void*), void* data) override
    {
        // Waiting on a counter needs a task fiber to suspend. Without a scheduler, or on a plain
        // thread, the function runs at once on the caller, so it has finished on return either
        // way.
        if (!TaskScheduler::Get() || !TaskScheduler::CurrentTaskFiber())
        {
            function(data);
            return;
        }
        TaskRecord record;
        record.function = function;
        record.userData = data;
        record.name = "SceneGraphBackend::ApplyLifetimeDataAndUpdateMessages";
        record.flags = kTaskAffinityRender;
        TaskCounter counter;
        TaskScheduler::Schedule(&record, &counter);
        // The counter lives on this stack frame and the caller's data may too, so returning before
        // the task ends would leave it with dead memory.
        TaskScheduler::WaitForCounter(&counter);
    }
};
// It has no state of its own, so one object serves the backends of all worlds.
SceneGraphRenderTasks g_sceneGraphRenderTasks;
} // namespace

// World creates its scene graph through this function, and the world's destructor deletes the
// result.
WorldSceneGraph* World::CreateSceneGraph() { return new SceneGraphService(); }

SceneGraphService::SceneGraphService() : m_backend(new SceneGraphBackend()), m_table(new RenderComponentTable())
{
    m_backend->SetRenderThread(&g_sceneGraphRenderTasks);
}

SceneGraphService::~SceneGraphService()
{
    // The table goes first, then the backend.
    delete m_table;
    delete m_backend;
}

// The table is attached before the backend, which receives it, and before the managers, which are
// given both. A manager that the set lacks comes back as null from the cast, and its step is
// skipped.
void SceneGraphService::AttachManagers(Messaging::Manager* messaging, TransformManager* transforms, ComponentManagerSet& managers)
{
    m_messaging = messaging;
    m_table->Attach(messaging, transforms);
    m_backend->AttachToWorld(messaging, m_table, nullptr);
    m_flags = dynamic_cast<SceneGraphObjectComponentManager*>(managers.FindManager(fStringA("SceneGraphObject")));
    // Kept as a member because UpdateObjectTable uses it again each time it runs.
    if (m_flags)
        m_flags->Bind(transforms, m_table, messaging);
    m_subsets = dynamic_cast<SubsetCullComponentManager*>(managers.FindManager(fStringA("SubsetCull")));
    if (auto* cameras = dynamic_cast<CameraComponentManager*>(managers.FindManager(fStringA("Camera"))))
        cameras->AttachRender(m_table, m_backend);
    if (auto* lights = dynamic_cast<LightComponentManager*>(managers.FindManager(fStringA("Light"))))
        lights->AttachRender(m_table, m_backend);
    if (auto* water = dynamic_cast<WaterSurfaceComponentManager*>(managers.FindManager(fStringA("WaterSurface"))))
        water->AttachRender(m_table, m_backend);
    if (auto* captures = dynamic_cast<EnvironmentCaptureComponentManager*>(managers.FindManager(fStringA("EnvironmentCapture"))))
        captures->AttachRender(m_table, m_backend);
    if (auto* models = dynamic_cast<ModelStandInComponentManager*>(managers.FindManager(fStringA("Model"))))
        models->AttachRender(m_table, m_backend);
    if (auto* trees = dynamic_cast<SpeedTreeComponentManager*>(managers.FindManager(fStringA("SpeedTree"))))
        trees->AttachRender(m_table, m_backend);
    if (auto* particles = dynamic_cast<ParticleComponentManager*>(managers.FindManager(fStringA("Particle"))))
        particles->AttachRender(m_table, m_backend, messaging);
    if (auto* triggers = dynamic_cast<ParticleTriggerComponentManager*>(managers.FindManager(fStringA("ParticleTrigger"))))
        triggers->SetRenderTable(m_table);
    // Without a frustum manager the source is set to null.
    m_table->Shadows().SetFrustumSource(dynamic_cast<CullingFrustumComponentManager*>(managers.FindManager(fStringA("CullingFrustum"))));
}

void SceneGraphService::Start() { m_backend->Start(); }

// The renderer's subsystems are made first, so the lighting check below sees whether one of them
// already fills that slot. After ReleaseRenderWorld no subsystem is made and the backend gets a
// null pipeline.
void SceneGraphService::SetUpRender(ResourceContext* context, WorldRenderSystem* renderSystem)
{
    if (renderSystem && !m_released)
        renderSystem->CreateRenderSubSystems(*m_backend);
    // Without a renderer the lights still have their records (and the park its lamps' count).
    if (!m_released && !m_backend->GetSubSystem(SceneGraphBackend::kLighting))
        if (auto* lighting = new (std::nothrow) SceneLightingSystem())
        {
            // The lighting is put into its slot before Init, and is initialised with a null second
            // argument as there is no renderer behind it.
            m_backend->SetSubSystem(SceneGraphBackend::kLighting, lighting);
            lighting->Init(m_backend, nullptr);
        }
    m_backend->AttachRenderer(context, renderSystem && !m_released ? renderSystem->ScenePipeline() : nullptr, renderSystem);
}

void SceneGraphService::Activate() { m_backend->Activate(); }

void SceneGraphService::Deactivate() { m_backend->Deactivate(); }

// Flag bindings are brought up to date before the shadow caster volumes are built from the table.
void SceneGraphService::UpdateObjectTable()
{
    if (m_flags)
        m_flags->UpdateFlagBindings();
    m_table->Shadows().BuildShadowCasterVolumes(m_messaging);
}

void SceneGraphService::ApplyLifetimeDataAndUpdateMessages()
{
    // The subsystems are gone once the render world is released, so there is nothing left to apply
    // to.
    if (!m_released)
        m_backend->ApplyLifetimeDataAndUpdateMessages();
}

void SceneGraphService::BuildCullingMessages()
{
    if (m_subsets)
        m_subsets->BuildCullingMessages();
}

void SceneGraphService::RemoveParticleParameterReceiver(Messaging::Manager&)
{
    // The slot is empty when no particle subsystem was made or it has been released; then there is
    // no receiver to take out.
    if (SceneGraphSubSystem* particles = m_backend->GetSubSystem(SceneGraphBackend::kParticles))
        particles->UnregisterMessageReceivers();
}

void SceneGraphService::ReleaseRenderWorld()
{
    if (m_released)
        return;
    // The last apply needs the subsystems, so it and the stop come before the slots are emptied.
    m_backend->FinalApplyAndDetach();
    m_backend->Stop();
    // The views, models and particles go while the renderers they draw with still exist (the
    // particles first, their instances registered with the particle renderer); the lighting goes
    // before the views, which hold its shadow-casting lights.
    m_backend->SetSubSystem(SceneGraphBackend::kParticles, nullptr);
    m_backend->SetSubSystem(SceneGraphBackend::kLighting, nullptr);
    m_backend->SetSubSystem(SceneGraphBackend::kModels, nullptr);
    m_backend->SetSubSystem(SceneGraphBackend::kViews, nullptr);
    // Set last. From here on a second release returns early, and SetUpRender can't fill the slots
    // again.
    m_released = true;
}
