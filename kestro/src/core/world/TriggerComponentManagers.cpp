// Trigger timers and filters: records built from spec entries, countdowns, selection.
#include "kestro/src/core/world/TriggerComponentManagers.h"

using Messaging::Triggers::MakeCallable;

namespace
{
// Tears down each listed entity's records, then drops its list. An entity without records is
// skipped, so one listed twice does no harm. The list holds dead pointers between the two steps,
// so tearDown must not look into the map.
template <typename Record, typename TearDown>
void RemoveEntities(fHashMap<EntityID, fArray<Record*>>& records, const fLiteArray<EntityID>& entities, TearDown&& tearDown)
{
    for (EntityID e : entities)
    {
        fArray<Record*>* list = records.Find(e);
        if (!list)
            continue;
        for (Record* r : *list)
            tearDown(r);
        records.Erase(e);
    }
}

// The map is cleared only after the walk, because erasing nodes on the way would disturb the
// iteration.
template <typename Record, typename TearDown>
void RemoveAll(fHashMap<EntityID, fArray<Record*>>& records, TearDown&& tearDown)
{
    for (auto& node : records)
    {
        for (Record* r : node.Value())
            tearDown(r);
    }
    records.Clear();
}
} // namespace

TriggerTimerComponentManager::TriggerTimerComponentManager(Messaging::Triggers::Manager* triggers)
    : ComponentManagerBase(fStringA("TriggerTimer")), m_triggers(triggers)
{
}

TriggerTimerComponentManager::~TriggerTimerComponentManager()
{
    RemoveAll(m_records, [this](Record* r) { TearDown(r); });
}

bool TriggerTimerComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        const auto* spec = static_cast<const TriggerTimerSpec*>(row.spec);
        for (uint64_t i = 0; spec && i < spec->count; ++i)
        {
            const TriggerTimerEntry& entry = spec->entries[i];
            // The record exists before its handles because the callables below capture its
            // address. They must be unregistered before the record is deleted.
            Record* r = new Record{row.entity, 0, 0, 0, entry.duration, entry.restart, 0};
            // These are locals: the trigger manager keeps its own clone of each, so they may go
            // out of scope here.
            auto start = MakeCallable([this, r](int64_t) { StartTimer(r); });
            auto stop = MakeCallable([this, r](int64_t) { StopTimer(r); });
            // A null or empty name yields handle 0, which submitting and unregistering ignore. A
            // timer without a stop trigger thus simply cannot be cancelled by one.
            r->start = m_triggers->RegisterTriggerInput(row.entity, entry.startTrigger, &start);
            r->stop = m_triggers->RegisterTriggerInput(row.entity, entry.stopTrigger, &stop);
            r->output = m_triggers->RegisterTriggerOutput(row.entity, entry.outputTrigger);
            m_records[row.entity].PushBack(r);
        }
    }
    return true;
}

void TriggerTimerComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    RemoveEntities(m_records, entities, [this](Record* r) { TearDown(r); });
}

void TriggerTimerComponentManager::TearDown(Record* r)
{
    // Must come first: it drops the countdowns that point at this record, which Update would
    // otherwise follow after the delete.
    StopTimer(r);
    if (m_triggers)
    {
        m_triggers->UnregisterTriggerInput(r->start);
        m_triggers->UnregisterTriggerInput(r->stop);
        m_triggers->UnregisterTriggerOutput(r->output);
    }
    delete r;
}

void TriggerTimerComponentManager::StartTimer(Record* r)
{
    // With restart set, at most one countdown runs per record. Without it, a second start before
    // the first countdown ends adds another, and the output fires twice.
    if (r->restart)
        StopTimer(r);
    // The two arrays run in parallel, and running equals the number of entries this record owns in
    // them.
    m_countdowns.PushBack(r->duration);
    m_countdownOwners.PushBack(r);
    ++r->running;
}

void TriggerTimerComponentManager::StopTimer(Record* r)
{
    if (r->running == 0)
        return;
    int32_t removed = 0;
    // Ends as soon as all of the record's countdowns are found. With owners A, B, A, stopping A
    // moves the last A into slot 0, so i stays put and that slot is tested again, leaving only B.
    for (uint64_t i = 0; i < m_countdowns.Count() && removed < r->running;)
    {
        if (m_countdownOwners[i] != r)
        {
            ++i;
            continue;
        }
        const uint64_t last = m_countdowns.Count() - 1;
        m_countdowns[i] = m_countdowns[last];
        m_countdownOwners[i] = m_countdownOwners[last];
        m_countdowns.Resize(last);
        m_countdownOwners.Resize(last);
        ++removed;
    }
    r->running = 0;
}

