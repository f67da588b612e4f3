// Guest inventories over a fixture "Inventory" database: equipping into the slot the database
// gives, replacing, unequipping, the props on the visuals entity (a hat hides the hair while worn)
// and the 'gicm' of each change.
#include "Src/Game/Guests/GuestInventoryComponentManager.h"

#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestShopping.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/data/database/DatabaseTestSupport.h"
#include "tests/support/CapturedLogLines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Game::Guests;
using Game::Crowd::GuestInventoryChangedMessage;

namespace
{
// A guest's visuals entity is its id plus 100, a rule that Add relies on. Torso, head and hair are
// children of the first guest's visuals.
constexpr EntityID kGuest = 1, kVisuals = 101, kTorso = 1011, kHead = 1012, kHair = 1013;

// Keeps the props that exist at the moment: destroying one erases its entry, so the size of live
// is the number of props in the world.
struct PropLog final : GuestPropEntities
{
    EntityID next = 5000;
    std::map<EntityID, std::pair<std::string, EntityID>> live;  // prop -> (prefab, parent)
    EntityID CreateProp(const char* prefab, EntityID parent) override
    {
        live[next] = {prefab, parent};
        return next++;
    }
    void DestroyEntity(EntityID e) override { live.erase(e); }
};

struct HiddenFlags final : Game::SceneryLib::Editor::SceneRenderFlags
{
    std::map<EntityID, bool> hidden;
    // The map holds just the latest state; this list keeps the order of calls on the hair, which
    // is needed to see it shown and hidden again within one equip.
    std::vector<bool> hairCalls;
    void ModifyFlags(EntityID e, uint32_t, bool set, bool) override
    {
        hidden[e] = set;
        if (e == kHair)
            hairCalls.push_back(set);
    }
};

// A shop that sells one cola.
struct ColaShop final : ShopItemSource
{
    float effects[6] = {0.2f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    uint32_t ShopItemCount(EntityID) const override { return 1; }
    // The view points at this object's effects array, so the shop has to outlive whoever reads the
    // view.
    ShopItemView ShopItem(EntityID, uint32_t) const override { return ShopItemView{"Cola", 2, 2, 1.0f, effects}; }
};

// Members are built in the order declared and destroyed in reverse: the registry needs app,
// messaging needs types, and inventory, which keeps pointers to messaging and props, goes before
// both.
struct Inventories : ::testing::Test
{
    FakeDatabaseApplication app;
    std::unique_ptr<NamedDatabaseManager> registry = std::make_unique<NamedDatabaseManager>(&app);
    // Takes the item name as its one text parameter and returns prop, slot and carry kind in that
    // column order.
    StatementRecord equippable{"GetInventoryItemEquippableData", "SELECT prop, slot, carry FROM Equip WHERE item = ?1",
                               {{"", 1, StatementValue_Text}}};
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    GuestVisualComponentManager visuals;
    GuestLogicalComponentManager logical;
    GuestInventoryVisualsComponentManager props;
    GuestInventoryComponentManager inventory;
    PropLog entities;
    HiddenFlags flags;
    int lookups = 0;

