// Shop inventories: items read from the source (a missing row leaves the item out, flag 255 leaves
// it nameless), the destination averages over what was read, the default item of a missed lookup,
// and a source that is missing.
#include "Src/Game/Facilities/ShopInventoryComponentManager.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"
#include "tests/data/database/DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Game::Attractions;

namespace
{
// Answers the manager's lookups from two maps that a test can fill or change at any time. The
// manager comes to own the object, so tests reach it through the raw pointer the fixture keeps.
struct TableSource final : InventorySource
{
    std::map<std::string, std::vector<std::string>> shops;
    std::map<std::string, InventoryItemData> items;
    const char* missing = "";
    // Counts list lookups, not item lookups, so a test can prove that a shop was turned away
    // before its list was asked for.
    int queries = 0;

    fStringA Missing() const override { return fStringA(missing); }
    void DefaultItems(const fStringA& key, std::vector<fStringA>& out) override
    {
        ++queries;
        // Indexing the map with an unknown key inserts an empty list, so such a shop reads as one
        // that lists nothing, not as a failure. The key becomes a std::string here and so must not
        // be null.
        for (const std::string& item : shops[key.CStr()])
            out.push_back(fStringA(item.c_str()));
    }
    bool ItemData(const fStringA& key, InventoryItemData& out) override
    {
        auto it = items.find(key.CStr());
        if (it == items.end())
            return false;
        // The output is written only when a row is found; on false the caller's value is left as
        // it was.
        out = it->second;
        return true;
    }
};

struct ShopInventories : ::testing::Test
{
    static constexpr EntityID kShop = 10, kOther = 11;
    // A raw pointer whose ownership passes to the manager in the constructor below, so the fixture
    // must not delete it. It may be used only while the manager still holds the source.
    TableSource* source = new TableSource;
    // Declared before the inventories, which are given its address, so that it is destroyed after
    // them.
    Game::Guests::GuestDestinationComponentManager destinations;
    ShopInventoryComponentManager inventories;

    ShopInventories()
    {
        // Cola is listed twice and Ghost has no row in items, so the shop sells three entries:
        // Cola at 0, Hat at 1 and Cola again at 2.
        source->shops["Kiosk"] = {"Cola", "Ghost", "Hat", "Cola"};
        source->items["Cola"] = InventoryItemData{3, {0.1f, 0.0f, 0.0f, 0.6f, -0.2f, 0.0f}, 5, 0};
        // 0x1FF has 255 in its low byte and one more bit above it. A comparison of the whole value
        // with 255 would fail here and leave the name in place.
        source->items["Hat"] = InventoryItemData{8, {0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 2, 0x1FF};
        inventories.SetServices(std::unique_ptr<InventorySource>(source), &destinations);
        Game::Guests::GuestDestinationSpec spec;
        spec.kind = Game::Guests::kDestinationFreeformOrShop;
        // 77 differs from the averages these tests produce (4 for the kiosk, 0 for an empty list),
        // so it shows whether a record has been overwritten.
        spec.pricePerGuest = 77;
        destinations.AddDestination(kShop, spec);
        destinations.AddDestination(kOther, spec);
    }
    // The request carries only the address of the local spec, which is valid for the length of
    // this call. A null key is allowed and makes a shop without a list. A failed ASSERT here
    // returns from the helper but does not end the calling test.
    void Add(EntityID shop, const char* key)
    {
        ShopInventorySpec spec{key};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{shop, &spec});
        ASSERT_TRUE(inventories.AddComponentsToEntities(batch, nullptr));
    }
};
} // namespace

TEST_F(ShopInventories, ListedItemsWithDataAreSoldAndTheDestinationTakesTheirAverages)
{
    Add(kShop, "Kiosk");
    ASSERT_EQ(inventories.ItemCount(kShop), 3u) << "the item without data is left out";
    const InventoryItem& cola = inventories.GetItem(kShop, 0);
    EXPECT_STREQ(cola.name.CStr(), "Cola");
    EXPECT_EQ(cola.price, 3u);
    EXPECT_EQ(cola.referencePrice, 3u);
    EXPECT_EQ(cola.appeal, 5u);
    EXPECT_STREQ(inventories.GetItem(kShop, 1).name.CStr(), "") << "flag 255 in the low byte";
    // An item without a name is still sold: its price is kept and counts towards the averages.
    EXPECT_EQ(inventories.GetItem(kShop, 1).price, 8u);

    const Game::Guests::GuestDestinationRecord& r = *destinations.FindDestination(kShop);
    // Integer division: 14 / 3 gives 4. Cola counts twice because it is listed twice, and Ghost is
    // in neither the sum nor the divisor.
    EXPECT_EQ(r.pricePerGuest, (3u + 8u + 3u) / 3u);
    EXPECT_EQ(r.referencePrice, 4u);
    // Appeal is 5 + 2 + 5 = 12 over three items.
    EXPECT_FLOAT_EQ(r.shopAppeal, 12.0f / 3.0f);
    EXPECT_FLOAT_EQ(r.needEffect[0], (0.1f + 0.4f + 0.1f) / 3.0f);
    // The hat adds nothing to this effect but still counts in the divisor: (0.6 + 0 + 0.6) / 3 =
    // 0.4.
    EXPECT_FLOAT_EQ(r.needEffect[3], 1.2f / 3.0f);
    EXPECT_FLOAT_EQ(r.needEffect[4], -0.4f / 3.0f);
}

