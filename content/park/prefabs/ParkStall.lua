-- The park's stall on the ring's plaza: a shop (a facility destination) without a freeform queue.
-- Groups walk to it and buy where they stand, the "Kiosk" items of the "Inventory" database, then
-- walk on. The park script makes it at its place on the ground, so its crowd goal is the root's.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            GuestDestination = {GoalEntity = "Counter", Kind = 2, Accessible = 1, Need0 = 0.1, Need3 = 0.3, PricePerGuest = 250,
                                ReferencePrice = 250},
            ShopInventory = {InventoryKey = "Kiosk"},
        },
        Children = {
            Counter = {
                Components = {
                    Transform = {},
                    CrowdGoal = {GroupType = "Stall"},
                    RideAccessPoint = {Entrance = 1, Exit = 1},
                },
            },
        },
    }
end}
