// The asset package stream component.
#include "kestro/src/core/streaming/AssetPackageStream.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/StreamLOD.h"

#include <new>

namespace Resource
{
// Keeps level-of-detail sets for entities, filled from the packs of each entity's package and
// scaled by the factor in its specification. Table sets sit in an array that must match the data
// table row for row, so the table's row callbacks create, move and delete them, while side sets
// are handled directly in the add and remove methods. Init must run before components are added:
// without the provider a set gets its factor but no pairs.
AssetPackageStream::AssetPackageStream() : NativeComponentManager(fStringA("AssetPackageStream"))
{
    m_table.SetRowListener(this);
}

AssetPackageStream::~AssetPackageStream()
{
    m_table.SetRowListener(nullptr);
    for (auto& node : m_sideSets)
        delete node.value;
    m_sideSets.Clear();
    for (StreamLODSet* s : m_tableSets)
        delete s;
}

void AssetPackageStream::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_provider =
        static_cast<AssetPackageProvider*>(set ? set->FindManager(fStringA("AssetPackageProvider")) : nullptr);
}

void AssetPackageStream::Shutdown()
{
    for (auto& node : m_sideSets)
        delete node.value;
    m_sideSets.Clear();
    // The rows stay in the table here, so their sets are emptied but kept, which holds the array
    // parallel. An element is null after a failed allocation.
    for (StreamLODSet* s : m_tableSets)
        if (s)
        {
            s->Reset();
            s->SetFactor(0.0f);
        }
}

void AssetPackageStream::RowAdded(uint32_t row)
{
    while (m_tableSets.Count() <= row)
        m_tableSets.PushBack(nullptr);
    delete m_tableSets[row];
    m_tableSets[row] = new (std::nothrow) StreamLODSet();
}

void AssetPackageStream::RowMoved(uint32_t from, uint32_t to)
{
    // Ownership moves with the pointer. When row 2 moves into row 0, element 2 becomes null, so a
    // following RowRemoved(2) deletes nothing and just shortens the array.
    delete m_tableSets[to];
    m_tableSets[to] = m_tableSets[from];
    m_tableSets[from] = nullptr;
}

void AssetPackageStream::RowRemoved(uint32_t oldLastRow)
{
    delete m_tableSets[oldLastRow];
    m_tableSets.Erase(oldLastRow);
}

StreamLODSet* AssetPackageStream::FindSet(EntityID entity) const
{
    const int32_t row = m_table.FindRow(entity);
    if (row >= 0)
        return m_tableSets[uint32_t(row)];
    StreamLODSet* const* s = m_sideSets.Find(entity);
    return s ? *s : nullptr;
}

bool AssetPackageStream::AddComponentToEntity(const EntityID* entity, const AssetPackageStreamSpec* spec,
                                              fStringA* error)
{
    StreamLODSet* set = nullptr;
    if (spec->mode == 0)
    {
        const uint32_t row = m_table.AddRow(*entity);
        if (row != ComponentDataTable::kNoRow)
            set = m_tableSets[row];
        else if (error)
            error->AssignCString("This entity already has this component");
    }
    else if (spec->mode == 1)
    {
        StreamLODSet* fresh = new (std::nothrow) StreamLODSet();
        const auto inserted = m_sideSets.Insert(*entity, fresh);
        if (!inserted.inserted)
        {
            delete fresh;
            if (error)
                error->AssignCString("This entity already has this component");
        }
        set = inserted.node ? inserted.node->value : nullptr;
    }
    // An unknown mode, a table duplicate and a failed allocation end here; a side duplicate goes
    // on with the set it already has.
    if (!set)
        return true;
    // A pack has a set only while its content is live, so a pack that is not loaded at this moment
    // adds no pairs.
    if (AssetPackage* package = m_provider ? m_provider->FindForEntity(*entity) : nullptr)
        for (const AssetPackage::Entry& e : package->Entries())
            if (e.pack && e.pack->LODSet())
                set->AddAll(*e.pack->LODSet());
    set->SetFactor(spec->factor);
    return true;
}

void AssetPackageStream::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const int32_t row = m_table.FindRow(e);
        if (row >= 0)
        {
            m_table.RemoveRow(uint32_t(row));
            continue;
        }
        if (StreamLODSet* const* s = m_sideSets.Find(e))
        {
            // Copied out first because s points into the map and does not survive the Erase.
            StreamLODSet* set = *s;
            m_sideSets.Erase(e);
            delete set;
        }
    }
}
} // namespace Resource
