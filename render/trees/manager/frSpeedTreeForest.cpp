// Forests keep their instances grouped by kit tree, so the trees a forest draws are its keys.
#include "render/trees/manager/frSpeedTreeForest.h"

#include "render/trees/manager/frSpeedTreeBaseTree.h"

namespace
{
// Keeps a forest's instances in a table keyed by kit tree, in step with a culler made by the
// factory. Insert and Erase update both, then MarkChanged raises a flag and tells the culler. The
// culler class here stores nothing and agrees to every removal, so a forest can work without
// culling.
class KeepNothingTreeCuller final : public frSpeedTreeForestCuller
{
public:
    void Reset() override {}
    void AddInstance(frSpeedTreeInstance*) override {}
    bool RemoveInstance(frSpeedTreeInstance*) override { return true; }
    void MoveInstance(frSpeedTreeInstance*, const float[4][4], bool) override {}
    void ForestChanged() override {}
};
} // namespace

frSpeedTreeForestCuller* frSpeedTreeKeepNothingFactory::CreateCuller(frSpeedTreeForest*)
{
    return new KeepNothingTreeCuller();
}

frSpeedTreeForest::frSpeedTreeForest(const SymbolHandle& name, frSpeedTreeForestFactory* factory)
    : m_name(name), m_factory(factory)
{
    m_culler = m_factory->CreateCuller(this);
}

frSpeedTreeForest::~frSpeedTreeForest()
{
    for (auto& [tree, instance] : m_instances)
    {
        // Insert and Erase leave this count to their callers; only instances still here at the end
        // are counted down.
        instance->baseTree->instanceCount.fetch_sub(1, std::memory_order_acq_rel);
        instance->forest = nullptr;
        delete instance;
    }
    m_instances.clear();
    // The factory must outlive the forest, since it takes back the culler it made.
    if (m_culler)
        m_factory->DestroyCuller(m_culler);
}

void frSpeedTreeForest::Insert(frSpeedTreeInstance* instance)
{
    m_instances.emplace(instance->kit.tree, instance);
    m_culler->AddInstance(instance);
    MarkChanged();
}

bool frSpeedTreeForest::Erase(frSpeedTreeInstance* instance)
{
    // Insert does not set `forest`, so the caller must, or this test refuses the instance. A
    // culler's refusal leaves the table unchanged.
    if (instance->forest != this || !m_culler->RemoveInstance(instance))
        return false;
    // Instances of one tree share a key, so the pointer picks the entry; kit.tree must still be
    // the value used in Insert.
    auto [from, to] = m_instances.equal_range(instance->kit.tree);
    for (auto it = from; it != to; ++it)
        if (it->second == instance)
        {
            m_instances.erase(it);
            MarkChanged();
            return true;
        }
    return false;
}

void frSpeedTreeForest::MarkChanged()
{
    m_changed.store(true, std::memory_order_relaxed);
    m_culler->ForestChanged();
}
