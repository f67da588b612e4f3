// The purchase step: each member's choice against a brute-force argmax over random shops (the
// cheaper wins a tie, equal ties share evenly), the group's payment against its cash and the
// park's, the spending factor after a purchase, and the at-shop visit's timing.
#include "Src/Game/Guests/GuestAtShopComponentManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Guests/GuestParkLog.h"
#include "Src/Game/Guests/GuestShopping.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
// The item owns its name and effects because the view handed to the brain only points at them.
// Members left out of an initializer stay zero, so {"Hat", 4, 4, 1.0f, {0.2f}} has one effect and
// five zeros.
struct Item
{
    std::string name;
    uint32_t price = 0, reference = 0;
    float appeal = 0.0f;
    float effects[6] = {};
};

// The brain reads shops through this interface, so a test changes what is on sale by assigning to
// the map, with nothing to register again. A shop without an entry counts as empty.
struct TableShops final : ShopItemSource
{
    std::map<EntityID, std::vector<Item>> shops;
    uint32_t ShopItemCount(EntityID shop) const override
    {
        auto it = shops.find(shop);
        return it == shops.end() ? 0 : uint32_t(it->second.size());
    }
    // at() throws for an unknown shop or an index past its list. The view borrows from the stored
    // item, so it must not be kept once the shop's list is cleared or replaced.
    ShopItemView ShopItem(EntityID shop, uint32_t i) const override
    {
        const Item& item = shops.at(shop).at(i);
        return ShopItemView{item.name.c_str(), item.price, item.reference, item.appeal, item.effects};
    }
};

struct Shopping : ::testing::Test
{
    static constexpr EntityID kShop = 900;
    GuestAISettings settings{};
    GuestThoughtDefinition defs[kThoughtKindCount];
    GuestThoughtData data{defs, uint16_t(kThoughtKindCount)};
    GuestBrainComponentManager brain;
    TableShops shops;
    // The batches hold raw pointers to these specs. Owning each through a unique_ptr keeps its
    // address when the vector grows.
    std::vector<std::unique_ptr<GuestBrainSpec>> specs;
    // Removals are only written down here, not carried out, so a component stays until a test
    // removes it itself.
    std::vector<std::pair<EntityID, std::string>> removed;
    int64_t parkCash = 0;
    // Ids run on over all groups of a test, so a first group of n members is guests 1 to n. Tests
    // below name guests by these ids.
    EntityID nextGuest = 1;