void TriggerTimerComponentManager::Update()
{
    const float dt = m_timeStep;
    for (uint64_t i = 0; i < m_countdowns.Count();)
    {
        // With a step of 0.25, a countdown of 0.5 drops to 0.25 in the first update and fires in
        // the second, since 0.25 is not greater than the step.
        if (m_countdowns[i] > dt)
        {
            m_countdowns[i] -= dt;
            ++i;
            continue;
        }
        Record* owner = m_countdownOwners[i];
        // Only queues the trigger id; no listener runs inside this loop, so the countdown arrays
        // cannot change under it.
        m_triggers->SubmitTrigger(owner->output);
        --owner->running;
        const uint64_t last = m_countdowns.Count() - 1;
        m_countdowns[i] = m_countdowns[last];
        m_countdownOwners[i] = m_countdownOwners[last];
        m_countdowns.Resize(last);
        m_countdownOwners.Resize(last);
    }
}

TriggerFilterComponentManager::TriggerFilterComponentManager(Messaging::Triggers::Manager* triggers)
    : ComponentManagerBase(fStringA("TriggerFilter")), m_triggers(triggers)
{
}

TriggerFilterComponentManager::~TriggerFilterComponentManager()
{
    // Drops only the lists of pointers. Shutdown has to run earlier, as it is what unregisters and
    // deletes the records.
    m_records.Clear();
}

void TriggerFilterComponentManager::Shutdown()
{
    RemoveAll(m_records, [this](Record* r) { TearDown(r); });
}

bool TriggerFilterComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        const auto* spec = static_cast<const TriggerFilterSpec*>(row.spec);
        for (uint64_t i = 0; spec && i < spec->count; ++i)
        {
            const TriggerFilterEntry& entry = spec->entries[i];
            Record* r = new Record{row.entity, 0, 0, {}, {}};
            Messaging::Triggers::Manager* triggers = m_triggers;
            // Reads the selection when the input is delivered, not when it was fired, so a
            // selector delivered just before it already counts. The output goes to the other fired
            // buffer and is delivered in a later pass.
            auto fire = MakeCallable([triggers, r](int64_t) { triggers->SubmitTrigger(r->current); });
            r->input = m_triggers->RegisterTriggerInput(row.entity, entry.inputTrigger, &fire);
            // Without a default, current stays 0 and the input fires nothing until a selector has
            // run.
            if (entry.defaultOutputTrigger)
            {
                const TriggerHandle output = m_triggers->RegisterTriggerOutput(row.entity, entry.defaultOutputTrigger);
                // The 0 keeps selectors and outputs aligned by index; unregistering it does
                // nothing.
                r->selectors.PushBack(0);
                r->outputs.PushBack(output);
                r->current = output;
            }
            for (uint64_t p = 0; p < entry.pairCount; ++p)
            {
                const TriggerSelectorPair& pair = entry.pairs[p];
                // Registered before the selector, whose callable captures this handle. Two pairs
                // naming the same output get the same handle but add a reference each.
                const TriggerHandle output = m_triggers->RegisterTriggerOutput(row.entity, pair.outputTrigger);
                auto select = MakeCallable([r, output](int64_t) { r->current = output; });
                const TriggerHandle selector = m_triggers->RegisterTriggerInput(row.entity, pair.selectorTrigger, &select);
                r->selectors.PushBack(selector);
                r->outputs.PushBack(output);
            }
            m_records[row.entity].PushBack(r);
        }
    }
    return true;
}

void TriggerFilterComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    RemoveEntities(m_records, entities, [this](Record* r) { TearDown(r); });
}

void TriggerFilterComponentManager::TearDown(Record* r)
{
    if (m_triggers)
    {
        m_triggers->UnregisterTriggerInput(r->input);
        for (TriggerHandle h : r->selectors)
            m_triggers->UnregisterTriggerInput(h);
        // One release for each registration, duplicates included, so the reference counts balance.
        for (TriggerHandle h : r->outputs)
            m_triggers->UnregisterTriggerOutput(h);
    }
    delete r;
}
