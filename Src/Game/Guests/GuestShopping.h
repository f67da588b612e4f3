// What the guests' purchase step reads of a shop: its items by index (price, reference price,
// appeal, effects on the six needs, and the name a guest keeps, empty for none). The shop
// inventories answer it; the guest side never sees how they are stored.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Game::Guests
{
struct ShopItemView
{
    const char* name = "";  // empty: nothing is kept
    uint32_t price = 0xFFFFFFFFu;
    uint32_t referencePrice = 0;
    float appeal = 0.0f;
    const float* effects = nullptr;  // six, in need order
};

class ShopItemSource
{
public:
    virtual ~ShopItemSource() = default;
    virtual uint32_t ShopItemCount(EntityID shop) const = 0;
    virtual ShopItemView ShopItem(EntityID shop, uint32_t index) const = 0;
};
} // namespace Game::Guests
