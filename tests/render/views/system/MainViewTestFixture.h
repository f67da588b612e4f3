// A main view's test surroundings on the recording device: a scene pipeline, a compositor and a
// parent node, and the view context over them.
#pragma once

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/views/system/MainView.h"
#include "render/views/system/ViewCompositeNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <memory>

class MainViewTestFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        context.pipeline = &scene->pipeline;
        context.device = device;
        context.compositor = &compositor;
        context.parent = &parent;
    }
    void TearDown() override
    {
        scene.reset();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    std::unique_ptr<ScenePipeline> scene;
    ViewCompositeNode compositor;
    RenderGroupNode parent;
    MainViewContext context;
};
