// References to the resources whose data compiled specification data points into by plain address
// (SpecDefs named by a struct "Ref", EnumNamer lists of integer fields). The resource system keeps
// no count of such users, so a resource can unload under the data: the pins notice and mark the
// data stale, and its users refuse stale data rather than read the address.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <atomic>
#include <cstdint>

class ResourceProvider;
class fStringA;
struct SpecBlobExternal;

class SpecResourcePins
{
public:
    explicit SpecResourcePins(ResourceProvider* provider) : m_provider(provider) {}
    ~SpecResourcePins();
    SpecResourcePins(const SpecResourcePins&) = delete;
    SpecResourcePins& operator=(const SpecResourcePins&) = delete;

    // Pins the resource of that reference name (once per name) at the address compiled in; a name
    // that already resolves elsewhere makes the pins stale at once.
    void Add(const fStringA& referenceName, const void* data);
    // Pins every address a spec data builder recorded.
    void AddExternals(const fArray<SpecBlobExternal>& externals);

    bool IsStale() const { return m_stale.load(std::memory_order_acquire); }
    uint64_t Count() const { return m_pins.Count(); }

private:
    class Pin;
    ResourceProvider* m_provider;
    fArray<Pin*> m_pins;
    std::atomic<bool> m_stale{false};
};