    Shopping()
    {
        for (uint16_t k = 0; k < kThoughtKindCount; ++k)
        {
            defs[k] = GuestThoughtDefinition();
            defs[k].kind = k;
            defs[k].commonVariantCount = 1;
        }
        // A need at or below 0.3 is fully urgent, one at 0.9 or above not at all. The weights rise
        // from 0.5 to 1.75 in steps of 0.25, so mixing up two needs would change a score.
        for (int j = 0; j < 6; ++j)
        {
            settings.needThreshold[j] = 0.3f;
            settings.needSatisfied[j] = 0.9f;
            settings.needWeight[j] = 0.5f + 0.25f * float(j);
        }
        settings.spendingSatisfied = 1.0f;
        settings.spendingUrgent = 0.2f;
        settings.shoppingWeight = 0.5f;
        settings.spendingPerItem = 0.4f;
        // BestItems repeats these two as literals: 1.5 as the bonus of up to 0.5 below the
        // reference price, 3.0 as the divisor 2 (3 - 1) that brings the factor to 0 at three times
        // the reference. Change both places together.
        settings.cheapPriceFactor = 1.5f;
        settings.maxPriceRatio = 3.0f;
        brain.SetSettings(&settings);
        brain.SetThoughtData(&data);
        brain.Links().shopItems = &shops;
        brain.Links().addCash = [this](int64_t d) { parkCash += d; };
        brain.Links().queueRemoveComponent = [this](EntityID g, const char* c) { removed.emplace_back(g, c); };
    }
    // A group whose members all start with the given needs.
    uint32_t AddGroup(uint32_t n, const float (&needs)[6], uint32_t cash)
    {
        // Equal bounds leave nothing to chance in the starting needs. The brain was given a
        // pointer to these settings, so they are written before the members are added.
        for (int j = 0; j < 6; ++j)
            settings.needInitialMin[j] = settings.needInitialMax[j] = needs[j];
        const uint32_t id = brain.AllocateGroup();
        Entity::NativeAddBatch batch;
        for (uint32_t i = 0; i < n; ++i)
        {
            specs.push_back(std::make_unique<GuestBrainSpec>());
            specs.back()->groupId = id;
            batch.PushBack({nextGuest++, specs.back().get()});
        }
        brain.AddComponentsToEntities(batch, nullptr);
        // Set last, so that nothing done while the members are added can change the cash the test
        // asked for.
        brain.Group(id)->cashInHand = cash;
        return id;
    }
    // The oracle: every affordable item's score from the rule as written, then the best.
    std::set<int32_t> BestItems(const float* need, uint32_t cash, float wish) const
    {
        const std::vector<Item>& items = shops.shops.at(kShop);
        // -1 marks an item the member cannot afford; the selection below skips it together with
        // the zero scores. A price equal to the cash is still affordable.
        std::vector<float> score(items.size(), -1.0f);
        for (size_t i = 0; i < items.size(); ++i)
        {
            const Item& it = items[i];
            if (it.price > cash)
                continue;
            float benefit = 0.0f;
            for (int j = 0; j < 6; ++j)
            {
                // An effect counts only as far as the need has room, and a negative one counts as
                // 0. Need 3 at 0.6 with an effect of 0.8: lack 0.4, urgency 1 - 0.3 / 0.6 = 0.5,
                // times weight 1.25 = 0.625, benefit 0.25.
                const float lack = 1.0f - need[j];
                const float u = std::clamp(1.0f - (need[j] - 0.3f) / 0.6f, 0.0f, 1.0f) * settings.needWeight[j];
                benefit += std::min(std::max(it.effects[j], 0.0f), lack) * u;
            }
            const float p = float(it.price), q = float(it.reference);
            // Price 1 against reference 2 gives 1.25, 3 against 2 gives 0.75 and 3 against 1 gives
            // 0. A zero reference is handled first because the ratio would divide by it.
            float f = 1.0f;
            if (it.reference == 0)
                f = it.price == 0 ? 1.0f : 0.0f;
            else if (it.price < it.reference)
                f = 1.0f + 0.5f * (1.0f - p / q);
            else if (it.price > it.reference)
                f = std::max(0.0f, 1.0f - (p / q - 1.0f) / 2.0f);
            score[i] = f * (benefit + it.appeal * wish);
        }
        std::set<int32_t> best;
        float top = 0.0f;
        uint32_t cheapest = 0;
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (score[i] <= 0.0f)
                continue;
            // best.empty() comes first, so top and cheapest are not used before an item has set
            // them. A better score, or the same score for less, starts the set anew; only an item
            // equal in both joins it.
            if (best.empty() || score[i] > top || (score[i] == top && items[i].price < cheapest))
            {
                best = {int32_t(i)};
                top = score[i];
                cheapest = items[i].price;
            }
            else if (score[i] == top && items[i].price == cheapest)
                best.insert(int32_t(i));
        }
        return best;
    }
};
} // namespace

TEST_F(Shopping, EachMemberChoosesTheBruteForceBestAffordableItem)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<Item>& items = shops.shops[kShop];
        items.clear();
        const int n = 1 + int(rng() % 6);
        for (int i = 0; i < n; ++i)
        {
            Item item;
            item.price = rng() % 4;  // repeated prices and free items
            // Prices and references from 0 to 3 reach every branch of the price factor, including
            // the zero reference and the ratio of 3 that brings it to 0.
            item.reference = rng() % 4;
            item.appeal = (rng() % 3 == 0) ? 0.0f : unit(rng);
            // About half the effects are zero and the rest run from -0.3 to 0.7, so the rule that
            // a negative effect counts as 0 is exercised too.
            for (float& e : item.effects)
                e = (rng() % 2) ? unit(rng) - 0.3f : 0.0f;
            items.push_back(item);
        }
        if (round % 5 == 0 && n > 1)
            items[1] = items[0];  // an exact tie: either may be chosen
        float needs[6];
        // About one need in four is full, where no effect can bring a benefit.
        for (float& v : needs)
            v = (rng() % 4 == 0) ? 1.0f : unit(rng);
        // The group's own cash can stay 0 because ChooseItem is told the cash to reckon with. That
        // cash runs from 0 to 4, so some rounds afford only free items and others everything.
        const uint32_t group = AddGroup(1, needs, 0);
        const uint32_t slot = brain.Group(group)->first;
        const uint32_t cash = rng() % 5;
        const float wish = unit(rng);
        const std::set<int32_t> best = BestItems(needs, cash, wish);
        const int32_t chosen = brain.ChooseItem(slot, kShop, cash, wish);
        if (best.empty())
            EXPECT_EQ(chosen, -1) << "round " << round;
        else
            EXPECT_TRUE(best.count(chosen)) << "round " << round << " chose " << chosen;
    }
}

