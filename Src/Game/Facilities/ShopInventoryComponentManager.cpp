// Shop inventories: the database reads and the destination averages.
#include "Src/Game/Facilities/ShopInventoryComponentManager.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"
#include "data/database/PreparedStatementInstance.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <cstdio>

// Loads what each shop sells and keeps the averages that guests judge it by in its destination
// record. Adding a component asks the InventorySource for the shop's item keys, then for each
// key's row, and stores the items per entity in m_inventories. UpdateDestinationAverages then
// condenses the items into the destination record, either straight away or later through the
// listener set in ListenTo. The source can come from SetServices or be made by the factory at the
// first shop that needs it. Guests read the items back through ShopItemCount and ShopItem, which
// answer from the same map.
KESTRO_LOG_CHANNEL(g_logShopInventory, "Facilities");

namespace Game::Attractions
{
namespace
{
using namespace Kestro::Database;

constexpr const char* kDefaultInventoryStatement = "GetShopDefaultInventory";
constexpr const char* kItemDataStatement = "GetInventoryItemSimulationData";

// Holds one reusable instance per statement, so each query binds, steps and resets the same
// object. That sharing is why two loads must not overlap.
class DatabaseInventorySource final : public InventorySource
{
public:
    explicit DatabaseInventorySource(NamedDatabase* database)
    {
        // With no database both handles stay empty, so Bind refuses them and the queries yield
        // nothing.
        if (!database)
        {
            m_missing = fStringA("\"Inventory\" database");
            return;
        }
        m_defaults = Instance(database, kDefaultInventoryStatement);
        m_itemData = Instance(database, kItemDataStatement);
    }

    fStringA Missing() const override { return m_missing; }

    void DefaultItems(const fStringA& key, std::vector<fStringA>& out) override
    {
        if (!Bind(m_defaults, key))
            return;
        m_defaults->Step();
        // Takes one key per pass and steps again only while the statement is still executing. A
        // statement that finishes or fails leaves the loop with the keys gathered so far.
        while (m_defaults->IsReadyForResult())
        {
            const char* text = m_defaults->GetColumnText(0);
            // The text is copied before the next Step. A null column becomes an empty key and the
            // list goes on.
            out.push_back(text ? fStringA(text) : fStringA());
            if (m_defaults->GetState() != State_Executing)
                break;
            m_defaults->Step();
        }
        m_defaults->Reset(true);
    }

    bool ItemData(const fStringA& key, InventoryItemData& out) override
    {
        if (!Bind(m_itemData, key))
            return false;
        m_itemData->Step();
        // Whether there was a row is noted, and the columns are copied out, before Reset takes the
        // statement back to binding. Without a row, out keeps the caller's values.
        const bool row = m_itemData->IsReadyForResult();
        if (row)
        {
            out.price = m_itemData->GetColumnInt64(0);
            // Column 0 is the price, columns 1 to 6 are the effects, 7 is the appeal and 8 the
            // flags, so effect 2 (hunger) is read from column 3. The order has to match the
            // statement's select list.
            for (int i = 0; i < 6; ++i)
                out.effects[i] = float(m_itemData->GetColumnDouble(i + 1));
            out.appeal = m_itemData->GetColumnInt64(7);
            out.flags = m_itemData->GetColumnInt64(8);
        }
        m_itemData->Reset(true);
        return row;
    }

private:
    InstanceHandle Instance(NamedDatabase* database, const char* name)
    {
        PreparedStatement* statement = database->FindStatement(fStringA(name));
        InstanceHandle instance = statement ? statement->CreateInstance() : InstanceHandle();
        // Only the first missing statement is kept: if both are absent, Missing names
        // GetShopDefaultInventory, because the constructor asks for it first.
        if (!instance && m_missing.IsEmpty())
        {
            char text[128];
            std::snprintf(text, sizeof(text), "\"Inventory\" statement \"%s\"", name);
            m_missing = fStringA(text);
        }
        return instance;
    }
    // Back to binding with the key bound; false for an instance in error or without its parameter.
    static bool Bind(const InstanceHandle& instance, const fStringA& key)
    {
        if (!instance)
            return false;
        // The reset comes first because an instance may still hold the previous query's key and
        // state.
        instance->Reset(true);
        if (instance->GetState() == State_Error)
            return false;
        StatementParameterHandle value = StatementParameterValue::Numbered(1);
        value->SetText(key);
        instance->BindParameter(value);
        if (!instance->AreAllRequiredParametersBound())
            return false;
        instance->BindComplete();
        return true;
    }

    InstanceHandle m_defaults;
    InstanceHandle m_itemData;
    fStringA m_missing;
};
} // namespace

// Gives null when the allocation fails, which LoadDefaultInventory reports like a missing
// database. A null database still gives a source, one whose Missing is not empty.
std::unique_ptr<InventorySource> MakeDatabaseInventorySource(NamedDatabase* database)
{
    return std::unique_ptr<InventorySource>(new (std::nothrow) DatabaseInventorySource(database));
}

ShopInventoryComponentManager::ShopInventoryComponentManager() : ComponentManagerBase(fStringA("ShopInventory")) {}

ShopInventoryComponentManager::~ShopInventoryComponentManager() = default;

void ShopInventoryComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // The cast gives null when the manager is absent or of another type. Inventories still load
    // then, but no averages are written.
    if (set)
        ListenTo(dynamic_cast<Guests::GuestDestinationComponentManager*>(FindComponentManagerByName(*set, "GuestDestination")));
}

