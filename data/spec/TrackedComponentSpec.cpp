// Run-time compiled specifications that notice when the resources they point into change.
#include "data/spec/TrackedComponentSpec.h"

#include "data/prefab/PrefabResourceLookup.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecFieldCompilerSet.h"
#include "data/spec/SpecResourceNames.h"
#include "kestro/src/core/memory/fMemory.h"

// Forwards to the world's lookup and tracks every resource found while compiling.
class TrackingLookup final : public PrefabResourceLookup
{
public:
    // Both references are borrowed, so this object must not outlive either; Build keeps it on the
    // stack for one compile.
    TrackingLookup(PrefabResourceLookup& inner, TrackedComponentSpec& out) : m_inner(inner), m_out(out) {}
    const void* FindEnumNamer(const fStringA& name, fStringA* error) override
    {
        // The pin goes under the name MakeEnumNamerName builds, not the bare name asked for; a
        // miss adds no pin.
        const void* data = m_inner.FindEnumNamer(name, error);
        if (data)
            m_out.m_pins.Add(MakeEnumNamerName(name), data);
        return data;
    }
    const ComponentSpec* FindSpecDef(const fStringA& name, fStringA* error) override
    {
        const ComponentSpec* spec = m_inner.FindSpecDef(name, error);
        if (spec)
            m_out.m_pins.Add(MakeSpecDefName(name), spec);
        return spec;
    }
    // Prefabs and their tables are forwarded without a pin, so a change in them does not make the
    // record stale.
    const Kestro::PrefabRes::Prefab* FindPrefab(const fStringA& name, fStringA* error) override
    {
        return m_inner.FindPrefab(name, error);
    }
    LuaRef GetPrefabTable(const fStringA& name, fStringA* error) override { return m_inner.GetPrefabTable(name, error); }

private:
    PrefabResourceLookup& m_inner;
    TrackedComponentSpec& m_out;
};

TrackedComponentSpec::~TrackedComponentSpec()
{
    // Freed as one raw block with no destructor run; after a failed Build the pointer is still
    // null here.
    MemFree(m_spec);
}

TrackedComponentSpec* TrackedComponentSpec::Build(PrefabResourceLookup& lookup, ResourceProvider* provider,
                                                  const LuaRef& table, fStringA& error)
{
    // The record has to exist before compiling starts, because the lookup adds pins to it while
    // BuildComponentSpec runs.
    auto* tracked = new TrackedComponentSpec(provider);
    TrackingLookup tracking(lookup, *tracked);
    SpecFieldCompilerSet compilers(&tracking);
    tracked->m_spec = BuildComponentSpec(compilers, table, error);
    if (!tracked->m_spec)
    {
        // Pins gathered before the failure go with the record; the message stays in error.
        delete tracked;
        return nullptr;
    }
    return tracked;
}
