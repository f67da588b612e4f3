// The "ParticleTrigger" component: starts and stops its entity's particle effect without script.
// With no source entity it is a timer (start after a delay, again every interval); with one it
// follows the source's symbol events ("VFXEnable", "VFXDisable", "VFXToggle") and its
// "ParticleEmissionRate" data stream, for the entities the event names. Every action is a 'ppum'
// message of the entity's Particle component. Simulation side: the world's thread runs the
// frame update and the source's callbacks.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class ParticleComponentManager;
class ParticleTriggerSource;
class RenderComponentTable;

struct ParticleTriggerSpec
{
    float delay;
    float interval;  // 0: once
    EntityID sourceEntity;  // 0: a timer
    const char* eventName;  // empty or null: the entity's own name
};
static_assert(sizeof(ParticleTriggerSpec) == 24, "particle trigger specifications are 24 bytes");

// A symbol of a source entity: its event name and class (0 data stream, 1 trigger, 2 toggle), the
// name it addresses (the entities' event name, or the stream's name) and the source's own value.
struct ParticleSourceSymbol
{
    SymbolHandle event;
    SymbolHandle name;
    uint64_t value = 0;
};

// What a trigger needs of a source entity's symbol source (the animation's, in a game).
class ParticleSymbolSource
{
public:
    virtual ~ParticleSymbolSource() = default;
    virtual void AddListener(ParticleTriggerSource* listener) = 0;
    virtual void RemoveListener(ParticleTriggerSource* listener) = 0;
    // The listener's interface of the symbol's class subscribes to its events, with the trigger's
    // parameters passed through.
    virtual void Subscribe(const ParticleSourceSymbol& symbol, ParticleTriggerSource* listener, const float parameters[4]) = 0;
    virtual void Unsubscribe(const ParticleSourceSymbol& symbol, ParticleTriggerSource* listener) = 0;
    virtual float StreamValue(uint64_t value) const = 0;
};

// One source entity's triggers: the entities by the name events address, and the data streams.
class ParticleTriggerSource
{
public:
    ParticleTriggerSource(class ParticleTriggerComponentManager* owner, ParticleSymbolSource* source);
    ~ParticleTriggerSource();

    // The symbol-source listener.
    void OnSymbolAdded(const ParticleSourceSymbol& symbol);
    void OnSymbolRemoved(const ParticleSourceSymbol& symbol);
    // The event interfaces: a trigger event (value 0 starts, non-zero stops) and a toggle.
    void OnTrigger(const ParticleSourceSymbol& symbol, float value);
    void OnToggle(const ParticleSourceSymbol& symbol, bool on);
    // Every data stream's value to its entities' rate multipliers.
    void Update();

    void Add(const SymbolHandle& name, EntityID entity);
    // False when the name has no entity left (its list and streams are gone).
    void Remove(EntityID entity);
    uint32_t uses = 0;
    uint32_t StreamCount() const { return uint32_t(m_streams.size()); }

private:
    void Post(const SymbolHandle& name, uint32_t kind, const void* payload, uint32_t bytes);

    class ParticleTriggerComponentManager* m_owner;
    ParticleSymbolSource* m_source;
    std::map<uint16_t, std::vector<EntityID>> m_entities;  // by name symbol id
    std::map<uint16_t, SymbolHandle> m_names;
    std::vector<ParticleSourceSymbol> m_streams;
};

class ParticleTriggerComponentManager final : public ComponentManagerBase
{
public:
    ParticleTriggerComponentManager();
    ~ParticleTriggerComponentManager() override;

    // Added after the entity's Particle component, whose row it posts to.
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(ParticleTriggerSpec); }
    // A spec's source entity must have its data streams (where it provides them) first.
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Outside a world: the Particle manager, the table whose handles say an entity has a render
    // transform, the entity names, and where a source entity's symbol source is found.
    using NameLookup = fStringA (*)(EntityID entity, void* user);
    using SourceLookup = ParticleSymbolSource* (*)(EntityID source, void* user);
    void Bind(ParticleComponentManager* particles, RenderComponentTable* table, NameLookup names, SourceLookup sources, void* user);
    void SetRenderTable(RenderComponentTable* table) { m_table = table; }

    bool AddComponent(EntityID entity, const ParticleTriggerSpec& spec, fStringA* error);
    // Once a frame: the timers by the step, then every source's data streams.
    void Update(float step);
    // A 'ppum' of the kind for the entity's Particle component (the payload's first bytes), or
    // through the poster when one is set (tests).
    using Poster = void (*)(void* user, EntityID entity, uint32_t kind, const void* payload, uint32_t bytes);
    void SetPoster(Poster poster, void* user)
    {
        m_poster = poster;
        m_posterUser = user;
    }
    void Post(EntityID entity, uint32_t kind, const void* payload = nullptr, uint32_t bytes = 0);
    // Messages the triggers posted since start (any thread).
    static uint64_t Posted() { return s_posted.load(std::memory_order_relaxed); }

    uint32_t TimerCount() const { return uint32_t(m_once.size() + m_repeating.size()); }
    uint32_t SourceCount() const { return uint32_t(m_sources.size()); }
    static const SymbolHandle& EnableSymbol();
    static const SymbolHandle& DisableSymbol();
    static const SymbolHandle& ToggleSymbol();
    static const SymbolHandle& RateSymbol();

private:
    struct Timer
    {
        EntityID entity;
        float remaining;
        uint32_t handle;
        float interval;
    };
    void RemoveTimer(std::vector<Timer>& list, EntityID entity);

    ParticleComponentManager* m_particles = nullptr;
    RenderComponentTable* m_table = nullptr;
    World* m_world = nullptr;
    NameLookup m_names = nullptr;
    SourceLookup m_sourceLookup = nullptr;
    void* m_user = nullptr;
    Poster m_poster = nullptr;
    void* m_posterUser = nullptr;
    std::vector<Timer> m_once;
    std::vector<Timer> m_repeating;
    std::map<EntityID, ParticleTriggerSource*> m_sources;  // owned
    std::map<EntityID, EntityID> m_sourceOf;
    FeatureMask m_sourceFeatures;  // "datastream"
    static std::atomic<uint64_t> s_posted;
};
