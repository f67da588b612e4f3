// Stand-in for a game component manager whose subsystem is not built yet: it carries the
// component's name and specification size, accepts its components (refusing only the entities a
// test names), and records its initialisation and every operation the game's frame tasks call on
// it, so that the world's manager list, component ids and task order are the game's own.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <cstdint>

class GameCallLog;

class GameComponentManagerStub final : public ComponentManagerBase
{
public:
    // `name` is static text; the log may be null.
    GameComponentManagerStub(const char* name, int64_t specSize, GameCallLog* log);

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return m_specSize; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Records an operation of the manager (any thread).
    void Call(const char* operation) const;
    // One entity through an operation that can refuse it (a proxy adding to its target): records
    // the operation and answers false for a refused entity.
    bool CallFor(const char* operation, EntityID entity);
    void Refuse(EntityID entity) { m_refused[entity] = 1; }

    const char* StubName() const { return m_stubName; }
    uint64_t Count() const { return m_entities.Size(); }
    bool Has(EntityID entity) const { return m_entities.Find(entity) != nullptr; }

private:
    const char* m_stubName;
    int64_t m_specSize;
    GameCallLog* m_log;
    fHashMap<EntityID, uint8_t> m_entities;
    fHashMap<EntityID, uint8_t> m_refused;
};
