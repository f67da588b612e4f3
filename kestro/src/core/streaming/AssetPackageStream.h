// The "AssetPackageStream" component: an entity's own level-of-detail requests on the level
// streams of its package's packs, at the factor of its specification. Mode 0 keeps the set in a
// row of the component's data table, mode 1 in a side map; other modes give no set. A set takes
// its pairs when the component is added and does not follow later changes of the package.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentBatchLoops.h"
#include "kestro/src/core/entity/ComponentDataTable.h"

#include <cstdint>

namespace Resource
{
class AssetPackageProvider;
class StreamLODSet;

struct AssetPackageStreamSpec
{
    uint32_t mode;  // 0 table entry, 1 side entry
    float factor;
};
static_assert(sizeof(AssetPackageStreamSpec) == 8, "AssetPackageStream specification layout");

class AssetPackageStream final : public Entity::NativeComponentManager<AssetPackageStream, AssetPackageStreamSpec>,
                                 private ComponentDataRowListener
{
public:
    static constexpr bool kHasOtherEntityRequirements = false;

    AssetPackageStream();
    ~AssetPackageStream() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Never refuses: a second side entry reports its error and still takes the factor.
    bool AddComponentToEntity(const EntityID* entity, const AssetPackageStreamSpec* spec, fStringA* error);

    // The entity's set, or null.
    StreamLODSet* FindSet(EntityID entity) const;
    uint32_t TableCount() const { return m_table.Count(); }

private:
    struct IdColumn final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return 1; }
        void StreamElement(uint16_t, uint16_t* size, uint16_t* alignment) const override
        {
            *size = 8;
            *alignment = 8;
        }
    };

    void RowAdded(uint32_t row) override;
    void RowMoved(uint32_t from, uint32_t to) override;
    void RowRemoved(uint32_t oldLastRow) override;

    AssetPackageProvider* m_provider = nullptr;
    fHashMap<EntityID, StreamLODSet*> m_sideSets;  // owned
    IdColumn m_layout;
    ComponentDataTable m_table{m_layout};
    fArray<StreamLODSet*> m_tableSets;  // owned, parallel to the table's rows
};
} // namespace Resource
