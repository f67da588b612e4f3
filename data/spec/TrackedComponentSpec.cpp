// Run-time compiled specifications that notice when the resources they point into change.
#include "data/spec/TrackedComponentSpec.h"

#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecResourceNames.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceReference.h"

// A reference to one resource the record points into, and the address compiled in.
class TrackedComponentSpec::Pin final : public ResourceListener
{
public:
    Pin(const fStringA& name, ResourceProvider* provider, const void* data, std::atomic<bool>* stale)
        : reference(name, provider), m_data(data), m_stale(stale)
    {
        reference.AddListener(this);
        if (reference.Data() != m_data)
            m_stale->store(true, std::memory_order_release);
    }
    ~Pin() override { reference.RemoveListener(this); }
    // Told on every re-resolution; only another address makes the record stale.
    void OnReferenceChanged() override
    {
        if (reference.Data() != m_data)
            m_stale->store(true, std::memory_order_release);
    }
    ResourceReference reference;

private:
    const void* m_data;
    std::atomic<bool>* m_stale;
};

// Forwards to the world's lookup and tracks every resource found while compiling.
class TrackingLookup final : public PrefabResourceLookup
{
public:
    TrackingLookup(PrefabResourceLookup& inner, ResourceProvider* provider, TrackedComponentSpec& out)
        : m_inner(inner), m_provider(provider), m_out(out)
    {
    }
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override
    {
        const void* data = m_inner.FindEnumNamer(name, error);
        if (data)
            m_out.Track(MakeEnumNamerName(name), data, m_provider);
        return data;
    }
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override
    {
        const ComponentSpec* spec = m_inner.FindSpecDef(name, error);
        if (spec)
            m_out.Track(MakeSpecDefName(name), spec, m_provider);
        return spec;
    }
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) override
    {
        return m_inner.FindPrefab(name, error);
    }
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override { return m_inner.GetPrefabTable(name, error); }

private:
    PrefabResourceLookup& m_inner;
    ResourceProvider* m_provider;
    TrackedComponentSpec& m_out;
};

TrackedComponentSpec::~TrackedComponentSpec()
{
    for (Pin* p : m_pins)
        delete p;
    MemFree(m_spec);
}

void TrackedComponentSpec::Track(const fStringA& referenceName, const void* data, ResourceProvider* provider)
{
    for (Pin* p : m_pins)
        if (fStringA::Equals(p->reference.Name(), referenceName))
            return;
    m_pins.PushBack(new Pin(referenceName, provider, data, &m_stale));
}

TrackedComponentSpec* TrackedComponentSpec::Build(PrefabResourceLookup& lookup, ResourceProvider* provider,
                                                  const LuaRef& table, fStringA& error)
{
    auto* tracked = new TrackedComponentSpec();
    TrackingLookup tracking(lookup, provider, *tracked);
    SpecFieldCompilerSet compilers(&tracking);
    tracked->m_spec = BuildComponentSpec(compilers, table, error);
    if (!tracked->m_spec)
    {
        delete tracked;
        return nullptr;
    }
    return tracked;
}