    Inventories()
    {
        messaging.Init();
        EXPECT_TRUE(registry->CreateEmptyDatabase(fStringA("Inventory")));
        NamedDatabase* db = registry->FindDatabase(fStringA("Inventory"));
        // Cola goes to slot 0 with carry kind 3, Balloon to slot 1 with kind 7, both hats to slot
        // 2 with kind 0. Cape names slot 4, which lies past the three slots a guest has.
        EXPECT_TRUE(Exec(db->Connection()->Handle(),
                         "CREATE TABLE Equip (item TEXT, prop TEXT, slot INTEGER, carry INTEGER);"
                         "INSERT INTO Equip VALUES ('Cola', 'PropCup', 0, 3), ('Balloon', 'PropBalloon', 1, 7),"
                         " ('Cap', 'PropCap', 2, 0), ('Tophat', 'PropTophat', 2, 0), ('Cape', 'PropCape', 4, 1);"));
        // Bound after the table has been created, because the query reads from Equip.
        db->BindStatement(fStringA(equippable.name.c_str()), new PreparedStatement(db, equippable.Desc()));
        const std::map<std::pair<EntityID, std::string>, EntityID> children = {
            {{kGuest, "Visuals"}, kVisuals}, {{kVisuals, "Torso"}, kTorso}, {{kVisuals, "Head"}, kHead},
            {{kVisuals, "Hair"}, kHair}};
        // Copies the map, since both managers keep this function after the constructor's local is
        // gone. An unknown path gives kNoEntity, as happens for the second guest, who has no
        // entries.
        auto find = [children](EntityID from, const char* path) {
            auto it = children.find({from, path});
            return it == children.end() ? kNoEntity : it->second;
        };
        visuals.GetLinks().findByPath = find;
        visuals.GetLinks().renderFlags = &flags;
        visuals.AddVisuals(kVisuals);
        logical.SetPathLookup(find);
        props.SetServices(&entities, &visuals);
        // The program's databases load with the content: the inventory looks its database up
        // when its first guest comes, once.
        inventory.SetServices(nullptr, &messaging, &props, &logical);
        inventory.SetDatabaseLookup([this, db] {
            ++lookups;
            return db;
        });
        Add(kGuest);
        // A second guest is added so that the count below can tell one lookup per manager from one
        // lookup per guest.
        Add(kGuest + 1);
        EXPECT_EQ(lookups, 1);
    }
    // Registers both halves of a guest: the inventory on the guest itself and the props on its
    // visuals entity.
    void Add(EntityID guest)
    {
        Entity::NativeAddBatch batch;
        uint8_t spec = 0;
        batch.PushBack(Entity::AddComponentRequest<const void*>{guest, &spec});
        ASSERT_TRUE(inventory.AddComponentsToEntities(batch, nullptr));
        Entity::NativeAddBatch visualsBatch;
        visualsBatch.PushBack(Entity::AddComponentRequest<const void*>{100 + guest, &spec});
        ASSERT_TRUE(props.AddComponentsToEntities(visualsBatch, nullptr));
    }
    // The 'gicm' posted since the last call: (prop, slot, carry kind, equipped).
    std::vector<std::tuple<std::string, int, int, int>> Posted()
    {
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(GuestInventoryChangedMessage::kCode)->typeIndex);
        std::vector<std::tuple<std::string, int, int, int>> out;
        // Reads the write buffer directly, before any dispatch. The swap and release that follow
        // empty it, so the next call sees only newer messages.
        for (uint64_t i = 0; i < q.WriteBuffer().Count(); ++i)
        {
            const auto* m = static_cast<const GuestInventoryChangedMessage*>(q.WriteBuffer()[i]);
            EXPECT_EQ(m->guest, kGuest);
            EXPECT_EQ(m->visuals, kVisuals);
            out.emplace_back(m->propName.CStr(), m->slot, m->carryKind, m->equipped);
        }
        q.SwapBuffers();
        q.ReleaseReadBuffer();
        return out;
    }
    std::pair<std::string, EntityID> PropOf(uint32_t slot)
    {
        // An empty slot, or a prop already destroyed, is not in live and comes back as an empty
        // name with kNoEntity.
        auto it = entities.live.find(props.Prop(kVisuals, slot));
        return it == entities.live.end() ? std::pair<std::string, EntityID>{"", kNoEntity} : it->second;
    }
};
} // namespace

TEST_F(Inventories, ItemsGoIntoTheDatabasesSlotWithTheirCarryKindAndProp)
{
    inventory.EquipItem(kGuest, "Balloon");
    inventory.EquipItem(kGuest, "Cola");
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 0), 3);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 1), 7);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 2), kNoCarryKind);
    EXPECT_STREQ(inventory.Slots(kGuest)[1].item.GetText(), "Balloon");
    EXPECT_EQ(PropOf(1), (std::pair<std::string, EntityID>{"PropBalloon", kTorso}));
    // The messages follow the order of equipping, not the slot numbers: the balloon was first.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<std::string, int, int, int>>{{"PropBalloon", 1, 7, 1}, {"PropCup", 0, 3, 1}}));

    // Unknown items and slots past the three change nothing and post nothing.
    inventory.EquipItem(kGuest, "Nothing");
    // Cape is a known item, but its slot 4 is outside 0 to 2. Guest 77 on the next line has no
    // inventory.
    inventory.EquipItem(kGuest, "Cape");
    inventory.EquipItem(77, "Cola");
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(entities.live.size(), 2u);

    inventory.UnequipItem(kGuest, 1);
    // The slot is already empty at the second call, so the single message expected below also
    // proves that a repeat stays silent. It carries no prop name, slot 1, the no-carry value 255
    // and equipped 0.
    inventory.UnequipItem(kGuest, 1);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 1), kNoCarryKind);
    EXPECT_TRUE(inventory.Slots(kGuest)[1].item.IsNull());
    EXPECT_EQ(props.Prop(kVisuals, 1), kNoEntity);
    EXPECT_EQ(Posted(), (std::vector<std::tuple<std::string, int, int, int>>{{"", 1, 255, 0}})) << "once, then nothing";
}

