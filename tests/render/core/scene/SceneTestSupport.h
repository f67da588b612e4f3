// Nodes that log every call, for the render graph and pipeline tests.
#pragma once

#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderPipeline.h"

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

inline fRenderSettings SceneTestSettings()
{
    fRenderSettings s;
    s.passCapacity = 6;
    s.rendererCapacity = 11;
    s.frameAllocatorSize = 32768;
    return s;
}
