// Component manager set: set-up, dependency layers, stages and the phase orders.
#include "kestro/src/core/entity/ComponentManagerSet.h"

#include "kestro/src/core/entity/EntityLog.h"

// Turns what a world's managers declare about features and threads into the order in which
// components are added and removed. Managers are first stored by id; SetUp then constructs and
// initialises them, copies their masks, and has ComputeLayers sort them by dependency and
// ComputeStages pack the layers into runs for one kind of thread. Teardown follows the remove
// stages through VisitRemoveOrder, while starting, activating and stopping go by ascending id.
// Managers have to be added before SetUp, which sizes the tables, and DeleteAll comes last, since
// it empties slots that StartAll and ActivateAll read without a check.
const uint32_t ComponentManagerSet::kServiceTypeId = fTakeWorldServiceTypeId();

void ComponentManagerSet::AddComponentManager(ComponentManagerBase* manager)
{
    uint32_t id = m_registries->components.FindOrRegister(manager->GetName());
    if (id == ComponentRegistry::kInvalidId)
        return;
    if (m_managers.Count() < uint64_t(id) + 1)
    {
        // Ids are the registry's, so a set may hold gaps: storing id 5 in a set of two slots grows
        // it to six, and slots 2 to 5 start as null, which SetUp takes as no manager.
        uint64_t old = m_managers.Count();
        m_managers.Resize(uint64_t(id) + 1);
        for (uint64_t i = old; i < m_managers.Count(); ++i)
            m_managers[i] = nullptr;
    }
    m_managers[id] = manager;
    m_managersByName.FindOrAdd(manager->GetName()) = manager;
}

bool ComponentManagerSet::SetUp(const Entity::ComponentManagerSetUpContext& context)
{
    const uint64_t n = m_managers.Count();
    m_provided.Resize(n);
    m_activatedManually.Resize(n);
    m_required.Resize(n);
    m_requiredActiveBeforeAdd.Resize(n);
    m_requiredOnAnotherEntity.Resize(n);

    // Construction is a pass of its own, so that an Init which looks up another manager through
    // the set finds it already constructed.
    for (uint32_t id = 0; id < n; ++id)
        if (ComponentManagerBase* m = m_managers[id])
            m->ConstructInWorld(int32_t(id), m_registries, context);

    for (uint32_t id = 0; id < n; ++id)
    {
        ComponentManagerBase* m = m_managers[id];
        if (!m)
            continue;
        m->Init(this, context.world, context.scriptContextProvider);
        m->MarkInitialised();
        m_present.Set(id);
        m_provided[id] = m->Provided();
        m_activatedManually[id] = m->ActivatedManually();
        m_required[id] = m->Required();
        m_requiredActiveBeforeAdd[id] = m->RequiredActiveBeforeAdd();
        m_requiredOnAnotherEntity[id] = m->RequiredOnAnotherEntity();
        // A manager that accepts any thread enters neither mask; ComputeStages reads absence from
        // both as free to run anywhere.
        if (m->GetAddThread() == ComponentThread::Main)
            m_addThreadMain.Set(id);
        else if (m->GetAddThread() == ComponentThread::Render)
            m_addThreadRender.Set(id);
        if (m->GetRemoveThread() == ComponentThread::Main)
            m_removeThreadMain.Set(id);
        else if (m->GetRemoveThread() == ComponentThread::Render)
            m_removeThreadRender.Set(id);
    }

    // Read after the last Init, because managers can register new feature names while they are set
    // up; a count taken earlier could leave a feature id past the end of both tables.
    const uint32_t featureCount = m_registries->features.Count();
    m_providers.Resize(featureCount);
    m_requirers.Resize(featureCount);
    m_present.ForEachAscending([&](uint32_t id) {
        m_provided[id].ForEachAscending([&](uint32_t f) { m_providers[f].Set(id); });
        m_required[id].ForEachAscending([&](uint32_t f) { m_requirers[f].Set(id); });
    });

    bool ok = ComputeLayers();
    if (ok)
        ComputeStages();
    if (context.entityManager)
        context.entityManager->TrimInterfaceTable();
    // Reached after a cycle too, so the context's reference is given back whether or not set-up
    // succeeds.
    if (context.scriptTable)
        context.scriptTable->Release();
    return ok;
}

