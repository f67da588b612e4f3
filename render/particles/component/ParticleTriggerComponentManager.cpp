// The ParticleTrigger component's timers and sources.
#include "render/particles/component/ParticleTriggerComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/worlds/World.h"
#include "render/particles/component/ParticleComponentManager.h"
#include "render/views/RenderComponentTable.h"

#include <algorithm>

namespace
{
// The four event symbols live while any trigger manager does.
uint32_t g_particleTriggerManagers = 0;
// By index: 0 enable, 1 disable, 2 toggle, 3 emission rate. The first manager's constructor fills
// them and the last destructor empties them; ParticleTriggerClassOf and the four accessors rely on
// this order.
SymbolHandle g_particleTriggerSymbols[4];

// Events and toggles arrive through a subscription, streams are polled in
// ParticleTriggerSource::Update, and symbols of class none are ignored.
enum ParticleTriggerClass : uint32_t { kTriggerStream = 0, kTriggerEvent = 1, kTriggerToggle = 2, kTriggerNone = 3 };

uint32_t ParticleTriggerClassOf(const SymbolHandle& event)
{
    if (event == g_particleTriggerSymbols[0] || event == g_particleTriggerSymbols[1])
        return kTriggerEvent;
    if (event == g_particleTriggerSymbols[2])
        return kTriggerToggle;
    if (event == g_particleTriggerSymbols[3])
        return kTriggerStream;
    return kTriggerNone;
}

const float kParticleTriggerParameters[4] = {0.0f, 0.0f, 0.5f, 1.0f};

fStringA ParticleTriggerWorldName(EntityID entity, void* world)
{
    return world ? static_cast<World*>(world)->GetEntityName(entity) : fStringA();
}
} // namespace

ParticleTriggerSource::ParticleTriggerSource(ParticleTriggerComponentManager* owner, ParticleSymbolSource* source)
    : m_owner(owner), m_source(source)
{
    // The symbol source is not owned and must still exist when the destructor removes the
    // listener.
    if (m_source)
        m_source->AddListener(this);
}

ParticleTriggerSource::~ParticleTriggerSource()
{
    if (m_source)
        m_source->RemoveListener(this);
}

void ParticleTriggerSource::OnSymbolAdded(const ParticleSourceSymbol& symbol)
{
    switch (ParticleTriggerClassOf(symbol.event))
    {
    case kTriggerEvent:
    case kTriggerToggle:
        if (m_source)
            m_source->Subscribe(symbol, this, kParticleTriggerParameters);
        break;
    case kTriggerStream:
        // Only streams whose name has an entity registered are kept, since Update reads each kept
        // stream on every call.
        if (m_entities.count(symbol.name.Id()))
            m_streams.push_back(symbol);
        break;
    default: break;
    }
}

void ParticleTriggerSource::OnSymbolRemoved(const ParticleSourceSymbol& symbol)
{
    const uint32_t c = ParticleTriggerClassOf(symbol.event);
    if ((c == kTriggerEvent || c == kTriggerToggle) && m_source)
        m_source->Unsubscribe(symbol, this);
    for (size_t i = 0; i < m_streams.size();)
    {
        if (m_streams[i].value == symbol.value && m_streams[i].name == symbol.name)
        {
            // The last entry fills the gap and i stays put, so the moved entry is checked too. The
            // order of m_streams is not kept.
            m_streams[i] = m_streams.back();
            m_streams.pop_back();
        }
        else
            ++i;
    }
}

void ParticleTriggerSource::Post(const SymbolHandle& name, uint32_t kind, const void* payload, uint32_t bytes)
{
    // Lookup is by name id, so one symbol reaches every entity added under that name, and a name
    // without entities posts nothing.
    auto found = m_entities.find(name.Id());
    if (found == m_entities.end())
        return;
    for (EntityID e : found->second)
        m_owner->Post(e, kind, payload, bytes);
}

void ParticleTriggerSource::OnTrigger(const ParticleSourceSymbol& symbol, float)
{
    if (ParticleTriggerClassOf(symbol.event) != kTriggerEvent)
        return;
    // Kind 2 goes out for the disable symbol and 1 for the enable symbol; OnToggle sends the same
    // two kinds for off and on.
    Post(symbol.name, symbol.event == g_particleTriggerSymbols[1] ? 2u : 1u, nullptr, 0);
}

void ParticleTriggerSource::OnToggle(const ParticleSourceSymbol& symbol, bool on)
{
    if (ParticleTriggerClassOf(symbol.event) != kTriggerToggle)
        return;
    Post(symbol.name, on ? 1u : 2u, nullptr, 0);
}

void ParticleTriggerSource::Update()
{
    for (const ParticleSourceSymbol& s : m_streams)
    {
        const float rate = m_source ? m_source->StreamValue(s.value) : 0.0f;
        // Sent on every call, changed or not. The payload points at a local, so the receiver has
        // to copy it before Post returns, as PostParameterUpdate does.
        Post(s.name, 8, &rate, sizeof rate);
    }
}

