// The guest brain's purchase step: each member's choice of one item and the group's payment.
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/GuestShopping.h"

#include "kestro/src/core/time/fRandom.h"

#include <algorithm>

namespace Game::Guests
{
namespace
{
// Lets a group buy at a shop, one member after another. ServeGroupAtShop works out the group's
// wish to shop, then asks ChooseItem for each member's best affordable item, applies its effects
// and takes its price from the shared cash. ChooseItem weighs what an item does for the member's
// needs, plus its appeal, by PriceFactor. Payment and the new spending factor are settled once,
// after the last member.
constexpr float kSmallestScore = 1.1754944e-38f;

float PriceFactor(uint32_t price, uint32_t reference, const GuestAISettings& s)
{
    // Guards the division below: without a reference price, a free item counts in full and a
    // priced one not at all.
    if (reference == 0)
        return price == 0 ? 1.0f : 0.0f;
    const float ratio = float(price) / float(reference);
    // A lower price moves the factor from 1 towards cheapPriceFactor. With a cheapPriceFactor of
    // 1.5, paying 5 against a reference of 10 gives 1.25.
    if (price < reference)
        return 1.0f + (s.cheapPriceFactor - 1.0f) * (1.0f - ratio);
    if (price == reference)
        return 1.0f;
    if (s.maxPriceRatio <= 1.0f)
        return 0.0f;
    // Falls in a straight line from 1 at the reference price to 0 at maxPriceRatio. With a ratio
    // limit of 2 and a reference of 10, a price of 15 gives 0.5, and 20 or more gives 0.
    return std::max(0.0f, 1.0f - (ratio - 1.0f) / (s.maxPriceRatio - 1.0f));
}
} // namespace

uint32_t GuestBrainComponentManager::GroupOfGuest(EntityID guest) const
{
    auto it = m_slotOf.find(guest);
    return it == m_slotOf.end() ? kNoSlot : m_needs[it->second].groupId;
}

// Scores start just above 0, so an item that scores 0 is never chosen.
int32_t GuestBrainComponentManager::ChooseItem(uint32_t slot, EntityID shop, uint32_t cash, float wish) const
{
    if (!m_settings || !m_links.shopItems || slot >= m_values.size())
        return -1;
    const GuestAISettings& s = *m_settings;
    const float* need = m_values[slot].needs;
    float urge[kNeedCount];
    // Before clamping, a need at its threshold gives 1 and one at its satisfied level 0. With
    // levels 0.2 and 0.8, a need of 0.5 gives 0.5, times the weight.
    for (uint32_t j = 0; j < kNeedCount; ++j)
        urge[j] = ClampNeed(1.0f - (need[j] - s.needThreshold[j]) / (s.needSatisfied[j] - s.needThreshold[j])) *
                  s.needWeight[j];
    float best = kSmallestScore, tieSum = 0.0f;
    uint32_t bestPrice = 0xFFFFFFFFu;
    int32_t chosen = -1;
    const uint32_t count = m_links.shopItems->ShopItemCount(shop);
    for (uint32_t i = 0; i < count; ++i)
    {
        const ShopItemView item = m_links.shopItems->ShopItem(shop, i);
        if (item.price > cash || !item.effects)
            continue;
        float benefit = 0.0f;
        // An effect counts up to the room left in the need: at 0.9, an effect of 0.3 counts as
        // 0.1. Negative effects count as 0.
        for (uint32_t j = 0; j < kNeedCount; ++j)
            benefit += std::min(std::max(item.effects[j], 0.0f), 1.0f - need[j]) * urge[j];
        const float v = PriceFactor(item.price, item.referencePrice, s) * (benefit + item.appeal * wish);
        if (v > best || (v == best && item.price < bestPrice))
        {
            chosen = int32_t(i);
            best = v;
            bestPrice = item.price;
            // Restarted for each new leader, so that ties with a beaten score do not weigh in the
            // next draw.
            tieSum = v;
        }
        else if (v == best && item.price == bestPrice)
        {
            // The k-th of k equal items replaces the choice with chance 1/k: each ends equally likely.
            tieSum += v;
            if (v > fRandomFloat(m_random) * tieSum)
                chosen = int32_t(i);
        }
    }
    return chosen;
}

void GuestBrainComponentManager::ServeGroupAtShop(uint32_t group, EntityID shop)
{
    if (!Live(group) || !m_settings || !m_links.shopItems)
        return;
    GuestGroupRecord& g = m_groups[group];
    const GuestAISettings& s = *m_settings;
    const float wish = ClampNeed(1.0f - (g.spendingFactor - s.spendingUrgent) / (s.spendingSatisfied - s.spendingUrgent)) *
                       s.shoppingWeight;
    uint32_t cash = g.cashInHand;
    bool any = false;
    float sum = 0.0f;
    for (uint32_t slot = g.first; slot < g.end && g.first != kNoSlot; ++slot)
    {
        const int32_t index = ChooseItem(slot, shop, cash, wish);
        if (index < 0)
            continue;
        const ShopItemView item = m_links.shopItems->ShopItem(shop, uint32_t(index));
        // Cannot wrap, because ChooseItem skips items dearer than the cash left. Earlier slots
        // spend first: from 10, a purchase of 6 leaves the next member 4.
        cash -= item.price;
        ++m_itemsSold;
        ++m_soldByPrice[item.price];
        ApplyNeedEffects(slot, item.effects, shop);
        sum += item.effects[kNeedHappiness];
        if (item.name && *item.name && m_links.inventory)
            m_links.inventory->EquipItem(m_needs[slot].guest, item.name);
        any = any || item.appeal > 0.0f;
    }
    const uint32_t paid = g.cashInHand - cash;
    if (paid && m_links.addCash)
        m_links.addCash(int64_t(paid));
    g.cashInHand = cash;
    m_salesTotal += paid;
    // One appealing item resets the factor to 1. Otherwise it drops by the happiness gained,
    // averaged over the members: a sum of 0.6, spendingPerItem 0.5 and 3 members take off 0.1.
    if (any)
        g.spendingFactor = 1.0f;
    else
        g.spendingFactor = std::max(0.0f, g.spendingFactor - sum * s.spendingPerItem / float(g.MemberCount()));
}
} // namespace Game::Guests
