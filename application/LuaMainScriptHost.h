// The main script as the application drives it, over the script host's LuaScriptHost: made with
// the module (its Init runs), advanced every frame, prepared for shutdown over several frames,
// and destroyed by the stop (its Shutdown runs).
#pragma once

#include "application/MainScriptHost.h"

class LuaScriptHost;

class LuaMainScriptHost final : public MainScriptHost
{
public:
    // Needs the script manager running.
    explicit LuaMainScriptHost(const char* moduleName);
    ~LuaMainScriptHost() override;

    void Advance(float dt) override;
    void CallPrepareToShutdown() override;
    bool IsShutdownPrepared() const override;
    bool GetInstance(LuaRef& out) const override;

private:
    LuaScriptHost* m_host;
};
