// The two trigger circuits built from component specs on the world's trigger manager:
// "TriggerTimer" (a start trigger begins a countdown that fires an output; a stop trigger cancels)
// and "TriggerFilter" (an input fires the currently selected output; selector triggers choose it).
// Records are heap objects so that the callables can carry their address.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/TriggerManager.h"

#include <cstdint>

struct TriggerTimerEntry
{
    const char* startTrigger;
    const char* outputTrigger;
    const char* stopTrigger;
    float duration;
    uint8_t restart;
};
struct TriggerTimerSpec
{
    const TriggerTimerEntry* entries;
    uint64_t count;
};

struct TriggerSelectorPair
{
    const char* selectorTrigger;
    const char* outputTrigger;
};
struct TriggerFilterEntry
{
    const char* inputTrigger;
    const char* defaultOutputTrigger;
    const TriggerSelectorPair* pairs;
    uint64_t pairCount;
};
struct TriggerFilterSpec
{
    const TriggerFilterEntry* entries;
    uint64_t count;
};

class TriggerTimerComponentManager final : public ComponentManagerBase
{
public:
    struct Record
    {
        EntityID entity;
        TriggerHandle start;
        TriggerHandle stop;
        TriggerHandle output;
        float duration;
        uint8_t restart;
        int32_t running;
    };

    // The world's trigger manager, which outlives this manager.
    explicit TriggerTimerComponentManager(Messaging::Triggers::Manager* triggers);
    // Tears every record down (there is no Shutdown).
    ~TriggerTimerComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return sizeof(TriggerTimerSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Advances the countdowns by the scaled frame step; an ended countdown fires its output in the
    // frame in which its remaining time is at most the step (the overshoot is not carried over).
    void Update();
    void StartTimer(Record* record);
    void StopTimer(Record* record);

    uint64_t CountdownCount() const { return m_countdowns.Count(); }
    const fArray<Record*>* RecordsOf(EntityID entity) const { return m_records.Find(entity); }

private:
    void TearDown(Record* record);

    Messaging::Triggers::Manager* m_triggers;
    fHashMap<EntityID, fArray<Record*>> m_records;
    fLiteArray<float> m_countdowns;
    fLiteArray<Record*> m_countdownOwners;
};

class TriggerFilterComponentManager final : public ComponentManagerBase
{
public:
    struct Record
    {
        EntityID entity;
        TriggerHandle input;
        TriggerHandle current;
        fArray<TriggerHandle> selectors;
        fArray<TriggerHandle> outputs;
    };

    explicit TriggerFilterComponentManager(Messaging::Triggers::Manager* triggers);
    ~TriggerFilterComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(TriggerFilterSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    const fArray<Record*>* RecordsOf(EntityID entity) const { return m_records.Find(entity); }

private:
    void TearDown(Record* record);

    Messaging::Triggers::Manager* m_triggers;
    fHashMap<EntityID, fArray<Record*>> m_records;
};
