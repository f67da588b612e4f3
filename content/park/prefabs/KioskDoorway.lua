-- The park's kiosk, a shop by the path ring: guests walk to its doorway, wait in its freeform queue
-- and are served one group at a time at its counter by its vendor, who sells the "Kiosk" items of
-- the "Inventory" database. The world's own entities are made at the origin (the world's load
-- places them there), so the doorway and the counter stand at the ring's east edge (the build's
-- height map puts the ground there at y = -21.11), on the ring's plaza; the doorway's crowd goal is
-- the one guests walk to for the kiosk.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            GuestDestination = {GoalEntity = "EntranceExit", Kind = 2, Accessible = 1, Need0 = 0.1, Need3 = 0.3, PricePerGuest = 300,
                                ReferencePrice = 300},
            FreeformQueue = {Rows = 3, Lanes = 4, QueueEndEntity = "QueueEnd", PlacementEntity = "QueuePlacement"},
            ShopInteraction = {ServicePointEntity = "ServicePoint", ExitPointEntity = "ExitPoint"},
            ShopInventory = {InventoryKey = "Kiosk"},
        },
        Children = {
            EntranceExit = {
                Components = {
                    Transform = {Position = vec3_const(72, -21.11, 120)},
                    CrowdGoal = {GroupType = "Kiosk"},
                    RideAccessPoint = {Entrance = 1, Exit = 1},
                },
            },
            QueuePlacement = {Components = {Transform = {Position = vec3_const(73, -21.11, 120)}}},
            QueueEnd = {Components = {Transform = {Position = vec3_const(72, -21.11, 120)}}},
            ServicePoint = {Components = {Transform = {Position = vec3_const(74, -21.11, 120)}}},
            ExitPoint = {Components = {Transform = {Position = vec3_const(69, -21.11, 121)}}},
            Vendor = {
                Components = {
                    Transform = {Position = vec3_const(75, -21.11, 120)},
                    ShopInteractionVendor = {Shop = "..", ServiceTime = 6},
                },
                Children = {
                    Visuals = {Components = {Transform = {}, StaffData = {VendorAttributeA = 1, VendorAttributeB = 9}}},
                },
            },
        },
    }
end}