void ParticleTriggerSource::Add(const SymbolHandle& name, EntityID entity)
{
    m_entities[name.Id()].push_back(entity);
    // m_entities is keyed by the bare id, so a handle to the name is held beside it until the last
    // entity under that name is removed. emplace leaves an existing one alone.
    m_names.emplace(name.Id(), name);
}

void ParticleTriggerSource::Remove(EntityID entity)
{
    for (auto it = m_entities.begin(); it != m_entities.end();)
    {
        auto& list = it->second;
        // Every entry of the entity goes, duplicates too. All names are searched because the name
        // an entity was added under is not recorded by entity.
        list.erase(std::remove(list.begin(), list.end(), entity), list.end());
        if (!list.empty())
        {
            ++it;
            continue;
        }
        // With nobody left under this name its streams go as well, or Update would keep reading
        // them for no entity.
        const uint16_t id = it->first;
        for (size_t i = 0; i < m_streams.size();)
            if (m_streams[i].name.Id() == id)
            {
                m_streams[i] = m_streams.back();
                m_streams.pop_back();
            }
            else
                ++i;
        m_names.erase(id);
        it = m_entities.erase(it);
    }
}

std::atomic<uint64_t> ParticleTriggerComponentManager::s_posted{0};

ParticleTriggerComponentManager::ParticleTriggerComponentManager() : ComponentManagerBase(fStringA("ParticleTrigger"))
{
    // Only the first manager makes the symbols; later ones share them.
    if (g_particleTriggerManagers++ == 0)
    {
        g_particleTriggerSymbols[0] = SymbolHandle("VFXEnable");
        g_particleTriggerSymbols[1] = SymbolHandle("VFXDisable");
        g_particleTriggerSymbols[2] = SymbolHandle("VFXToggle");
        g_particleTriggerSymbols[3] = SymbolHandle("ParticleEmissionRate");
    }
}

ParticleTriggerComponentManager::~ParticleTriggerComponentManager()
{
    // Shutdown comes first because deleting a source removes its listener, and a removal callback
    // made then would still have to recognise the event symbols that are cleared below.
    Shutdown();
    if (--g_particleTriggerManagers == 0)
        for (SymbolHandle& s : g_particleTriggerSymbols)
            s = SymbolHandle();
}

const SymbolHandle& ParticleTriggerComponentManager::EnableSymbol() { return g_particleTriggerSymbols[0]; }
const SymbolHandle& ParticleTriggerComponentManager::DisableSymbol() { return g_particleTriggerSymbols[1]; }
const SymbolHandle& ParticleTriggerComponentManager::ToggleSymbol() { return g_particleTriggerSymbols[2]; }
const SymbolHandle& ParticleTriggerComponentManager::RateSymbol() { return g_particleTriggerSymbols[3]; }

void ParticleTriggerComponentManager::Configure()
{
    if (ComponentRegistries* r = GetRegistries())
    {
        AddRequiredFeature(r->features.FindOrRegister(fStringA("particle")), false);
        // The source entity's data streams are read from the first frame on: a source that
        // provides them has them before the trigger is added.
        static const char* const kSource[] = {"datastream"};
        Entity::SpecDefFeatures features;
        features.names[Entity::SpecDefFeatures::RequiredOnAnotherEntity] = kSource;
        features.counts[Entity::SpecDefFeatures::RequiredOnAnotherEntity] = 1;
        ApplySpecFeatures(features);
        m_sourceFeatures = FeatureMask();
        m_sourceFeatures.Set(r->features.FindOrRegister(fStringA("datastream")));
    }
}

void ParticleTriggerComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
        if (request.spec)
            RequireWhereProvided(request.requirements, static_cast<const ParticleTriggerSpec*>(request.spec)->sourceEntity,
                                 m_sourceFeatures);
}

void ParticleTriggerComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (!set)
        return;
    if (!m_particles)
        m_particles = dynamic_cast<ParticleComponentManager*>(set->FindManager(fStringA("Particle")));
    // The name lookup and its user pointer are set together, and only if Bind gave no lookup: a
    // bound lookup would otherwise be handed the world as its user pointer.
    if (world && !m_names)
    {
        m_world = world;
        m_names = &ParticleTriggerWorldName;
        m_user = world;
    }
}

void ParticleTriggerComponentManager::Bind(ParticleComponentManager* particles, RenderComponentTable* table, NameLookup names,
                                           SourceLookup sources, void* user)
{
    m_particles = particles;
    m_table = table;
    m_names = names;
    m_sourceLookup = sources;
    m_user = user;
}

void ParticleTriggerComponentManager::Shutdown()
{
    // Sources are deleted whatever their use count. Both maps end up empty, so the destructor's
    // call after an explicit Shutdown finds no source left to delete.
    for (auto& [entity, source] : m_sources)
        delete source;
    m_sources.clear();
    m_sourceOf.clear();
}