// The world adds a shop's components manager by manager, the inventory's before the destination's:
// the averages are written when the destination's record comes.
void ShopInventoryComponentManager::ListenTo(Guests::GuestDestinationComponentManager* destinations)
{
    m_destinations = destinations;
    if (!destinations)
        return;
    // The listener captures this, so the manager has to stay alive as long as the destination
    // manager may call it. A destination that has no inventory is ignored.
    destinations->SetAddedListener([this](EntityID shop) {
        auto it = m_inventories.find(shop);
        if (it != m_inventories.end())
            UpdateDestinationAverages(shop, it->second);
    });
}

void ShopInventoryComponentManager::SetServices(std::unique_ptr<InventorySource> source,
                                                Guests::GuestDestinationComponentManager* destinations)
{
    m_source = std::move(source);
    ListenTo(destinations);
    // A new source may lack something else, so its first failure is logged again. Inventories
    // already loaded are not read anew.
    m_reportedMissing = false;
}

bool ShopInventoryComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const ShopInventorySpec*>(batch[i].spec);
        // The entry is made before the spec is checked, so a shop without a key still has an empty
        // inventory, and the listener finds it and zeroes its averages.
        std::vector<InventoryItem>& items = m_inventories[batch[i].entity];
        if (!spec || !spec->inventoryKey)
            continue;
        LoadDefaultInventory(fStringA(spec->inventoryKey), items);
        UpdateDestinationAverages(batch[i].entity, items);
    }
    // Missing content never fails the batch; the shop is just left with no items.
    return true;
}

void ShopInventoryComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_inventories.erase(entities[i]);
}

// Without its database or a statement a shop sells nothing; the content error is told once.
void ShopInventoryComponentManager::LoadDefaultInventory(const fStringA& key, std::vector<InventoryItem>& items)
{
    items.clear();
    // The factory runs only while there is no source. If it returns null, the next shop with a key
    // tries again.
    if (!m_source && m_factory)
        m_source = m_factory();
    const fStringA missing = m_source ? m_source->Missing() : fStringA("\"Inventory\" database");
    if (!missing.IsEmpty())
    {
        if (!m_reportedMissing)
            fLogError(g_logShopInventory, "Facilities", "ShopInventory: no %s; shops sell nothing", missing.CStr());
        m_reportedMissing = true;
        return;
    }
    std::vector<fStringA> keys;
    m_source->DefaultItems(key, keys);
    for (const fStringA& itemKey : keys)
    {
        InventoryItemData data;
        // An item without a row is left out and later ones move up: keys A, B, C with no row for B
        // give A at index 0 and C at index 1.
        if (!m_source->ItemData(itemKey, data))
            continue;
        InventoryItem item;
        // Both prices start from the single price column.
        item.price = item.referencePrice = uint32_t(data.price);
        for (int j = 0; j < 6; ++j)
            item.effects[j] = data.effects[j];
        item.appeal = uint32_t(data.appeal);
        // Only the low byte counts: flags 0x1FF leave the name empty, while flags 0x100 keep the
        // item key as the name.
        if ((data.flags & 0xFF) != 0xFF)
            item.name = itemKey;
        items.push_back(item);
    }
}

void ShopInventoryComponentManager::UpdateDestinationAverages(EntityID shop, const std::vector<InventoryItem>& items)
{
    // No record means the destination component has not been added yet; the listener repeats the
    // call when it is.
    Guests::GuestDestinationRecord* record = m_destinations ? m_destinations->FindDestination(shop) : nullptr;
    if (!record)
        return;
    // Everything is zeroed before the items are added up, both because needEffect doubles as the
    // running sum and so that an empty shop doesn't keep old averages.
    for (float& e : record->needEffect)
        e = 0.0f;
    record->pricePerGuest = 0;
    record->referencePrice = 0;
    record->shopAppeal = 0.0f;
    const uint32_t n = uint32_t(items.size());
    if (n == 0)
        return;
    // The sums are 64-bit because two large 32-bit prices could already overflow. The integer
    // division rounds down: prices 300, 500 and 401 add up to 1201 and average 400.
    uint64_t price = 0, reference = 0;
    float appeal = 0.0f;
    for (const InventoryItem& item : items)
    {
        for (int j = 0; j < 6; ++j)
            record->needEffect[j] += item.effects[j];
        price += item.price;
        reference += item.referencePrice;
        appeal += float(item.appeal);
    }
    for (float& e : record->needEffect)
        e /= float(n);
    record->pricePerGuest = uint32_t(price / n);
    record->referencePrice = uint32_t(reference / n);
    record->shopAppeal = appeal / float(n);
}

const InventoryItem& ShopInventoryComponentManager::GetItem(EntityID shop, uint32_t index) const
{
    auto it = m_inventories.find(shop);
    // An unknown shop and an index past the end both answer m_default. Otherwise the reference
    // points into the shop's vector and lasts only until that inventory is reloaded or removed.
    if (it == m_inventories.end() || index >= it->second.size())
        return m_default;
    return it->second[index];
}

uint32_t ShopInventoryComponentManager::ItemCount(EntityID shop) const
{
    auto it = m_inventories.find(shop);
    return it == m_inventories.end() ? 0 : uint32_t(it->second.size());
}

Guests::ShopItemView ShopInventoryComponentManager::ShopItem(EntityID shop, uint32_t index) const
{
    // A miss isn't signalled separately: the view then carries the default item's price of
    // 0xFFFFFFFF and an empty name.
    const InventoryItem& item = GetItem(shop, index);
    Guests::ShopItemView view;
    view.name = item.name.CStr();
    view.price = item.price;
    view.referencePrice = item.referencePrice;
    view.appeal = float(item.appeal);
    view.effects = item.effects;
    return view;
}
} // namespace Game::Attractions
