// A recording device, a scene pipeline and an atlas model renderer with the six instance stream
// types (the two animation types registered as 16-byte stand-ins), for the model side's tests.
#pragma once

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/views/models/ModelInstanceManager.h"
#include "render/views/models/SceneGraphModelSubSystem.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <memory>

struct ModelSideRig
{
    ModelSideRig()
    {
        SymbolTable::CreateGlobal();
        device = std::make_unique<RecordingDeviceScope>();
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device->device));
        atlas = std::make_unique<frAtlasModelRenderer>(&scene->pipeline, nullptr, atlasMasks);
        frAtlasStreamType* types[kModelStreamBits];
        RegisterModelStreamTypes(*atlas, types);
        instances = std::make_unique<ModelInstanceManager>(*atlas, types, nullptr);
    }
    ~ModelSideRig()
    {
        instances.reset();
        atlas.reset();
        scene.reset();
        f3dObject::DrainDeferred();
        device.reset();
    }
    ModelSideRig(const ModelSideRig&) = delete;
    ModelSideRig& operator=(const ModelSideRig&) = delete;

    uint32_t atlasMasks[512] = {};
    std::unique_ptr<RecordingDeviceScope> device;
    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<frAtlasModelRenderer> atlas;
    std::unique_ptr<ModelInstanceManager> instances;
};
