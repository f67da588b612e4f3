// The game's stand-in component manager.
#include "Src/Game/World/GameComponentManagerStub.h"

#include "Src/Game/World/GameCallLog.h"

// Tracks which entities hold the component in a map used as a set, and passes operation names to
// an optional call log.
GameComponentManagerStub::GameComponentManagerStub(const char* name, int64_t specSize, GameCallLog* log)
    : ComponentManagerBase(fStringA(name)), m_stubName(name), m_specSize(specSize), m_log(log)
{
}

void GameComponentManagerStub::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    Call("Init");
}

void GameComponentManagerStub::Shutdown()
{
    m_entities.Clear();
}

bool GameComponentManagerStub::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Adding an entity twice leaves one entry, so Count gives distinct entities.
    for (const auto& row : batch)
        m_entities[row.entity] = 1;
    return true;
}

void GameComponentManagerStub::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_entities.Erase(e);
}

void GameComponentManagerStub::Call(const char* operation) const
{
    // The log is optional; without one the call leaves no trace.
    if (m_log)
        m_log->Record(m_stubName, operation);
}

bool GameComponentManagerStub::CallFor(const char* operation, EntityID entity)
{
    // Recorded before the refusal test, so refused attempts show in the log too.
    Call(operation);
    if (m_refused.Find(entity))
        return false;
    m_entities[entity] = 1;
    return true;
}
