// A world's render side as the worlds make it over a recording render system whose nodes are
// built: its view system and lighting, a render table, and a backend attached to the renderer,
// started and active. Render components under test attach before the renderer does.
#pragma once

#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

class RenderComponentWorldFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        pool = new f3dxEffectPool(device);
        renderSystem = std::make_unique<RenderSystem>();
        RenderSystemStartDesc desc;
        desc.device = device;
        desc.effectPool = pool;
        ASSERT_TRUE(renderSystem->Initialise(desc));
        AdoptFactories();
        renderSystem->CreateGlobalNodes(nullptr);
        table.Attach(&world.messaging, &world.transforms);
        backend = std::make_unique<SceneGraphBackend>();
        backend->AttachToWorld(&world.messaging, &table, nullptr);
        CreateWorldViewSystem(*backend, renderSystem.get());
        CreateWorldLightingSystem(*backend, renderSystem.get());
        views = dynamic_cast<SceneGraphViewSystem*>(backend->GetSubSystem(SceneGraphBackend::kViews));
        lighting = dynamic_cast<SceneLightingSystem*>(backend->GetSubSystem(SceneGraphBackend::kLighting));
        ASSERT_NE(views, nullptr);
        ASSERT_NE(lighting, nullptr);
    }
    // Before the render system's global nodes and the world's systems are made: a fixture's own
    // effect factories (the recording nodes otherwise).
    virtual void AdoptFactories() {}
    // After the components under test have attached.
    void StartWorld()
    {
        backend->AttachRenderer(nullptr, nullptr, &renderSideMarker);
        backend->Start();
        backend->Activate();
    }
    void TearDown() override
    {
        if (backend)
        {
            backend->Deactivate();
            backend->FinalApplyAndDetach();
            backend->Stop();
        }
        backend.reset();
        renderSystem.reset();
        pool->Release();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    void Apply() { backend->ApplyLifetimeDataAndUpdateMessages(); }
    // A camera's view record: a small square view, one radian high, from 0.5 to 500.
    static CameraRenderPayload SmallViewPayload(uint8_t useHighlight = 0)
    {
        CameraRenderPayload payload;
        payload.useHighlight = useHighlight;
        payload.zNear = 0.5f;
        payload.zFar = 500.0f;
        payload.fieldOfViewY = 1.0f;
        payload.aspectRatio = 1.0f;
        payload.width = payload.height = 64;
        return payload;
    }
    // Reports the entities' render objects at new positions; the next apply step moves them.
    void Move(std::initializer_list<std::pair<EntityID, fVector3>> moves)
    {
        TransformSubsetMessage* m = TransformSubsetMessage::Create(&world.messaging, 2);
        ASSERT_NE(m, nullptr);
        m->data = TransformBroadphaseData::Create();
        for (const auto& move : moves)
            m->data->Append(move.first, fTransformQ{fQuaternion::Identity(), move.second}, table.FindHandle(move.first));
        world.messaging.Post(m);
        world.Deliver(TransformSubsetMessage::kCode);
    }

    SceneGraphTestWorld world;
    RenderComponentTable table;
    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<RenderSystem> renderSystem;
    std::unique_ptr<SceneGraphBackend> backend;
    SceneGraphViewSystem* views = nullptr;
    SceneLightingSystem* lighting = nullptr;
    int renderSideMarker = 0;
};
