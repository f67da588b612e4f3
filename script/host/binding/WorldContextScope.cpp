// The world context scope over the engine-wide set and the main state holder.
#include "script/host/binding/WorldContextScope.h"

#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"

// Swaps the set's context and the main state's symbol source on entry and puts the saved ones back
// on exit, so nested scopes must end in the reverse order of their start.
WorldContextScope::WorldContextScope(ScriptAPIs* set, ScriptContext* registry, ResourceProvider* resources)
    : m_set(set)
{
    if (m_set)
    {
        m_previousContext = m_set->GetContext();
        m_set->SetContext(registry);
    }
    if (resources && Kestro::LuaManager::IsStarted())
    {
        m_holder = Kestro::LuaManager::MainStateHolder();
        m_previousSource = m_holder->SymbolSource();
        m_holder->SetSymbolSource(resources);
    }
}

WorldContextScope::~WorldContextScope()
{
    if (m_set)
        m_set->SetContext(m_previousContext);
    // m_holder is set only when the constructor replaced the source, so a scope without resources
    // leaves it alone.
    if (m_holder)
        m_holder->SetSymbolSource(m_previousSource);
}