// Repeatedly takes the components that wait for nothing as the next layer, then strikes them from
// their dependents' lists. If A provides a feature that B requires, deps[B] is {A}: the first
// layer is {A}, which empties deps[B], and the second is {B}.
bool ComponentManagerSet::ComputeLayers()
{
    const uint64_t n = m_managers.Count();
    fArray<ComponentMask> deps;
    fArray<ComponentMask> dependents;
    deps.Resize(n);
    dependents.Resize(n);
    for (uint64_t f = 0; f < m_providers.Count(); ++f)
    {
        // A required feature without a provider in this set adds no dependency, so it neither
        // holds its requirer back nor counts as a cycle.
        if (m_providers[f].IsEmpty() || m_requirers[f].IsEmpty())
            continue;
        m_requirers[f].ForEachAscending([&](uint32_t r) { deps[r] |= m_providers[f]; });
        m_providers[f].ForEachAscending([&](uint32_t p) { dependents[p] |= m_requirers[f]; });
    }

    ComponentMask remaining = m_present;
    FeatureMask late;
    ComponentMask flagged;
    m_layers.Clear();
    while (!remaining.IsEmpty())
    {
        ComponentMask layer;
        remaining.ForEachAscending([&](uint32_t id) {
            if (deps[id].IsEmpty())
                layer.Set(id);
        });
        if (layer.IsEmpty())
        {
            // No id is free to place: some features depend on themselves. Drop the components that
            // only sit downstream of a cycle, so that the report names the ones on it.
            ComponentMask cyclic = remaining;
            // Drops ids that nothing left in the mask depends on, until a pass drops none. With A
            // and B requiring each other and C requiring B, C goes and A and B stay. Repeating
            // matters because dropping the end of a chain frees the link before it.
            for (bool pruned = true; pruned;)
            {
                pruned = false;
                cyclic.ForEachAscending([&](uint32_t id) {
                    if (!(dependents[id] & cyclic).IsEmpty())
                        return;
                    cyclic.Clear(id);
                    pruned = true;
                });
            }
            m_lastError = fStringA("Component features form a dependency cycle among:");
            cyclic.ForEachAscending([&](uint32_t id) {
                m_lastError.AppendCString(" ");
                m_lastError.Append(m_managers[id]->GetName());
            });
            fLogComponentManagerError("%s", m_lastError.CStr());
            m_layers.Clear();
            return false;
        }
        layer.ForEachAscending([&](uint32_t c) {
            // late gathers features that may not be active straight after the add. If A activates
            // f manually and B needs f active before its own add, B is flagged and all that B
            // provides becomes late as well, so the mark passes on to later components. A's own
            // manual features are added after its test and so do not flag A.
            if ((m_requiredActiveBeforeAdd[c] | m_requiredOnAnotherEntity[c]).Intersects(late))
            {
                flagged.Set(c);
                late |= m_provided[c];
            }
            late |= m_activatedManually[c];
        });
        m_layers.PushBack(layer);
        remaining = AndNot(remaining, layer);
        // Done once the layer is complete; clearing during the search above could let a component
        // join the same layer as its provider.
        layer.ForEachAscending([&](uint32_t c) {
            dependents[c].ForEachAscending([&](uint32_t d) { deps[d].Clear(c); });
        });
    }
    m_orderSatisfied = AndNot(m_present, flagged);
    return true;
}

namespace
{
// Puts a part into the chosen stage: into the stage's last group when that group holds the same
// layer, else as a new group.
void PlaceInStage(ComponentStage& stage, const ComponentMask& part, int64_t layer, int64_t& lastPlacedLayer)
{
    // The count is tested as well because a layer can be split over two stages: the new stage has
    // no group yet, although the layer number matches.
    if (stage.groups.Count() != 0 && lastPlacedLayer == layer)
        stage.groups.Back() |= part;
    else
        stage.groups.PushBack(part);
    lastPlacedLayer = layer;
}

ComponentStage& AppendStage(fArray<ComponentStage>& stages, int32_t kind)
{
    stages.PushBack(ComponentStage());
    stages.Back().kind = kind;
    return stages.Back();
}
} // namespace

