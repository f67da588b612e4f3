// The extrusion renderer's recording stand-in.
#include "Src/Game/Paths/PathExtrusionManager.h"

namespace Game::PathsLib
{
// Keeps mesh entries, instance blocks and holders in memory and counts them on request. A holder
// from CreateHolder is listed by raw pointer, which keeps no reference, so its destructor has to
// take it off the list through Clear. The manager's lock guards the registries and the holders'
// sub-mesh lists.
ExtrusionMeshInstances::~ExtrusionMeshInstances()
{
    Clear();
}

void ExtrusionMeshInstances::Rebuild(const ExtrusionMeshEntryRef& mesh, const ExtrusionInstanceBlockRef& block)
{
    if (!mesh || !block)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_manager->m_lock);
    subMeshes.push_back({mesh, block});
}

void ExtrusionMeshInstances::Clear()
{
    if (!m_manager)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_manager->m_lock);
    // Emptied under the same lock that InstanceCount reads with. A second call, such as the
    // destructor's after an explicit one, finds nothing left to erase.
    subMeshes.clear();
    m_manager->Unregister(this);
}

ExtrusionMeshEntryRef ExtrusionManager::AcquireMeshEntry(const std::string& name, uint8_t flag)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The flag is part of the key: one name asked for with flags 0 and 1 gives two entries.
    for (const ExtrusionMeshEntryRef& m : m_meshes)
        if (m->flag == flag && m->name == name)
            return m;
    ExtrusionMeshEntryRef entry(new ExtrusionMeshEntry);
    entry->name = name;
    entry->flag = flag;
    m_meshes.push_back(entry);
    return entry;
}

ExtrusionTransformBlockRef ExtrusionManager::CreateTransformBlock(std::vector<ExtrusionInstanceTransform> transforms)
{
    ExtrusionTransformBlockRef block(new ExtrusionTransformBlock);
    block->transforms = std::move(transforms);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Counted from the block, since the parameter was emptied by the move. The total is a running
    // one and does not drop when a block is released.
    m_transforms += block->transforms.size();
    return block;
}

ExtrusionInstanceBlockRef ExtrusionManager::CreateInstanceBlock(const ExtrusionTransformBlockRef& transforms,
                                                                std::vector<ExtrusionRange> ranges,
                                                                std::vector<ExtrusionInstanceRecord> records)
{
    ExtrusionInstanceBlockRef block(new ExtrusionInstanceBlock);
    block->transforms = transforms;
    block->ranges = std::move(ranges);
    block->records = std::move(records);
    return block;
}

ExtrusionMeshInstancesRef ExtrusionManager::CreateHolder()
{
    ExtrusionMeshInstancesRef holder(new ExtrusionMeshInstances(*this));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_holders.insert(holder.Get());
    return holder;
}

void ExtrusionManager::Unregister(ExtrusionMeshInstances* holder)
{
    // Takes no lock itself; Clear calls it with the lock held.
    m_holders.erase(holder);
}

uint64_t ExtrusionManager::HolderCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_holders.size();
}

uint64_t ExtrusionManager::TransformCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_transforms;
}

uint64_t ExtrusionManager::InstanceCount(uint8_t flag) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uint64_t n = 0;
    // A block bound to two sub-meshes counts twice: 3 records bound twice to meshes of this flag
    // add 6.
    for (const ExtrusionMeshInstances* h : m_holders)
        for (const ExtrusionMeshInstances::SubMesh& s : h->subMeshes)
            if (s.mesh->flag == flag)
                n += s.block->records.size();
    return n;
}
} // namespace Game::PathsLib
