// The adapter from the application's main script to the script host.
#include "application/LuaMainScriptHost.h"

#include "script/host/binding/LuaScriptHost.h"

// Forwards the main script's calls to one LuaScriptHost, made here and deleted in the destructor,
// so the script host lives exactly as long as this adapter; GetInstance reports a null instance as
// false.
LuaMainScriptHost::LuaMainScriptHost(const char* moduleName) : m_host(new LuaScriptHost(moduleName)) {}

LuaMainScriptHost::~LuaMainScriptHost() { delete m_host; }

void LuaMainScriptHost::Advance(float dt) { m_host->Advance(dt); }

void LuaMainScriptHost::CallPrepareToShutdown() { m_host->CallPrepareToShutdown(); }

bool LuaMainScriptHost::IsShutdownPrepared() const { return m_host->IsShutdownPrepared(); }

bool LuaMainScriptHost::GetInstance(LuaRef& out) const
{
    out = m_host->Instance();
    return out.Impl() != nullptr;
}