// A world adds a shop's inventory before its destination: the record takes the averages when it
// comes, as it does when it was there first.
TEST_F(ShopInventories, ADestinationAddedAfterTheInventoryTakesItsAverages)
{
    // The fixture makes no destination for this entity, so the inventory is added while there is
    // no record to write to.
    constexpr EntityID kLater = 20;
    Add(kLater, "Kiosk");
    Game::Guests::GuestDestinationSpec spec;
    spec.kind = Game::Guests::kDestinationFreeformOrShop;
    spec.pricePerGuest = 77;
    destinations.AddDestination(kLater, spec);
    EXPECT_EQ(destinations.FindDestination(kLater)->pricePerGuest, (3u + 8u + 3u) / 3u);
    EXPECT_FLOAT_EQ(destinations.FindDestination(kLater)->shopAppeal, 12.0f / 3.0f);
    // The neighbouring entity has no inventory, which shows that the averages are looked up by
    // entity and not applied to whichever destination comes next.
    destinations.AddDestination(kLater + 1, spec);
    EXPECT_EQ(destinations.FindDestination(kLater + 1)->pricePerGuest, 77u) << "no inventory: the spec's values stay";
}

TEST_F(ShopInventories, MissedLookupsAnswerTheDefaultItemThatNoGroupCanPay)
{
    Add(kShop, "Kiosk");
    Add(kOther, nullptr);
    // The four misses are one past the last index, far past it, a shop that exists but has no
    // items, and an entity that was never added.
    for (const auto& [shop, index] : std::vector<std::pair<EntityID, uint32_t>>{{kShop, 3}, {kShop, 99}, {kOther, 0}, {12, 0}})
    {
        const InventoryItem& item = inventories.GetItem(shop, index);
        // The price is the largest 32-bit value. A default of zero would make the item look free
        // to a caller that compares it with a group's money.
        EXPECT_EQ(item.price, 0xFFFFFFFFu);
        EXPECT_TRUE(item.name.IsEmpty());
        EXPECT_EQ(item.referencePrice, 0u);
    }
    EXPECT_EQ(destinations.FindDestination(kOther)->pricePerGuest, 77u) << "a shop without a key keeps its record";
    // The one query is the kiosk's. A null key is dealt with before the source is asked, which
    // also keeps it out of the string conversion in DefaultItems.
    EXPECT_EQ(source->queries, 1);
}

TEST_F(ShopInventories, AnEmptyListZeroesTheAveragesAndRemovalForgetsTheItems)
{
    // A key with an empty list is not the same as no key: the averages are still written, as 0 in
    // place of the spec's 77, so the case of zero items must be handled without dividing by the
    // count.
    Add(kShop, "Nothing here");
    EXPECT_EQ(inventories.ItemCount(kShop), 0u);
    EXPECT_EQ(destinations.FindDestination(kShop)->pricePerGuest, 0u);
    Add(kOther, "Kiosk");
    fLiteArray<EntityID> list;
    list.PushBack(kOther);
    inventories.RemoveComponentFromEntities(list);
    EXPECT_EQ(inventories.ItemCount(kOther), 0u);
}

TEST_F(ShopInventories, WithoutItsDatabaseAShopSellsNothing)
{
    // Set after the source has been handed over, which works because Missing reads the field each
    // time it is called.
    source->missing = "\"Inventory\" database";
    Add(kShop, "Kiosk");
    Add(kOther, "Kiosk");
    EXPECT_EQ(inventories.ItemCount(kShop), 0u);
    EXPECT_EQ(inventories.ItemCount(kOther), 0u);
    // Neither shop reached the list lookup, though the table does hold a Kiosk.
    EXPECT_EQ(source->queries, 0);
}

