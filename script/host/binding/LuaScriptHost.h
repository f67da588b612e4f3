// A script module run as an object: `require`, an instance from the module's `new`, and the
// instance's entry points, each called only when it is a function. The host of the main script
// adds Advance and a PrepareToShutdown that may yield to go on in the next frame. Entry points
// run unprotected in the main state; only PrepareToShutdown is protected, by its coroutine.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

class LuaScriptInstance
{
public:
    explicit LuaScriptInstance(const char* moduleName);
    virtual ~LuaScriptInstance();
    LuaScriptInstance(const LuaScriptInstance&) = delete;
    LuaScriptInstance& operator=(const LuaScriptInstance&) = delete;

    void Load();
    // The instance's field of that name is a function; nothing is called.
    bool HasFunction(const char* name) const;
    // Shutdown(self) when present, then every reference goes.
    void Unload();
    const LuaRef& Instance() const { return m_instance; }

protected:
    // instance[name] (with metamethods) when the instance is a table; nil otherwise.
    LuaRef LookUp(const char* name) const;
    static bool IsFunction(const LuaRef& ref);

    fStringA m_moduleName;
    LuaRef m_module;
    LuaRef m_instance;
    LuaRef m_init;
    LuaRef m_shutdown;
};

class LuaScriptHost : public LuaScriptInstance
{
public:
    explicit LuaScriptHost(const char* moduleName);
    ~LuaScriptHost() override;

    void Advance(float dt);
    void CallPrepareToShutdown();
    bool IsShutdownPrepared() const { return m_done; }

private:
    LuaRef m_advance;
    LuaRef m_prepareToShutdown;
    bool m_done = true;
    LuaRef m_shutdownCoroutine;
};
