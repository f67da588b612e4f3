// The "ShopInventory" component: what a shop sells, read once when the component is added from
// the "Inventory" database (the shop's default item list, then each item's price, needs effects
// and appeal), and the averages over the shop's items written into its guest destination record,
// by which guests judge the shop. Lookups that miss answer a default item whose price no group can
// pay. Additions for one manager run one at a time (the database statements are shared).
#pragma once

#include "Src/Game/Guests/GuestShopping.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class NamedDatabase;

namespace Game::Guests
{
class GuestDestinationComponentManager;
}

namespace Game::Attractions
{
struct ShopInventorySpec
{
    const char* inventoryKey = nullptr;  // null: an empty inventory
};

struct InventoryItem
{
    fStringA name;  // empty: the guest keeps nothing of the item
    uint32_t price = 0xFFFFFFFFu;
    uint32_t referencePrice = 0;
    uint32_t appeal = 0;
    float effects[6] = {};  // happiness, energy, hunger, thirst, toilet, nausea
};

// One item's row of simulation data.
struct InventoryItemData
{
    int64_t price = 0;
    float effects[6] = {};
    int64_t appeal = 0;
    int64_t flags = 0;  // low byte 255: the item leaves nothing with the guest
};

// Where the items come from: the program reads the "Inventory" database.
class InventorySource
{
public:
    virtual ~InventorySource() = default;
    // Empty when the source is usable, else the name of what is missing.
    virtual fStringA Missing() const = 0;
    // The keys of a shop's default items in order; a failing query ends the list early.
    virtual void DefaultItems(const fStringA& inventoryKey, std::vector<fStringA>& out) = 0;
    // False when the item has no row.
    virtual bool ItemData(const fStringA& itemKey, InventoryItemData& out) = 0;
};

// The source over a named database with the statements "GetShopDefaultInventory" and
// "GetInventoryItemSimulationData" (one numbered text parameter each).
std::unique_ptr<InventorySource> MakeDatabaseInventorySource(NamedDatabase* database);

class ShopInventoryComponentManager final : public ComponentManagerBase, public Guests::ShopItemSource
{
public:
    ShopInventoryComponentManager();
    ~ShopInventoryComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(ShopInventorySpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetServices(std::unique_ptr<InventorySource> source, Guests::GuestDestinationComponentManager* destinations);
    // The program's databases load with the content: the source is made when the first shop comes.
    void SetSourceFactory(std::function<std::unique_ptr<InventorySource>()> factory) { m_factory = std::move(factory); }

    // The shop's item at the index, else the default item.
    const InventoryItem& GetItem(EntityID shop, uint32_t index) const;
    uint32_t ItemCount(EntityID shop) const;
    // The guests' view of the same items.
    uint32_t ShopItemCount(EntityID shop) const override { return ItemCount(shop); }
    Guests::ShopItemView ShopItem(EntityID shop, uint32_t index) const override;

private:
    void LoadDefaultInventory(const fStringA& key, std::vector<InventoryItem>& items);
    void UpdateDestinationAverages(EntityID shop, const std::vector<InventoryItem>& items);
    void ListenTo(Guests::GuestDestinationComponentManager* destinations);

    std::unique_ptr<InventorySource> m_source;
    std::function<std::unique_ptr<InventorySource>()> m_factory;
    Guests::GuestDestinationComponentManager* m_destinations = nullptr;
    bool m_reportedMissing = false;
    InventoryItem m_default;
    std::unordered_map<EntityID, std::vector<InventoryItem>> m_inventories;
};
} // namespace Game::Attractions