bool ParticleTriggerComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
        if (!AddComponent(row.entity, *static_cast<const ParticleTriggerSpec*>(row.spec), error))
            return false;
    return true;
}

bool ParticleTriggerComponentManager::AddComponent(EntityID entity, const ParticleTriggerSpec& spec, fStringA* error)
{
    // The entity must already have a row in the render table, which fits "particle" being a
    // required feature. Without a table or a row the add fails before anything is stored.
    const uint32_t handle = m_table ? m_table->FindHandle(entity) : kNoRenderTransform;
    if (handle == kNoRenderTransform)
    {
        if (error)
            error->Append(String::Format("No RenderTransformID available for Entity %s",
                                         m_names ? m_names(entity, m_user).CStr() : ""));
        return false;
    }
    if (spec.sourceEntity == 0)
    {
        // No source entity means a plain timer, and eventName is not used. A delay of 0 fires in
        // the next Update, because any step of 0 or more leaves remaining at or below 0.
        m_once.push_back(Timer{entity, spec.delay, handle, spec.interval});
        return true;
    }
    // This is a reference into the map: a new source entity gets a null entry that the assignment
    // below fills, so triggers on one source entity share one object.
    ParticleTriggerSource*& source = m_sources[spec.sourceEntity];
    if (!source)
        source = new ParticleTriggerSource(this, m_sourceLookup ? m_sourceLookup(spec.sourceEntity, m_user) : nullptr);
    ++source->uses;
    // An unset or empty eventName falls back to the entity's own name, so a source symbol named
    // after the entity reaches it.
    const fStringA own = spec.eventName && *spec.eventName ? fStringA(spec.eventName) : m_names ? m_names(entity, m_user) : fStringA();
    source->Add(SymbolHandle(own.CStr()), entity);
    m_sourceOf[entity] = spec.sourceEntity;
    return true;
}

void ParticleTriggerComponentManager::Update(float step)
{
    // A timer that turns repeating joins the repeating list after this frame's pass over it: its
    // first interval starts at the frame it fired in (delay 1, interval 2: 1, 3, 5, ...).
    const size_t repeatingBefore = m_repeating.size();
    for (size_t i = 0; i < m_once.size();)
    {
        Timer& t = m_once[i];
        t.remaining -= step;
        if (t.remaining > 0.0f)
        {
            ++i;
            continue;
        }
        // Post comes before the slot is reused, and t is a reference into m_once, so a poster must
        // not add or remove timers from within the call.
        Post(t.entity, 1);
        if (t.interval > 0.0f)
            m_repeating.push_back(Timer{t.entity, t.interval, t.handle, t.interval});
        // The last entry takes the slot and is looked at next.
        m_once[i] = m_once.back();
        m_once.pop_back();
    }
    for (size_t i = 0; i < repeatingBefore; ++i)
    {
        Timer& t = m_repeating[i];
        t.remaining -= step;
        if (t.remaining <= 0.0f)
        {
            // Adding the interval instead of setting it keeps the overshoot: with interval 1 and
            // step 0.75 the timer goes to 0.25, then to -0.5, fires and continues from 0.5. It
            // fires at most once per call; a step of 3 on a full interval of 1 leaves -1, so the
            // next call fires again.
            t.remaining += t.interval;
            Post(t.entity, 1);
        }
    }
    for (auto& [entity, source] : m_sources)
        source->Update();
}

void ParticleTriggerComponentManager::Post(EntityID entity, uint32_t kind, const void* payload, uint32_t bytes)
{
    // Counts calls, including those that PostParameterUpdate refuses. A poster, when set, gets the
    // message instead of the particle manager.
    s_posted.fetch_add(1, std::memory_order_relaxed);
    if (m_poster)
        m_poster(m_posterUser, entity, kind, payload, bytes);
    else if (m_particles)
        m_particles->PostParameterUpdate(entity, kind, payload, bytes);
}

void ParticleTriggerComponentManager::RemoveTimer(std::vector<Timer>& list, EntityID entity)
{
    for (size_t i = 0; i < list.size();)
        if (list[i].entity == entity)
        {
            list[i] = list.back();
            list.pop_back();
        }
        else
            ++i;
}

void ParticleTriggerComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        RemoveTimer(m_once, e);
        RemoveTimer(m_repeating, e);
        auto of = m_sourceOf.find(e);
        if (of == m_sourceOf.end())
            continue;
        auto found = m_sources.find(of->second);
        m_sourceOf.erase(of);
        if (found == m_sources.end())
            continue;
        found->second->Remove(e);
        // AddComponent raised uses; at 0 no trigger needs the source object any more.
        if (--found->second->uses == 0)
        {
            delete found->second;  // unsubscribes from its symbol source
            m_sources.erase(found);
        }
    }
}
