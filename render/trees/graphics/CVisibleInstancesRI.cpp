// Visible instances with their per-base instancing records.
#include "render/trees/graphics/CVisibleInstancesRI.h"

#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/KitTree.h"

#include <new>

CVisibleInstancesRI::~CVisibleInstancesRI() { ReleaseRecords(); }

void CVisibleInstancesRI::ReleaseRecords()
{
    // The map owns its records through raw pointers; their streams go first, while the record
    // still exists.
    for (auto& [tree, record] : m_perBase)
    {
        ::ReleaseInstanceStreams(*record);
        delete record;
    }
    m_perBase.clear();
}

// Makes the record on first request. If allocation fails nothing is stored, so the next call tries
// again.
TreePerBaseInstancing* CVisibleInstancesRI::GetPerBaseInstancing(const TreeKit::KitTree* tree)
{
    auto it = m_perBase.find(tree);
    if (it != m_perBase.end())
        return it->second;
    auto* record = new (std::nothrow) TreePerBaseInstancing();
    if (record)
        m_perBase.emplace(tree, record);
    return record;
}

// Returns the number of instances over all lists, or kUpdateFailed if any list failed; the other
// lists are still updated.
uint32_t CVisibleInstancesRI::UpdateGfx(const TreeKit::View& view)
{
    Update3DInstanceLists(view);
    frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    uint32_t total = 0;
    bool ok = true;
    for (TreeKit::PerBase3DList& list : PerBase3DLists())
    {
        if (list.entries.empty())
            continue;
        total += uint32_t(list.entries.size());
        TreePerBaseInstancing* record = GetPerBaseInstancing(list.tree);
        CTreeRI_t* ri = graphics ? graphics->FindReadyTree(list.tree) : nullptr;
        if (!record || !ri)
        {
            ok = false;
            continue;
        }
        const uint32_t lods = list.tree->LevelCount();
        // Streams are made once for each record and are given the address of the tree's geometry
        // vector, so the tree has to be ready first.
        if (!record->trees3d.result)
            ok = InitTreeInstanceStreams(record->trees3d, lods, &ri->geometry) && ok;
        ok = UpdateTreeInstances(record->trees3d, lods, list.entries.data(), uint32_t(list.entries.size())) && ok;
    }
    return ok ? total : kUpdateFailed;
}

void CVisibleInstancesRI::ReleaseAll()
{
    ReleaseRecords();
    TreeKit::VisibleInstances::ReleaseAll();
}

// Unlike ReleaseAll, this also empties the per-base lists.
void CVisibleInstancesRI::Empty()
{
    ReleaseRecords();
    TreeKit::VisibleInstances::ReleaseAll();
    EmptyPerBaseLists();
}

void CVisibleInstancesRI::ReleaseInstanceStreams()
{
    // The records stay in the map and lose only their streams. The leading :: is needed, as the
    // member of the same name hides the free function.
    for (auto& [tree, record] : m_perBase)
        ::ReleaseInstanceStreams(*record);
}