TEST_F(Inventories, ASecondHatShowsTheHairReplacesTheHatAndHidesTheHairAgain)
{
    inventory.EquipItem(kGuest, "Cap");
    const EntityID cap = props.Prop(kVisuals, 2);
    EXPECT_EQ(PropOf(2), (std::pair<std::string, EntityID>{"PropCap", kHead}));
    EXPECT_TRUE(flags.hidden[kHair]);
    // Forgets the call made for the first hat, so that the list holds just what the replacement
    // does.
    flags.hairCalls.clear();
    inventory.EquipItem(kGuest, "Tophat");
    EXPECT_EQ(flags.hairCalls, (std::vector<bool>{false, true})) << "shown between the hats, then hidden again";
    EXPECT_EQ(entities.live.count(cap), 0u) << "the old hat is destroyed";
    EXPECT_EQ(PropOf(2).first, "PropTophat");
    EXPECT_STREQ(inventory.Slots(kGuest)[2].item.GetText(), "Tophat");
    // Replacing a hat posts the new one alone; the old hat's removal gets no message of its own.
    EXPECT_EQ(Posted().size(), 2u) << "one message per equip";

    // A guest holding only a hat: unequipping the carried slots posts nothing.
    inventory.UnequipItem(kGuest, 0);
    inventory.UnequipItem(kGuest, 1);
    EXPECT_TRUE(Posted().empty());
    inventory.UnequipItem(kGuest, 2);
    EXPECT_FALSE(flags.hidden[kHair]);
    EXPECT_TRUE(entities.live.empty());
}

// No service or lookup is set at all. Two guests are added and one item is equipped, and still a
// single line is logged.
TEST(GuestInventoryWithoutDatabase, NothingIsEquippedAndTheMissingDatabaseIsToldOnce)
{
    CapturedLogLines errors("GuestInventory: no \"Inventory\" database");
    GuestInventoryComponentManager inventory;
    Entity::NativeAddBatch batch;
    uint8_t spec = 0;
    batch.PushBack(Entity::AddComponentRequest<const void*>{kGuest, &spec});
    batch.PushBack(Entity::AddComponentRequest<const void*>{kGuest + 1, &spec});
    ASSERT_TRUE(inventory.AddComponentsToEntities(batch, nullptr));
    inventory.EquipItem(kGuest, "Cola");
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 0), kNoCarryKind);
    EXPECT_EQ(errors.Lines().size(), 1u);
}

// The brain equips what a member buys, and puts away what the members carry when the group
// queues; the hat stays on.
TEST_F(Inventories, BoughtItemsAreEquippedAndCarriedOnesPutAwayWhenTheGroupQueues)
{
    GuestAISettings settings{};
    GuestThoughtDefinition defs[kThoughtKindCount];
    for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        defs[k].kind = k;
    GuestThoughtData thoughts{defs, uint16_t(kThoughtKindCount)};
    for (int j = 0; j < 6; ++j)
    {
        settings.needThreshold[j] = 0.3f;
        settings.needSatisfied[j] = 0.9f;
        settings.needWeight[j] = 1.0f;
        // Equal minimum and maximum pin each need at 0.4, between the threshold 0.3 and the
        // satisfied level 0.9, so the outcome doesn't hang on a random start.
        settings.needInitialMin[j] = settings.needInitialMax[j] = 0.4f;
    }
    settings.spendingSatisfied = 1.0f;
    settings.maxPriceRatio = 2.0f;
    GuestBrainComponentManager brain;
    brain.SetSettings(&settings);
    brain.SetThoughtData(&thoughts);
    ColaShop shop;
    brain.Links().shopItems = &shop;
    brain.Links().inventory = &inventory;
    // The group has to exist before the member is added, since the spec carries its id.
    const uint32_t group = brain.AllocateGroup();
    GuestBrainSpec spec;
    spec.groupId = group;
    Entity::NativeAddBatch batch;
    batch.PushBack({kGuest, &spec});
    ASSERT_TRUE(brain.AddComponentsToEntities(batch, nullptr));
    brain.Group(group)->cashInHand = 10;

    inventory.EquipItem(kGuest, "Cap");
    brain.ServeGroupAtShop(group, 900);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 0), 3) << "the cola is in hand";
    // Drains the messages of the hat and the cola, leaving just those of the queue to be compared.
    Posted();
    brain.JoinRideQueue(group, 901);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 0), kNoCarryKind);
    EXPECT_EQ(inventory.GetCarryKind(kGuest, 2), 0) << "the hat stays on";
    // One message for slot 0: slot 1 held nothing, so it posts nothing, and the hat in slot 2 is
    // left alone.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<std::string, int, int, int>>{{"", 0, 255, 0}}));
}