namespace
{
// An "Inventory" database in memory with the two statements the shops query.
struct InventoryDatabase
{
    // The registry is given this object's address, so it is declared first and destroyed after it.
    FakeDatabaseApplication app;
    std::unique_ptr<NamedDatabaseManager> registry = std::make_unique<NamedDatabaseManager>(&app);
    // Sorting by slot fixes the order of the items, and with it the index that GetItem takes.
    StatementRecord defaults{"GetShopDefaultInventory",
                             "SELECT item FROM ShopItems WHERE shop = ?1 ORDER BY slot",
                             {{"", 1, StatementValue_Text}}};
    // The columns run in the order of the InventoryItemData initialisers above: price, six
    // effects, appeal, flags. Thirst is the fourth effect, which the test reads back as
    // effects[3].
    StatementRecord data{"GetInventoryItemSimulationData",
                         "SELECT price, happiness, energy, hunger, thirst, toilet, nausea, appeal, flags "
                         "FROM Items WHERE item = ?1",
                         {{"", 1, StatementValue_Text}}};
    // Stays null when the database can't be created. A constructor can't use ASSERT, so each test
    // checks this pointer before it goes on.
    NamedDatabase* database = nullptr;

    explicit InventoryDatabase(bool withData = true)
    {
        if (!registry->CreateEmptyDatabase(fStringA("Inventory")))
            return;
        database = registry->FindDatabase(fStringA("Inventory"));
        // Ghost is listed for the kiosk but has no row in Items, and Hat carries flags 255: the
        // same two special cases as in the map-based fixture.
        EXPECT_TRUE(Exec(database->Connection()->Handle(),
                         "CREATE TABLE ShopItems (shop TEXT, slot INTEGER, item TEXT);"
                         "CREATE TABLE Items (item TEXT, price INTEGER, happiness REAL, energy REAL, hunger REAL,"
                         " thirst REAL, toilet REAL, nausea REAL, appeal INTEGER, flags INTEGER);"
                         "INSERT INTO ShopItems VALUES ('Kiosk', 0, 'Cola'), ('Kiosk', 1, 'Ghost'), ('Kiosk', 2, 'Hat');"
                         "INSERT INTO Items VALUES ('Cola', 3, 0.1, 0, 0, 0.6, -0.2, 0, 5, 0),"
                         " ('Hat', 8, 0.4, 0, 0, 0, 0, 0, 2, 255);"));
        database->BindStatement(fStringA(defaults.name.c_str()), new PreparedStatement(database, defaults.Desc()));
        // Leaving this statement unbound gives a database that can list a shop's items but not
        // read their data.
        if (withData)
            database->BindStatement(fStringA(data.name.c_str()), new PreparedStatement(database, data.Desc()));
    }
};
} // namespace

// Three listed items, one without data: two are sold, the nameless hat among them.
TEST(ShopInventoryDatabase, TheStatementsGiveTheListedItemsThatHaveData)
{
    InventoryDatabase db;
    ASSERT_NE(db.database, nullptr);
    Game::Guests::GuestDestinationComponentManager destinations;
    Game::Guests::GuestDestinationSpec spec;
    // Only shop 1 gets a destination. Shop 2 shows that an inventory loads without one.
    destinations.AddDestination(1, spec);
    ShopInventoryComponentManager inventories;
    // The program's databases load with the content: the source is made at the first shop, once.
    int made = 0;
    // No source is given here, so the manager has to call the factory when the first shop needs
    // one.
    inventories.SetServices(nullptr, &destinations);
    inventories.SetSourceFactory([&] {
        ++made;
        return MakeDatabaseInventorySource(db.database);
    });
    for (EntityID shop : {EntityID(1), EntityID(2)})  // the shared statements serve shop after shop
    {
        ShopInventorySpec key{"Kiosk"};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{shop, &key});
        ASSERT_TRUE(inventories.AddComponentsToEntities(batch, nullptr));
        ASSERT_EQ(inventories.ItemCount(shop), 2u);
        EXPECT_STREQ(inventories.GetItem(shop, 0).name.CStr(), "Cola");
        EXPECT_FLOAT_EQ(inventories.GetItem(shop, 0).effects[3], 0.6f);
        EXPECT_EQ(inventories.GetItem(shop, 0).appeal, 5u);
        EXPECT_TRUE(inventories.GetItem(shop, 1).name.IsEmpty());
        EXPECT_EQ(inventories.GetItem(shop, 1).price, 8u);
    }
    EXPECT_EQ(made, 1);
    // Two items are sold: (3 + 8) / 2 is 5 in whole numbers, while the appeal below keeps its
    // fraction, (5 + 2) / 2 = 3.5.
    EXPECT_EQ(destinations.FindDestination(1)->pricePerGuest, 5u);
    EXPECT_FLOAT_EQ(destinations.FindDestination(1)->shopAppeal, 3.5f);
}

TEST(ShopInventoryDatabase, AMissingStatementOrDatabaseIsNamed)
{
    InventoryDatabase db(false);
    ASSERT_NE(db.database, nullptr);
    EXPECT_STREQ(MakeDatabaseInventorySource(db.database)->Missing().CStr(),
                 "\"Inventory\" statement \"GetInventoryItemSimulationData\"");
    // A null database still yields a source object. It reports the database itself and names no
    // statement.
    EXPECT_STREQ(MakeDatabaseInventorySource(nullptr)->Missing().CStr(), "\"Inventory\" database");
}
