// The main script as the application drives it: constructed with the module (which runs its
// Init), advanced every frame, asked once per quit frame to prepare to shut down until it is
// ready, and destroyed by the stop (which runs its Shutdown).
#pragma once

class LuaRef;

class MainScriptHost
{
public:
    virtual ~MainScriptHost() = default;
    virtual void Advance(float dt) = 0;
    // Runs or resumes PrepareToShutdown; it may yield to go on in the next frame.
    virtual void CallPrepareToShutdown() = 0;
    virtual bool IsShutdownPrepared() const = 0;
    // The script's instance table in out; false (out untouched) when the host keeps none.
    virtual bool GetInstance(LuaRef& out) const { return false; }
};