// Merges neighbouring layers into as few thread changes as the greedy walk allows. Parts for any
// thread join whatever stage is open, so a main or render stage can also hold components with no
// thread demand.
void ComponentManagerSet::ComputeStages()
{
    m_addStages.Clear();
    m_removeStages.Clear();
    const ComponentMask addThreaded = m_addThreadMain | m_addThreadRender;
    const ComponentMask removeThreaded = m_removeThreadMain | m_removeThreadRender;

    int64_t lastPlaced = -1;
    for (uint64_t l = 0; l < m_layers.Count(); ++l)
    {
        const ComponentMask& layer = m_layers[l];
        const ComponentMask parts[3] = {AndNot(layer, addThreaded), layer & m_addThreadMain, layer & m_addThreadRender};
        for (int32_t k = 0; k < 3; ++k)
        {
            if (parts[k].IsEmpty())
                continue;
            ComponentStage* stage;
            // Say layer 0 has A for any thread and M for main, and layer 1 has B for any and R for
            // render. A opens a stage of kind 0, M turns it into kind 1, and B joins it as a
            // second group; R does not fit kind 1 and opens a stage of kind 2.
            if (m_addStages.Count() != 0 &&
                (m_addStages.Back().kind == k || m_addStages.Back().kind == 0 || k == 0))
            {
                stage = &m_addStages.Back();
                if (stage->kind == 0)
                    stage->kind = k;
            }
            else
            {
                stage = &AppendStage(m_addStages, k);
            }
            PlaceInStage(*stage, parts[k], int64_t(l), lastPlaced);
        }
    }

    lastPlaced = -1;
    int64_t counter = 0;
    // Walks the layers backwards so that requirers go before providers. The counter rises from 0
    // in place of the falling layer index, and it never equals the initial -1.
    for (uint64_t l = m_layers.Count(); l-- > 0; ++counter)
    {
        const ComponentMask& layer = m_layers[l];
        const struct
        {
            ComponentMask ids;
            // Render comes before main here, the reverse of the add order.
            int32_t kind;
        } parts[3] = {{AndNot(layer, removeThreaded), 0}, {layer & m_removeThreadRender, 2}, {layer & m_removeThreadMain, 1}};
        for (const auto& part : parts)
        {
            if (part.ids.IsEmpty())
                continue;
            ComponentStage* stage;
            if (part.kind == 0)
            {
                stage = m_removeStages.Count() != 0 ? &m_removeStages.Back() : &AppendStage(m_removeStages, 0);
            }
            else if (m_removeStages.Count() != 0 &&
                     (m_removeStages.Back().kind == 0 || m_removeStages.Back().kind == part.kind))
            {
                stage = &m_removeStages.Back();
                stage->kind = part.kind;
            }
            else
            {
                stage = &AppendStage(m_removeStages, part.kind);
            }
            PlaceInStage(*stage, part.ids, counter, lastPlaced);
        }
    }
}

// Start runs before connecting, so handlers that a manager registers in Start are connected too.
void ComponentManagerSet::StartAll()
{
    m_present.ForEachAscending([&](uint32_t id) {
        m_managers[id]->Start();
        m_managers[id]->ConnectMessageHandlers();
    });
}

void ComponentManagerSet::ActivateAll(void* a, void* b)
{
    m_present.ForEachAscending([&](uint32_t id) { m_managers[id]->OnWorldActivation(a, b); });
}

void ComponentManagerSet::DeactivateAll(void* a, void* b)
{
    m_present.ForEachAscending([&](uint32_t id) { m_managers[id]->OnWorldDeactivation(a, b); });
}

void ComponentManagerSet::StopAll()
{
    m_present.ForEachAscending([&](uint32_t id) {
        // DeleteAll nulls slots but leaves m_present as it is, hence the check.
        if (m_managers[id])
            m_managers[id]->StopAndDisconnect();
    });
}

// Calls f on the calling thread, whatever the stage's kind. Ids in the mask without a manager are
// skipped.
template <typename F>
void ComponentManagerSet::VisitRemoveOrder(const ComponentMask& mask, F&& f)
{
    // A set whose set-up was refused has no stages; its managers still go, highest id first.
    if (m_removeStages.Count() == 0)
    {
        mask.ForEachDescending([&](uint32_t id) {
            if (id < m_managers.Count() && m_managers[id])
                f(id);
        });
        return;
    }
    for (const ComponentStage& stage : m_removeStages)
        for (const ComponentMask& group : stage.groups)
            (group & mask).ForEachDescending([&](uint32_t id) {
                if (id < m_managers.Count() && m_managers[id])
                    f(id);
            });
}

void ComponentManagerSet::FreeDataAll(const ComponentMask& mask)
{
    VisitRemoveOrder(mask, [&](uint32_t id) { m_managers[id]->FreeData(); });
}

void ComponentManagerSet::ShutdownAll(const ComponentMask& mask)
{
    VisitRemoveOrder(mask, [&](uint32_t id) { m_managers[id]->Shutdown(); });
}

void ComponentManagerSet::DeleteAll(const ComponentMask& mask)
{
    VisitRemoveOrder(mask, [&](uint32_t id) {
        ComponentManagerBase* m = m_managers[id];
        // The slot is emptied before the delete, so a lookup by id gives null from then on. The
        // name entry must also go first, as its key is read from the manager, and it is erased
        // only while it still points to this one.
        m_managers[id] = nullptr;
        ComponentManagerBase** byName = m_managersByName.FindValue(m->GetName());
        if (byName && *byName == m)
            m_managersByName.EraseKey(m->GetName());
        delete m;
    });
}

// Needs SetUp to have run: ids are checked against the manager count, but the table being read
// gets that size in SetUp. Ids beyond it add nothing.
FeatureMask Entity::CollectFeatureMask(const ComponentManagerSet& set, const ComponentMask& components)
{
    FeatureMask result;
    components.ForEachAscending([&](uint32_t id) {
        if (id < set.ManagerCount())
            result |= set.ProvidedBy(id);
    });
    return result;
}

bool Entity::AnyComponentProvidesFeature(const ComponentManagerSet& set, const ComponentMask& components, uint32_t feature)
{
    return components.AnyAscending(
        [&](uint32_t id) { return id < set.ManagerCount() && set.ProvidedBy(id).Test(feature); });
}
