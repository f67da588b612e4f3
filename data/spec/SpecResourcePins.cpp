// Pins on the resources compiled data points into.
#include "data/spec/SpecResourcePins.h"

#include "data/spec/SpecBlobBuilder.h"
#include "data/spec/SpecResourceNames.h"
#include "kestro/src/core/resource/ResourceReference.h"

// A reference to one resource and the address compiled in; any other answer makes the data stale.
class SpecResourcePins::Pin final : public ResourceListener
{
public:
    Pin(const fStringA& name, ResourceProvider* provider, const void* data, std::atomic<bool>* stale)
        : reference(name, provider), m_data(data), m_stale(stale)
    {
        reference.AddListener(this);
        OnReferenceChanged();
    }
    ~Pin() override { reference.RemoveListener(this); }
    // Told on every re-resolution; only another address makes the data stale.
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

SpecResourcePins::~SpecResourcePins()
{
    for (Pin* p : m_pins)
        delete p;
}

void SpecResourcePins::Add(const fStringA& referenceName, const void* data)
{
    for (Pin* p : m_pins)
        if (fStringA::Equals(p->reference.Name(), referenceName))
            return;
    m_pins.PushBack(new Pin(referenceName, m_provider, data, &m_stale));
}

void SpecResourcePins::AddExternals(const fArray<SpecBlobExternal>& externals)
{
    for (const SpecBlobExternal& e : externals)
        Add(e.kind == SpecBlobExternal::kSpecDef ? MakeSpecDefName(e.name) : MakeEnumNamerName(e.name), e.address);
}