TEST_F(Shopping, EqualItemsAtEqualPricesShareTheChoiceEvenly)
{
    // Price equals reference in both versions, so the price factor is 1 for each and the scores
    // match; only the price can decide between them.
    Item cola{"Cola", 2, 2, 0.5f, {0.2f, 0, 0, 0.4f, 0, 0}};
    Item dearer = cola;
    dearer.price = 3;
    dearer.reference = 3;  // the same score, a higher price: never chosen
    shops.shops[kShop] = {cola, dearer, cola, cola};
    const float needs[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const uint32_t slot = brain.Group(AddGroup(1, needs, 0))->first;
    int picks[4] = {};
    constexpr int kDraws = 6000;
    for (int i = 0; i < kDraws; ++i)
        ++picks[brain.ChooseItem(slot, kShop, 10, 1.0f)];
    EXPECT_EQ(picks[1], 0);
    // Each of the three equal items should get about 2000 of the 6000 draws. The margin of 300 is
    // some eight standard deviations of an even draw (about 36.5), so chance alone will hardly
    // break it.
    for (int i : {0, 2, 3})
        EXPECT_NEAR(picks[i], kDraws / 3, kDraws / 20) << "item " << i;
}

TEST_F(Shopping, AGroupPaysOnlyWhatItHasAndTheParkGetsExactlyThePrices)
{
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        uint32_t members, cash;
        uint32_t paid;
        float spendingAfter;  // from 1.0
    };
    // The expected drop follows the first effect only: the 0.5 in the second case's fourth place
    // is not in it, which leaves 0.94. In the last case the first member takes Big for 6, the 4
    // left pay for two of Small, and the factor ends near 0.907.
    const Case cases[] = {
        {"the only item costs more than the group has", {{"Cola", 9, 9, 0.5f, {0.3f}}}, 3, 8, 0, 1.0f},
        // Cash for one: the first member buys, the second cannot; 0.3 x 0.4 / 2 off the factor.
        {"one item without appeal for two", {{"Cola", 5, 5, 0.0f, {0.3f, 0, 0, 0.5f}}}, 2, 7, 5, 1.0f - 0.3f * 0.4f / 2.0f},
        {"an appealing item resets the factor", {{"Hat", 4, 4, 1.0f, {0.2f}}}, 3, 20, 12, 1.0f},
        {"the cheaper of two once the cash runs low", {{"Big", 6, 6, 0.0f, {0.5f}}, {"Small", 2, 2, 0.0f, {0.1f}}}, 3, 10, 10,
         1.0f - (0.5f + 0.1f + 0.1f) * 0.4f / 3.0f},
    };
    const float needs[6] = {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f};
    for (const Case& c : cases)
    {
        shops.shops[kShop] = c.items;
        // The park's cash starts anew with each case, but the brain's sales tally runs on: 1, 3
        // and 3 items for 5, 12 and 10 make the 7 for 27 in the log line below.
        parkCash = 0;
        const uint32_t group = AddGroup(c.members, needs, c.cash);
        brain.Group(group)->spendingFactor = 1.0f;
        brain.ServeGroupAtShop(group, kShop);
        EXPECT_EQ(parkCash, int64_t(c.paid)) << c.what;
        EXPECT_EQ(brain.Group(group)->cashInHand, c.cash - c.paid) << c.what;
        EXPECT_FLOAT_EQ(brain.Group(group)->spendingFactor, c.spendingAfter) << c.what;
    }

    // The park line's shops part: the facilities' counts and what the purchase steps sold, by
    // price (5 once, 4 three times, 6 once and 2 twice above); then the characters that came in and
    // how far they walked.
    GuestBodyLogSources sources;
    // The counts are not printed in the order given here: the last, 4, comes out third as served
    // in place.
    sources.facilities = [](FacilityGroupCounts& c) { c = {9, 3, 1, 2, 1, 2, 4}; };
    sources.charactersSpawned = [](const char* c) { return uint64_t(std::strcmp(c, "VodiZovavar") == 0 ? 1 : 0); };
    sources.charactersWalked = [](const char* c) { return std::strcmp(c, "VodiZovavar") == 0 ? 12.34 : 0.0; };
    fStringA line;
    GuestParkLog(&brain, nullptr, sources).WriteLine(line);
    const std::string text = line.CStr();
    const std::string tail = "; shops: groups queued 9, served 3, served in place 4, at the toilet 1, items sold 7 for 27, "
                             "left the toilet 2, sent away 1, waiting 2, by price (2 2, 4 3, 5 1, 6 1); characters VodiZovavar 1 (walked 12.3 m), ZudoziDira 0 (walked 0.0 m), "
                             "RaradAdev 0 (walked 0.0 m)";
    // With a shorter line the unsigned subtraction below would wrap, so the test stops here first.
    // Only the tail is compared, as other parts of the line come before it.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Shopping, ABoughtItemRaisesTheMembersNeedsUpToOne)
{
    // 0.6 + 0.8 would be 1.4, so the exact 1 expected below shows the cap.
    shops.shops[kShop] = {{"Cola", 1, 1, 0.0f, {0.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f}}};
    const float needs[6] = {0.5f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f};
    const uint32_t group = AddGroup(1, needs, 5);
    brain.ServeGroupAtShop(group, kShop);
    EXPECT_EQ(brain.FindGuestNeeds(1)[kNeedThirst], 1.0f);
    // A need already at 1 gains nothing from the item: no score, no purchase.
    brain.ServeGroupAtShop(group, kShop);
    EXPECT_EQ(brain.Group(group)->cashInHand, 4u);
}

TEST_F(Shopping, AGroupAtAShopBuysAfterTwoSecondsAndLeavesTwoSecondsLater)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    // The test looks into the write buffer itself, so the exit message can be checked without
    // being delivered.
    Messaging::Queue& exits = messaging.GetQueue(messaging.FindType(GroupExitedShopMessage::kCode)->typeIndex);
    GuestAtShopComponentManager atShop;
    atShop.SetServices(&messaging, &brain);
    shops.shops[kShop] = {{"Cola", 2, 2, 0.5f, {0.3f}}};
    const float needs[6] = {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f};
    const uint32_t group = AddGroup(3, needs, 100);
    // One spec serves all three guests, since they share the group and the shop.
    GuestAtShopSpec spec{int32_t(group), kShop};
    Entity::NativeAddBatch batch;
    for (EntityID g = 1; g <= 3; ++g)
        batch.PushBack({g, &spec});
    ASSERT_TRUE(atShop.AddComponentsToEntities(batch, nullptr));
    ASSERT_EQ(atShop.FindVisit(group)->count, 3u);

    float t = 0.0f;
    // The 10 s limit ends the loop if nothing is bought. Steps of 0.25 are exact in binary, so t
    // gathers no rounding error.
    while (parkCash == 0 && t < 10.0f)
    {
        atShop.Advance(0.25f);
        t += 0.25f;
    }
    EXPECT_FLOAT_EQ(t, 2.25f) << "bought once more than 2 s had passed";
    EXPECT_EQ(parkCash, 6);
    // At the purchase 0.25 s is left over. Seven more steps bring it to exactly 2 s at t = 4,
    // which is not yet more than 2; the eighth gives 4.25. Dropping the remainder would give 4.5.
    while (exits.WriteBuffer().Count() == 0 && t < 10.0f)
    {
        atShop.Advance(0.25f);
        t += 0.25f;
    }
    EXPECT_FLOAT_EQ(t, 4.25f) << "the quarter second past the first wait counts towards the second";
    // One removal is queued per member. The fixture only records them, so the visit still exists
    // for the loop below.
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0].second, "GuestAtShop");
    const auto* m = static_cast<const GroupExitedShopMessage*>(exits.WriteBuffer()[0]);
    EXPECT_EQ(m->groupId, int32_t(group));
    EXPECT_EQ(m->shop, kShop);

    // The visit goes with its last member, whichever order they leave in.
    for (EntityID g : {EntityID(2), EntityID(1), EntityID(3)})
    {
        fLiteArray<EntityID> one;
        one.PushBack(g);
        atShop.RemoveComponentFromEntities(one);
        if (g != 3)
        {
            EXPECT_NE(atShop.FindVisit(group), nullptr);
        }
    }
    EXPECT_EQ(atShop.FindVisit(group), nullptr);
    // Takes the exit message out of the queue before messaging is destroyed. m came from that
    // buffer and must not be used after this.
    exits.SwapBuffers();
    exits.ReleaseReadBuffer();
}
