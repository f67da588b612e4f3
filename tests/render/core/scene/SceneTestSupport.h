// Nodes that log every call, for the render graph and pipeline tests.
#pragma once

#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"

#include <memory>
#include <string>
#include <vector>

struct SceneCall
{
    int node;
    char op;
    bool operator==(const SceneCall& o) const { return node == o.node && op == o.op; }
};

inline std::string SceneCallsText(const std::vector<SceneCall>& calls)
{
    std::string s;
    for (const SceneCall& c : calls)
        s += std::to_string(c.node) + c.op + ' ';
    return s;
}

// Op letters: P Prepare, E Execute, F Finish, S Skip, b SkipBeginRender, e SkipEndRender, R Restore,
// 1-6 the walk callbacks (set-up, update, present, begin render, end render, resources),
// A attached, D detached, + enabled, - disabled.
class LoggingNode : public fRenderNode
{
public:
    LoggingNode(int id, std::vector<SceneCall>* log) : id(id), log(log) {}

    void Skip(fRenderContext*) override { Log('S'); }
    void SkipBeginRender() override { Log('b'); }
    void SkipEndRender() override { Log('e'); }
    void Restore() override { Log('R'); }
    void Prepare(fRenderContext*) override { Log('P'); }
    void Execute(fRenderContext*) override { Log('E'); }
    void Finish(fRenderContext*) override { Log('F'); }
    void OnFrameSetup() override { Log('1'); }
    void OnFrameUpdate() override { Log('2'); }
    void OnFramePresent() override { Log('3'); }
    void OnBeginRender() override { Log('4'); }
    void OnEndRender() override { Log('5'); }
    void PrepareResources() override { Log('6'); }
    void OnAttached() override { Log('A'); }
    void OnDetached() override { Log('D'); }
    void OnEnabled() override { Log('+'); }
    void OnDisabled() override { Log('-'); }

    void SetActive(uint8_t a) { active = a; }
    void SetReleased() { flags |= kReleased; }

    int id;
    std::vector<SceneCall>* log;

private:
    void Log(char op) { log->push_back({id, op}); }
};

// The render system's capacities, on a device and effect pool when given.
inline fRenderSettings SceneTestSettings(f3dDevice* device = nullptr, f3dxEffectPool* effectPool = nullptr)
{
    fRenderSettings s;
    s.device = device;
    s.effectPool = effectPool;
    s.passCapacity = 6;
    s.rendererCapacity = 11;
    s.frameAllocatorSize = 32768;
    return s;
}

inline const char* const kMainPassNames[3] = {"LinearParticleContext", "VolumeAtmospherics", ""};

// The render system's pipeline: main pass (8 buckets) and the five built-in passes.
struct ScenePipeline
{
    explicit ScenePipeline(const fRenderSettings& s = SceneTestSettings()) : pipeline(s)
    {
        fRenderPassTable* table = pipeline.GetPassTable();
        main = std::make_unique<fRenderPass>(table, 0, 8, fRenderPass::kMain, kMainPassNames, 3);
        table->mainPass = main.get();
        main->layerBuckets[0] = 1, main->layerBuckets[1] = 3, main->layerBuckets[2] = 4;
        for (uint32_t i = 0; i < 8; ++i)
            buckets.push_back(std::make_unique<fRenderPassBucket>(main.get(), i, i, i == 5));
        table->CreateShadowPass();
        table->CreateReflectiveShadowPass();
        table->CreateDepthPass();
        table->CreateDepthNormalPass();
        table->CreateHighlightPass();
    }
    ~ScenePipeline()
    {
        buckets.clear();
        main.reset();
    }
    void Frame(bool execute = true)
    {
        pipeline.BeginFrame(0.02f, 1.0f, false);
        pipeline.BeginRender();
        if (execute)
            pipeline.ExecuteGraph(&pipeline);
        pipeline.EndRender();
    }
    fRenderPipeline pipeline;
    std::unique_ptr<fRenderPass> main;
    std::vector<std::unique_ptr<fRenderPassBucket>> buckets;
};
