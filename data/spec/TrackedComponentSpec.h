// A ComponentSpec compiled at run time together with the resources whose data it points at by
// plain address (SpecDefs named by struct "Ref", EnumNamer lists of integer fields). Each is held by
// a reference; when one of them stops resolving to the data compiled in, the record is stale and
// Spec() gives null, so no caller reads an address into data that has gone.
#pragma once

#include "data/spec/SpecResourcePins.h"
#include "script/host/LuaRef.h"

struct ComponentSpec;
class PrefabResourceLookup;
class ResourceProvider;
class fStringA;

class TrackedComponentSpec
{
public:
    ~TrackedComponentSpec();
    TrackedComponentSpec(const TrackedComponentSpec&) = delete;
    TrackedComponentSpec& operator=(const TrackedComponentSpec&) = delete;

    // Checks and compiles the table with compilers over lookup; the resources it found are
    // tracked by name in provider. Null with the check's message.
    static TrackedComponentSpec* Build(PrefabResourceLookup& lookup, ResourceProvider* provider, const LuaRef& table,
                                       fStringA& error);

    // Null once stale.
    const ComponentSpec* Spec() const { return IsStale() ? nullptr : m_spec; }
    bool IsStale() const { return m_pins.IsStale(); }
    uint64_t TrackedCount() const { return m_pins.Count(); }

private:
    friend class TrackingLookup;
    explicit TrackedComponentSpec(ResourceProvider* provider) : m_pins(provider) {}

    ComponentSpec* m_spec = nullptr;
    SpecResourcePins m_pins;
};
